/*
 * Tests the properties reader and writer in two forms: the escaped Java form read by
 * readProperties and the plain form read by readPlainProperties. It also covers escapeProp and
 * unescapeProp, Set, Get and Has, Save, and the address helpers. Helpers write text into a
 * temporary folder, load it, and flatten Properties::lines into key/value pairs, so table cases
 * compare only entries; comment and blank lines are checked through their raw text. Save is
 * checked by reading the written file back byte for byte. A last group is skipped when no java
 * executable is on PATH; otherwise it runs a Java peer to confirm each side reads what the other
 * writes.
 */
#include "server/properties.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cstdlib>
#include <optional>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/paths.h"
#include "platform/platform.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Keeps only lines flagged isKV, in file order, so repeated keys each appear and comments or blank
// lines are left out.
Pairs entries(const Properties& props) {
    Pairs out;
    for (const propLine& line : props.lines)
        if (line.isKV) out.emplace_back(line.key, line.value);
    return out;
}

// Sorts by key, then value, for comparisons where the writer's line order is not fixed.
Pairs sorted(Pairs pairs) {
    std::ranges::sort(pairs);
    return pairs;
}

// Every call writes the same file name, so each case overwrites the previous content. A read
// failure is recorded as a test failure, and an empty Properties is returned so the caller can
// continue.
Properties loadJava(const test::TempDir& dir, const std::string& content) {
    const fs::path path = dir / "server.properties";
    test::writeFile(path, content);
    Result<Properties> props = readProperties(path);
    // error() is read only when the result failed.
    EXPECT_TRUE(props) << (props ? "" : props.error().message());
    return props ? *props : Properties{};
}

Properties loadPlain(const test::TempDir& dir, const std::string& content) {
    const fs::path path = dir / "server.properties";
    test::writeFile(path, content);
    Result<Properties> props = readPlainProperties(path);
    EXPECT_TRUE(props) << (props ? "" : props.error().message());
    return props ? *props : Properties{};
}

// Saves to a separate file from the loaded one and returns the bytes that were actually written.
std::string saved(const test::TempDir& dir, const Properties& props) {
    const fs::path path = dir / "saved.properties";
    const Status written = props.Save(path);
    EXPECT_TRUE(written) << (written ? "" : written.error().message());
    return test::readFile(path);
}

// ------------------------------------------------------------- Java reader

TEST(JavaReader, SplitsAndUnescapesEntries) {
    struct Case {
        const char* name;
        std::string content;
        Pairs want;
    };
    const Case cases[] = {
        {"equals with blanks", "key = value\n", {{"key", "value"}}},
        {"colon", "key:value\n", {{"key", "value"}}},
        {"blank only", "key value\n", {{"key", "value"}}},
        {"tabs and one separator", "key\t:\t value more\n", {{"key", "value more"}}},
        {"second separator belongs to the value", "a==b\n", {{"a", "=b"}}},
        {"key alone", "lonely\n", {{"lonely", ""}}},
        {"leading white space", " \t\fk=v\n", {{"k", "v"}}},
        {"trailing blanks are kept", "k=v  \n", {{"k", "v  "}}},
        {"escaped separators in the key", "a\\=b\\:c\\ d=x\n", {{"a=b:c d", "x"}}},
        {"escaped blank in the value", "k=a\\ b\n", {{"k", "a b"}}},
        {"e acute", "motd=caf\\u00e9\n", {{"motd", "caf\xC3\xA9"}}},
        {"upper case hex", "k=\\u00C9\n", {{"k", "\xC3\x89"}}},
        {"control escapes", "k=\\t\\n\\r\\f\n", {{"k", "\t\n\r\f"}}},
        {"any other escaped letter is itself", "k=\\q\\#\\!\\\\\n", {{"k", "q#!\\"}}},
        {"surrogate pair", "k=\\ud83d\\ude00\n", {{"k", "\xF0\x9F\x98\x80"}}},
        {"lone high surrogate", "k=\\ud83dx\n", {{"k", "\xEF\xBF\xBDx"}}},
        {"high surrogate before a non-low escape", "k=\\ud83d\\u0041\n", {{"k", "\xEF\xBF\xBD" "A"}}},
        {"lone low surrogate", "k=\\ude00\n", {{"k", "\xEF\xBF\xBD"}}},
        {"too few digits", "k=\\u12\n", {{"k", "u12"}}},
        {"not hexadecimal", "k=\\u12g4\n", {{"k", "u12g4"}}},
        {"backslash at the very end of the file", "a=1\\", {{"a", "1\\"}}},
        {"backslash before the final line break", "a=1\\\n", {{"a", "1"}}},
        {"continuation", "a=1\\\n    2\nb=3\n", {{"a", "12"}, {"b", "3"}}},
        {"continuation over several lines", "a=1\\\n \t2\\\n3\n", {{"a", "123"}}},
        {"continuation swallows a comment-like line", "a=1\\\n#2\n", {{"a", "1#2"}}},
        {"doubled backslash does not continue", "a=1\\\\\nb=2\n", {{"a", "1\\"}, {"b", "2"}}},
        {"CR LF", "a=1\r\nb=2\r\n", {{"a", "1"}, {"b", "2"}}},
        {"repeated keys are all kept", "k=1\nk=2\n", {{"k", "1"}, {"k", "2"}}},
        {"invalid bytes dropped after escapes", "k=\\t\xFFok\n", {{"k", "\tok"}}},
        {"text without escapes is left as it is", "k=\xFFok\n", {{"k", "\xFFok"}}},
        {"escaped invalid surrogate code unit bytes", "k=\\\xED\xA0\x80x\n", {{"k", "x"}}},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Properties props = loadJava(dir, c.content);
        // plain stays false for the Java form, and this decides how Save escapes.
        EXPECT_FALSE(props.plain);
        EXPECT_EQ(entries(props), c.want);
    }
}

