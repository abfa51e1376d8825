/*
 * Table-driven checks of three text helpers: splitArgs, which turns a command line into arguments;
 * cleanLine, which strips console codes, line ends and invalid UTF-8 from a line; and humanSize,
 * which formats a byte count. Each test walks a fixed array of input and expected output, and
 * streams the input into the failure message so a failing case names itself.
 */
#include "core/text.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

using Args = std::vector<std::string>;

// Spaces, tabs, CR and LF separate arguments, and runs of them count once. Both quote kinds group
// text, and a pair of empty quotes still yields an empty argument. A quote in mid-word joins the
// pieces into one argument, an unclosed quote runs to the end, and a backslash stays literal.
// Unlike cleanLine, each invalid byte here becomes its own ffd sequence, so two bad bytes give
// two.
TEST(Text, SplitArgs) {
    struct Case { std::string text; Args args; };
    const Case cases[] = {
        {R"(-Xmx4G  "C:\My Server\x.jar" '')", {"-Xmx4G", R"(C:\My Server\x.jar)", ""}},
        {"", {}},
        {" \t\r\n ", {}},
        {"a\tb\r\nc", {"a", "b", "c"}},
        {R"("")", {""}},
        {R"(a "" b)", {"a", "", "b"}},
        {R"("open quote  runs to the end)", {"open quote  runs to the end"}},
        {R"(say "it's" 'a "b"')", {"say", "it's", R"(a "b")"}},
        {R"(pre"fix mid"post x)", {"prefix midpost", "x"}},
        {R"(back\ slash)", {R"(back\)", "slash"}},
        {"-Dname=\"서버 이름\" 월드", {"-Dname=서버 이름", "월드"}},
        {"a\xFF\xFE b", {"a\xEF\xBF\xBD\xEF\xBF\xBD", "b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitArgs(c.text), c.args) << c.text;
}

// Only trailing CR and LF go; a CR inside the line stays. A § followed by one of the lowercase
// codes shown is removed together with that character, while an uppercase letter, an unlisted
// letter such as p, or a lone § is kept. A CSI escape is removed whole, and an OSC title only when
// a BEL ends it.
TEST(Text, CleanLineStripsCodesAndLineEnds) {
    struct Case { std::string line; std::string clean; };
    const Case cases[] = {
        {"[12:00:00 INFO]: Done (3.2s)! For help, type \"help\"\r\n", "[12:00:00 INFO]: Done (3.2s)! For help, type \"help\""},
        {"plain\n\n\r\r", "plain"},
        {"\r\n", ""},
        {"mid\rline\r\n", "mid\rline"},
        {"§aGreen §lbold§r text§x§1", "Green bold text"},
        {"§0§9§f§k§o§r", ""},
        {"§A upper §G §p kept", "§A upper §G §p kept"},
        {"§", "§"},
        {"\x1b[0;32;1mOK\x1b[m \x1b[?25l\x1b[2K\x1b[1 q", "OK "},
        {"\x1b]0;Server title\x07> list", "> list"},
        {"\x1b]0;no bell so kept", "\x1b]0;no bell so kept"},
        {"\x1b[31m§c빨강\x1b[0m 한글\r\n", "빨강 한글"},
        // Codes are removed one kind after the other, so a colour code split
        // by a control sequence is removed as well.
        {"§\x1b[0mb text", " text"},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanLine(c.line), c.clean) << c.line;
}

// A maximal run of invalid bytes becomes one ffd sequence, so three bad bytes in a row give one
// replacement. Overlong forms, surrogates, values past the last code point and truncated sequences
// all count as invalid. The boundary values just inside the valid range, an ffd already present
// and a NUL byte pass through unchanged. A bad byte inside a removed OSC title leaves nothing
// behind.
TEST(Text, CleanLineReplacesEachInvalidRunOnce) {
    const std::string ffd = "\xEF\xBF\xBD";
    struct Case { std::string line; std::string clean; };
    const Case cases[] = {
        {"a\xFF" "b", "a" + ffd + "b"},
        {"a\xFF\xFE\x80" "b", "a" + ffd + "b"},
        {"a\xFF" "b\xFE", "a" + ffd + "b" + ffd},
        {"\xC0\xAF", ffd},                  // overlong "/"
        {"\xE0\x80\xAF", ffd},              // overlong, three bytes
        {"\xF0\x8F\xBF\xBF", ffd},          // overlong, four bytes
        {"\xED\xA0\x80 x", ffd + " x"},     // surrogate U+D800
        {"\xF4\x90\x80\x80", ffd},          // above U+10FFFF
        {"\xF5\x80", ffd},
        {"\xE2\x82", ffd},                  // cut short at the end
        {"\xE2\x82" "x", ffd + "x"},        // cut short in the middle
        {"\xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD", "\xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD"},
        {"\xED\x9F\xBF\xF4\x8F\xBF\xBF", "\xED\x9F\xBF\xF4\x8F\xBF\xBF"},  // U+D7FF, U+10FFFF
        {"\x1b]0;\xFF title\x07ok\xC2", "ok" + ffd},
        {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanLine(c.line), c.clean) << c.line;
}

TEST(Text, CleanLineFindsCodesPastTheFirstWord) {
    // The ASCII check works on eight bytes at a time; put the escape and a
    // high byte at every offset so none slips through between words.
    for (std::size_t pos = 0; pos < 20; ++pos) {
        std::string prefix(pos, 'x');
        // Prefix lengths from 0 to 19 put the code at the start, inside and across the boundaries
        // of the first, second and third eight-byte block.
        EXPECT_EQ(cleanLine(prefix + "\x1b[1m" + "tail"), prefix + "tail") << pos;
        EXPECT_EQ(cleanLine(prefix + "\xFF" + "tail"), prefix + "\xEF\xBF\xBD" + "tail") << pos;
    }
}

TEST(Text, HumanSize) {
    struct Case { std::int64_t bytes; const char* text; };
    const Case cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {-5, "-5 B"},
        {-5000000, "-5000000 B"},
        {1024, "1 KB"},
        {1536, "2 KB"},
        {2560, "2 KB"},
        {1048575, "1024 KB"},
        {1048576, "1.0 MB"},
        {1572864, "1.5 MB"},
        {1073741823, "1024.0 MB"},
        {1073741824, "1.0 GB"},
        {5LL * 1073741824 + 214748365, "5.2 GB"},
        {1LL << 50, "1048576.0 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(humanSize(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace bv
