/*
 * Tests three helpers: `appVerCmp` compares dotted versions numerically, `shortText` collapses
 * white space and cuts by characters, and `highestPageVersion` finds the newest version named on a
 * page.
 */
#include "shell/app_update.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

// Missing parts count as 0, so 1.2 equals 1.2.0.0. A part that is not wholly an integer counts as
// 0, as does one too large to fit, so "1.2a" equals 1.0. Leading zeros are ignored.
TEST(AppVerCmp, ComparesDottedPartsAsIntegers) {
    struct Case { const char* a; const char* b; int want; };
    const Case cases[] = {
        {"1.2", "1.2.0", 0},     {"1.2.0.0", "1.2", 0},   {"1.3", "1.2.9", 1},    {"1.10", "1.9", 1},
        {"1.2.1", "1.2.10", -1}, {"2", "1.99.99", 1},      {"1.x", "1.0", 0},      {"1.2a", "1.0", 0},
        {"", "0", 0},            {"1..2", "1.0.2", 0},     {"01.2", "1.2", 0},     {"1.2", "1.3", -1},
        {"99999999999999999999", "0", 0},  // does not fit: not an integer
    };
    // Each case is also checked with its arguments swapped, and the sign must flip.
    for (const auto& c : cases) {
        EXPECT_EQ(appVerCmp(c.a, c.b), c.want) << c.a << " vs " << c.b;
        EXPECT_EQ(appVerCmp(c.b, c.a), -c.want) << c.b << " vs " << c.a;
    }
}

// Line breaks, tabs, U+3000 and U+00A0 all collapse to single spaces, and the ends are trimmed. n
// counts characters, so 300 two-byte-plus Hangul cut at 200 keep 200 whole characters. "…" is
// added only when something was cut.
TEST(ShortText, CollapsesWhiteSpaceAndCutsCharactersNotBytes) {
    const std::string hangul300 = [] {
        std::string s;
        for (int i = 0; i < 300; ++i) s += "가";
        return s;
    }();
    std::string hangul200;
    for (int i = 0; i < 200; ++i) hangul200 += "가";
    struct Case { std::string text; size_t n; std::string want; };
    const Case cases[] = {
        {"  a \t\n b\r\n\nc  ", 200, "a b c"},
        {"첫 줄\n\n둘째\u3000줄\u00a0끝", 200, "첫 줄 둘째 줄 끝"},
        {"abcdef", 3, "abc…"},
        {"abc", 3, "abc"},
        {"가나다라", 2, "가나…"},
        {hangul300, 200, hangul200 + "…"},
        {std::string(500, 'x'), 200, std::string(200, 'x') + "…"},
        {"   ", 10, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(shortText(c.text, c.n), c.want) << c.text;
}

// Windows archive names are preferred over any bare version word, and only exact-case names count.
// Bare words need their own word boundaries and three parts. Invalid UTF-8 around a word does not
// stop it being found.
TEST(PageVersion, ArchiveNamesFirstThenVersionWords) {
    struct Case { std::string page; std::string want; };
    const Case cases[] = {
        {R"(<a href="/d/Brightvane-v1.1.9-windows.zip">old</a> <a href="/d/Brightvane-v1.2.1-windows.zip">new</a>)",
         "1.2.1"},
        // the archive names win over a higher version word elsewhere
        {"v9.9.9 Brightvane-v1.3-windows.zip", "1.3"},
        {"Brightvane-v1.10.0-windows.zip Brightvane-v1.9.5-windows.zip", "1.10.0"},
        // equal ones: the first is kept as written
        {"Brightvane-v1.3-windows.zip Brightvane-v1.3.0-windows.zip", "1.3"},
        {"<p>최신 버전 v1.2.3 (v1.2.10 준비 중)</p>", "1.2.10"},
        // not a word of its own, or not three parts
        {"xv1.4.0 v1.5 version1.7.0 v1.8.0x", ""},
        {"Brightvane-v1.4-linux.zip brightvane-v1.4-windows.zip", ""},
        {"\xff\xfe v2.0.0 \xc3", "2.0.0"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(highestPageVersion(c.page), c.want) << c.page;
}

}  // namespace
}  // namespace bv