TEST(JavaReader, CommentsAndBlankLinesAreKeptAsRead) {
    test::TempDir dir;
    // Lines whose first non-blank character is # or !, and lines of only white space, keep their
    // raw text minus the line ending, including a stripped CR.
    const Properties props = loadJava(dir, "#one\n\n   ! two\r\n\t\nk=v\n\f# three\n\n");
    std::vector<std::string> raws;
    for (const propLine& line : props.lines) raws.push_back(line.isKV ? "<entry>" : line.raw);
    EXPECT_EQ(raws, (std::vector<std::string>{"#one", "", "   ! two", "\t", "<entry>", "\f# three", ""}))
        << "only the empty piece after the final line break is dropped";
    // An empty file yields no lines at all, not one empty line.
    EXPECT_TRUE(loadJava(dir, "").lines.empty());
}

TEST(JavaReader, ReadErrorsNameTheFileAndCreateNothing) {
    test::TempDir dir;
    fs::create_directory(dir / "folder.properties");
    // A missing file and a folder must both fail, for both readers.
    for (const char* name : {"missing.properties", "folder.properties"}) {
        SCOPED_TRACE(name);
        for (auto* read : {&readProperties, &readPlainProperties}) {
            Result<Properties> props = read(dir / name);
            ASSERT_FALSE(props);
            // The message must contain the read-failure phrase and the file name.
            EXPECT_NE(props.error().message().find("파일을 읽을 수 없습니다"), std::string::npos);
            EXPECT_NE(props.error().message().find(name), std::string::npos);
        }
    }
    // Reading never creates the missing file.
    EXPECT_FALSE(fs::exists(dir / "missing.properties"));
}

// -------------------------------------------------------------- Java writer

TEST(JavaWriter, LoadAndSaveKeepsTheFileApartFromEntriesInOtherForms) {
    test::TempDir dir;
    const Properties props = loadJava(dir,
                                      "#Minecraft server properties\r\n"
                                      "#Mon Jan 01 00:00:00 KST 2024\r\n"
                                      "\r\n"
                                      "! old note\n"
                                      "motd=caf\\u00e9 \\ud83d\\ude00\n"
                                      "level-name = 한글 월드\n"
                                      "a\\ b=\\ c\n"
                                      "spaced\\ key:x\n"
                                      "a=1\\\n"
                                      "    2\n"
                                      "\n"
                                      "server-port=25565\n");
    EXPECT_EQ(saved(dir, props),
              "#Minecraft server properties\n"
              "#Mon Jan 01 00:00:00 KST 2024\n"
              "\n"
              "! old note\n"
              "motd=caf\\u00e9 \\ud83d\\ude00\n"
              "level-name=\\ud55c\\uae00 \\uc6d4\\ub4dc\n"
              "a\\ b=\\ c\n"
              "spaced\\ key=x\n"
              "a=12\n"
              "\n"
              "server-port=25565\n");
}

// The default header comment is added only when the first line is an entry or there are no lines;
// the plain form never gets it.
TEST(JavaWriter, HeaderOnlyAboveAFirstEntry) {
    struct Case {
        const char* name;
        std::string content;
        bool plain;
        std::string want;
    };
    const Case cases[] = {
        {"first line a comment", "# mine\nk=v\n", false, "# mine\nk=v\n"},
        {"first line blank", "\nk=v\n", false, "\nk=v\n"},
        {"first line an entry", "k=v\n#c\n", false, "#Minecraft server properties\nk=v\n#c\n"},
        {"no lines", "", false, "#Minecraft server properties\n"},
        {"plain form", "k=v\n", true, "k=v\n"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(saved(dir, c.plain ? loadPlain(dir, c.content) : loadJava(dir, c.content)), c.want);
    }
}

// Each case checks both directions, escaping and then unescaping back. Keys escape blanks, '=' and
// ':', while values escape only a leading blank. # and ! are escaped only at the start. Characters
// above U+FFFF become a surrogate pair.
TEST(JavaWriter, EscapesPerCharacter) {
    struct Case {
        std::string text;
        bool isKey;
        std::string want;
    };
    const Case cases[] = {
        {"a=b:c", true, "a\\=b\\:c"},
        {"a=b:c", false, "a=b:c"},
        {"a b", true, "a\\ b"},
        {" a b ", false, "\\ a b "},
        {"#x#", true, "\\#x#"},
        {"!x!", false, "\\!x!"},
        {"\t\n\r\\", false, "\\t\\n\\r\\\\"},
        {"\f\x01~", false, "\f\x01~"},
        {"\x7F", false, "\\u007f"},
        {"caf\xC3\xA9", false, "caf\\u00e9"},
        {"\xEF\xBF\xBF", false, "\\uffff"},
        {"\xF0\x9F\x98\x80", false, "\\ud83d\\ude00"},
        {"\xF4\x8F\xBF\xBF", true, "\\udbff\\udfff"},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.want, c.isKey ? "key" : "value"));
        EXPECT_EQ(escapeProp(c.text, c.isKey), c.want);
        EXPECT_EQ(unescapeProp(c.want), c.text);
    }
    // A stray byte does not round-trip, so it is checked outside the loop.
    EXPECT_EQ(escapeProp("a\xFF" "b", false), "a\\ufffdb") << "a stray byte is written as U+FFFD";
}

// Set replaces only the first matching entry, so k=2 survives; unknown keys are appended at the
// end. Get returns an empty string for a missing key, and only Has tells the two apart.
TEST(JavaWriter, SetReplacesTheFirstEntryOrAppends) {
    test::TempDir dir;
    Properties props = loadJava(dir, "#c\nk=1\nother=x\nk=2\n");
    EXPECT_EQ(props.Get("k"), "1");
    EXPECT_TRUE(props.Has("k"));
    EXPECT_FALSE(props.Has("new"));
    EXPECT_EQ(props.Get("new"), "");

    props.Set("k", "3");
    props.Set("new key", "a=b");
    props.Set("second", "");
    EXPECT_EQ(props.Get("k"), "3");
    EXPECT_TRUE(props.Has("second"));
    EXPECT_EQ(saved(dir, props), "#c\nk=3\nother=x\nk=2\nnew\\ key=a=b\nsecond=\n");
}

TEST(JavaWriter, ReplacesTheFileWithMode0644AndLeavesNoTemp) {
    test::TempDir dir;
    const fs::path path = dir / "server.properties";
    test::writeFile(path, "a much longer old content than what gets written now\n");
    // The file starts owner-only, so a 0644 result shows that Save sets the mode itself.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    Properties props;
    props.Set("k", "v");
    ASSERT_TRUE(props.Save(path));
    EXPECT_EQ(test::readFile(path), "#Minecraft server properties\nk=v\n");
    // Masking with perms::all drops the non-permission bits before comparing.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, static_cast<fs::perms>(0644));
    // The longer old content must be fully replaced, and exactly one file must remain in the
    // folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "no temporary file is left";
}

TEST(JavaWriter, FailedWriteLeavesTheOldFile) {
    test::TempDir dir;
    const fs::path path = dir / "server.properties";
    test::writeFile(path, "k=old\n");
    Properties props;
    props.Set("k", "new");
    // The hook makes every write call fail with ENOSPC, while other calls succeed.
    platform::setFileFaultHook([](platform::FileCall call, const fs::path&) {
        return call == platform::FileCall::write ? ENOSPC : 0;
    });
    const Status written = props.Save(path);
    // The hook is cleared before any ASSERT can return early, so later tests never run with it
    // installed.
    platform::setFileFaultHook(nullptr);
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().message().find("파일을 쓸 수 없습니다"), std::string::npos);
    EXPECT_NE(written.error().message().find(pathText(path)), std::string::npos);
    EXPECT_EQ(test::readFile(path), "k=old\n");

    // A missing parent folder also fails, and the error names that folder.
    const Status intoMissingFolder = props.Save(dir / "missing" / "server.properties");
    ASSERT_FALSE(intoMissingFolder);
    EXPECT_NE(intoMissingFolder.error().message().find("missing"), std::string::npos);
}

// ------------------------------------------------------------- plain form

TEST(PlainForm, ReadsTrimmedPairsWithoutEscapes) {
    struct Case {
        const char* name;
        std::string content;
        Pairs want;
    };
    // The plain form strips a byte-order mark only at the start of the file. It splits at the
    // first '=', trims key and value, and applies no escapes. ':' is not a separator, and only '#'
    // starts a comment.
    const Case cases[] = {
        {"byte-order mark", "\xEF\xBB\xBFserver-name=Dedicated\n", {{"server-name", "Dedicated"}}},
        {"trimmed around the first equals", "  key \t=  a=b  \r\n", {{"key", "a=b"}}},
        {"no escapes", "k=caf\\u00e9 \\\n", {{"k", "caf\\u00e9 \\"}}},
        {"key alone", "lonely\n", {{"lonely", ""}}},
        {"colon is no separator", "a:b\n", {{"a:b", ""}}},
        {"only hash is a comment", "!k=v\n#c=d\n", {{"!k", "v"}}},
        {"byte-order mark only at the start", "a=1\n\xEF\xBB\xBF" "b=2", {{"a", "1"}, {"\xEF\xBB\xBF" "b", "2"}}},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Properties props = loadPlain(dir, c.content);
        EXPECT_TRUE(props.plain);
        EXPECT_EQ(entries(props), c.want);
    }
}

TEST(PlainForm, SavesWithoutMarkEscapesOrLineBreaksInValues) {
    test::TempDir dir;
    Properties props = loadPlain(dir, "\xEF\xBB\xBF# comment\r\n\r\nserver-name = 한글 서버\r\nlevel-name=a=b\r\n");
    EXPECT_EQ(props.Get("server-name"), "한글 서버");
    props.Set("server-name", "line1\r\nline2\nline3");
    props.Set("new key", "tab\there");
    // The byte-order mark is not written back. Each CR LF or LF inside a value becomes one space,
    // while a tab is kept.
    EXPECT_EQ(saved(dir, props),
              "# comment\n\nserver-name=line1 line2 line3\nlevel-name=a=b\nnew key=tab\there\n");
}

// ------------------------------------------------------------------ address

TEST(WithPort, AddressForSharing) {
    struct Case {
        std::string host;
        int port;
        int def;
        std::string want;
    };
    // The port is omitted when it equals the default or is 0, and an empty host gives an empty
    // result. A host with several colons gets brackets only when a port is added. An already
    // bracketed host is not wrapped again, and "host:1" has one colon, so it stays bare.
    const Case cases[] = {
        {"", 25566, 25565, ""},
        {"play.example.com", 25565, 25565, "play.example.com"},
        {"play.example.com", 0, 25565, "play.example.com"},
        {"play.example.com", 25566, 25565, "play.example.com:25566"},
        {"1.2.3.4", 19132, 19132, "1.2.3.4"},
        {"1.2.3.4", 25565, 19132, "1.2.3.4:25565"},
        {"2001:db8::1", 25566, 25565, "[2001:db8::1]:25566"},
        {"2001:db8::1", 25565, 25565, "2001:db8::1"},
        {"[2001:db8::1]", 25566, 25565, "[2001:db8::1]:25566"},
        {"host:1", 25566, 25565, "host:1:25566"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {} {}", c.host, c.port, c.def));
        EXPECT_EQ(withPortDef(c.host, c.port, c.def), c.want);
        // withPort is compared only in the cases whose default is 25565.
        if (c.def == 25565) {
            EXPECT_EQ(withPort(c.host, c.port), c.want);
        }
    }
}

// ------------------------------------------------- the JDK as a real peer

// Pairs that need every kind of escape. The JDK reads a form feed as white
// space where we write it as it is, so none appears in a key or at the start
// of a value here.
Pairs trickyPairs() {
    // The empty key and the trailing backslashes check escaping at both ends of a text.
    return {
        {"motd", "한글 서버에 오신 것을 환영합니다"},
        {"emoji\xF0\x9F\x98\x80key", "value \xF0\x9F\x8E\xAE and \xF0\x9F\x98\x80"},
        {"key=with=equals", "value=with=equals"},
        {"key:with:colons", "value:with:colons"},
        {"key with blanks", "value with blanks"},
        {" leading blank key", "   three leading blanks"},
        {"trailing", "blank "},
        {"#hash key", "#hash value"},
        {"!bang key", "!bang value"},
        {"tab\tkey", "\ttab\tvalue\t"},
        {"back\\slash\\", "C:\\Users\\서버\\"},
        {"multi", "line one\nline two\r\nline three\r"},
        {"", "empty key"},
        {"empty value", ""},
        {"controls", "a\x01" "b\x7F" "c\fd"},
        {"edges", "\xC2\xA0\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
        {"\\u0041", "\\uD83D\\uDE00"},
        {"end", "x\\"},
        {"키", "값"},
    };
}

std::string hex(std::string_view bytes) {
    std::string out;
    // Lowercase, two hex digits per byte, so any bytes cross to the peer as plain ASCII.
    for (const char c : bytes) out += fmt::format("{:02x}", static_cast<unsigned char>(c));
    return out;
}

// One key=value line per pair, both in hex and sorted, so neither side's order matters. This must
// match the format the peer reads and writes.
std::string hexLines(const Pairs& pairs) {
    std::vector<std::string> lines;
    for (const auto& [key, value] : pairs) lines.push_back(hex(key) + "=" + hex(value));
    std::ranges::sort(lines);
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

bool javaOnPath() {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    // PATH is split on ':', and an empty segment means the current folder.
    for (std::string folder; std::getline(folders, folder, ':');) {
        std::error_code ec;
        const fs::path java = fs::path(folder.empty() ? "." : folder) / "java";
        const fs::perms perms = fs::status(java, ec).permissions();
        // The candidate must be a regular file with the others-execute bit set.
        if (!ec && fs::is_regular_file(java, ec) && (perms & fs::perms::others_exec) != fs::perms::none) return true;
    }
    return false;
}

// Runs the peer with the single-file source launcher; its console output only
// matters when it fails.
void runPeer(const std::vector<std::string>& args) {
    // The peer source path comes first, followed by the mode and the file paths.
    std::vector<std::string> all{pathText(fs::path(BV_TESTS_SOURCE_DIR) / "server" / "PropsPeer.java")};
    all.insert(all.end(), args.begin(), args.end());
    auto child = platform::spawnProcess({.program = "java", .args = all, .workingFolder = {}, .environment = {}});
    ASSERT_TRUE(child) << child.error().what;
    std::string console;
    char buffer[4096];
    // Output is drained until a read fails or returns 0 before waiting, so the child is not left
    // blocked on a full pipe.
    for (;;) {
        auto got = child->output().read(buffer);
        if (!got || *got == 0) break;
        console.append(buffer, *got);
    }
    auto code = child->wait();
    ASSERT_TRUE(code);
    // The collected console output is shown only when the exit code is nonzero.
    ASSERT_EQ(*code, 0) << console;
}

class JdkPeer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!javaOnPath()) GTEST_SKIP() << "java is not on PATH; install a JDK (scripts/install-deps) to run the peer tests";
    }
    test::TempDir dir;
};

TEST_F(JdkPeer, ReadsWhatWeWrite) {
    Properties props;
    for (const auto& [key, value] : trickyPairs()) props.Set(key, value);
    const fs::path file = dir / "ours.properties";
    // Set appends in order, so reading the file back must give trickyPairs in its original order.
    ASSERT_TRUE(props.Save(file));

    // The peer loads our file and dumps its pairs as hex lines into jdk-pairs.
    runPeer({"load", pathText(file), pathText(dir / "jdk-pairs")});
    EXPECT_EQ(test::readFile(dir / "jdk-pairs"), hexLines(trickyPairs()));

    Result<Properties> back = readProperties(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(entries(*back), trickyPairs());
}

TEST_F(JdkPeer, WeReadWhatItWrites) {
    Pairs pairs = trickyPairs();
    // The form-feed pair is added only here, since the JDK writes it escaped and this reader must
    // accept that.
    pairs.emplace_back("form\ffeed", "\fstarts with a form feed");
    test::writeFile(dir / "pairs", hexLines(pairs));

    // The peer writes the pairs twice, once escaped and once as UTF-8, and both must read back to
    // the same set.
    runPeer({"store", pathText(dir / "pairs"), pathText(dir / "escaped.properties"),
             pathText(dir / "utf8.properties")});
    for (const char* name : {"escaped.properties", "utf8.properties"}) {
        SCOPED_TRACE(name);
        Result<Properties> props = readProperties(dir / name);
        ASSERT_TRUE(props);
        EXPECT_EQ(sorted(entries(*props)), sorted(pairs));
        ASSERT_FALSE(props->lines.empty());
        // The first line read is the comment the peer puts on top.
        EXPECT_EQ(props->lines.front().raw, "#written by the JDK");
    }
}

}  // namespace
}  // namespace bv
