// The line-preserving YAML editor against real Geyser and Floodgate
// configuration files: after each merge the lines that were not named are
// byte for byte the same, and a real YAML reader (yaml-cpp) finds the same
// meaning everywhere but at the merged keys.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "net/yaml_lines.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps CRLF and a missing final newline as written. A missing file gives empty text,
// which the tests assert against.
std::string dataFile(const std::string& name) {
    std::ifstream in(fs::path(BV_TESTS_SOURCE_DIR) / "data" / "geyser" / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// getline drops each '\n'; a last line without a newline is still kept, and a trailing newline
// adds no empty line.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// Turns each LF into CRLF to build the CRLF variant of a fixture.
std::string toCrlf(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// The lines only in `before` and the lines only in `after`, by a longest
// common subsequence: what an edit removed and what it added.
std::pair<std::vector<std::string>, std::vector<std::string>> lineDiff(const std::vector<std::string>& a,
                                                                       const std::vector<std::string>& b) {
    // lcs[i][j] is the common-subsequence length of a[i..] and b[j..], filled from the end. The
    // walk takes equal lines together; otherwise it drops from a whenever that keeps at least as
    // long a subsequence, so removals come out before additions. Example: a = {x, y} and b = {x,
    // z} give removed {y} and added {z}.
    const std::size_t n = a.size(), m = b.size();
    std::vector<std::vector<int>> lcs(n + 1, std::vector<int>(m + 1, 0));
    // Counting down with `i-- > 0` visits n-1 to 0 without wrapping the unsigned index.
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    std::vector<std::string> removed, added;
    std::size_t i = 0, j = 0;
    while (i < n && j < m) {
        if (a[i] == b[j]) {
            ++i, ++j;
        } else if (lcs[i + 1][j] >= lcs[i][j + 1]) {
            removed.push_back(a[i++]);
        } else {
            added.push_back(b[j++]);
        }
    }
    while (i < n) removed.push_back(a[i++]);
    while (j < m) added.push_back(b[j++]);
    return {removed, added};
}

// Every scalar of a YAML document by its path ("bedrock/port", "list/0").
void flatten(const YAML::Node& node, const std::string& prefix, std::map<std::string, std::string>& out) {
    // Paths join keys with "/" after the prefix, so top-level entries start with "/", as in
    // "/bedrock/port". An empty map records "{}" so an emptied section differs from a missing one,
    // while an empty sequence records nothing. Null nodes become "~".
    if (node.IsMap()) {
        if (node.size() == 0) out[prefix] = "{}";
        for (const auto& kv : node) flatten(kv.second, prefix + "/" + kv.first.as<std::string>(), out);
    } else if (node.IsSequence()) {
        for (std::size_t i = 0; i < node.size(); ++i) flatten(node[i], prefix + "/" + std::to_string(i), out);
    } else if (node.IsScalar()) {
        out[prefix] = node.Scalar();
    } else {
        out[prefix] = "~";
    }
}

// YAML::Load throws on text it cannot read, which fails the calling test.
std::map<std::string, std::string> meaning(const std::string& text) {
    std::map<std::string, std::string> out;
    flatten(YAML::Load(text), "", out);
    return out;
}

// Both helpers leave the node's last member empty; a leaf has no children and a section has an
// empty value.
yamlNode leaf(std::string key, std::string value) { return {std::move(key), std::move(value), {}, {}}; }
yamlNode section(std::string key, std::vector<yamlNode> children) { return {std::move(key), "", std::move(children), {}}; }

// Each entry in merges is applied in order through yamlDoc::merge with its section path and the
// nodes to merge under it.
struct MergeCase {
    std::string name;
    std::string file;
    std::vector<yamlTarget> merges;
    std::vector<std::string> removed;                // lines the merge must replace, in order
    std::vector<std::string> added;                  // lines it must add, in order
    std::map<std::string, std::string> changedMeaning;  // path -> new scalar ("" = gone)
    std::vector<std::string> excerpts = {};            // where the new lines sit: text the output holds
};

const std::vector<MergeCase>& mergeCases() {
    // Built once on first call. In the token case the single-quoted 'abc''def' is read by yaml-cpp
    // as abc'def, which is why the expected meaning differs from the written text. An empty
    // expected value marks a path that must disappear, as when a scalar becomes a section.
    static const std::vector<MergeCase> cases = {
        {"port in Geyser's real file",
         "geyser-spigot-config.yml",
         {{{"bedrock"}, {leaf("port", "19200")}}},
         {"  port: 19132"},
         {"  port: 19200"},
         {{"/bedrock/port", "19200"}}},
        {"a tunnel token into Geyser's real file",
         "geyser-spigot-config.yml",
         {{{"bedrock"},
           {leaf("transport", "nethernet"),
            section("signaling", {leaf("mode", "nxs"), leaf("stun-discovery", "false"),
                                  section("nxs", {leaf("token", "'abc''def'"), leaf("endpoint", "https://signal.example")})})}}},
         {},
         {"  transport: nethernet", "  signaling:", "    mode: nxs", "    stun-discovery: false", "    nxs:",
          "      token: 'abc''def'", "      endpoint: https://signal.example"},
         {{"/bedrock/transport", "nethernet"},
          {"/bedrock/signaling/mode", "nxs"},
          {"/bedrock/signaling/stun-discovery", "false"},
          {"/bedrock/signaling/nxs/token", "abc'def"},
          {"/bedrock/signaling/nxs/endpoint", "https://signal.example"}},
         {"  enable-proxy-protocol: false\n  transport: nethernet\n", "endpoint: https://signal.example\n  # A list of allowed"}},
        {"signaling into a file that has it, next to a list and a flow map",
         "geyser-nethernet-config.yml",
         {{{"bedrock", "signaling"},
           {leaf("mode", "nxs"), section("nxs", {leaf("token", "'tok-1234567890abcdef'")})}}},
         {"    mode: builtin"},
         {"    mode: nxs", "    nxs:", "      token: 'tok-1234567890abcdef'"},
         {{"/bedrock/signaling/mode", "nxs"}, {"/bedrock/signaling/nxs/token", "tok-1234567890abcdef"}},
         {"    builtin: {}\n    nxs:\n      token: 'tok-1234567890abcdef'\n  server-name:"}},
        {"a scalar becomes a section and a quoted key is found",
         "geyser-nethernet-config.yml",
         {{{"bedrock"}, {section("transport", {leaf("kind", "nethernet")})}},
          {{"advanced"}, {leaf("floodgate key file", "other.pem")}}},
         {"  transport: 'raknet'", "  \"floodgate key file\": key.pem"},
         {"  transport:", "    kind: nethernet", "  floodgate key file: other.pem"},
         {{"/bedrock/transport", ""}, {"/bedrock/transport/kind", "nethernet"}, {"/advanced/floodgate key file", "other.pem"}}},
        {"Floodgate: a key changed and a new one after the section's last real line",
         "floodgate-config.yml",
         {{{"player-link"}, {leaf("require-link", "true"), leaf("new-key", "\"yes\"")}}},
         {"  require-link: false"},
         {"  require-link: true", "  new-key: \"yes\""},
         {{"/player-link/require-link", "true"}, {"/player-link/new-key", "yes"}},
         {"  enable-global-linking: true\n  new-key: \"yes\"\n\n# Do not change this\n"}},
        {"a section the old file lacks goes under bedrock, before the trailing blanks",
         "geyser-legacy-config.yml",
         {{{"bedrock", "signaling"}, {leaf("mode", "hybrid")}}, {{"brand-new"}, {leaf("a", "1")}}},
         {},
         {"  signaling:", "    mode: hybrid", "brand-new:", "  a: 1"},
         {{"/bedrock/signaling/mode", "hybrid"}, {"/brand-new/a", "1"}},
         {"forced host.\"\n  signaling:\n    mode: hybrid\nremote:\n", "debug-mode: false\nbrand-new:\n  a: 1\n\n\n\n\n"}},
    };
    return cases;
}

// Checks line endings first, then the line diff and excerpts, and last that yaml-cpp reads the
// same meaning everywhere except the listed paths.
void checkMerge(const MergeCase& c, const std::string& original, bool crlf) {
    SCOPED_TRACE(c.name + (crlf ? " (CRLF)" : ""));
    yamlDoc doc = parseYAMLDoc(original);
    // Line-ending style is detected from the input itself.
    EXPECT_EQ(doc.crlf, crlf);
    for (const auto& m : c.merges) doc.merge(m.path, m.nodes);
    const std::string written = doc.text();

    const std::string eol = crlf ? "\r\n" : "\n";
    ASSERT_TRUE(written.ends_with(eol));
    if (crlf) {
        // Every '\n' must follow a '\r'; `at > 0` keeps the check from reading before the start.
        for (std::size_t at = written.find('\n'); at != std::string::npos; at = written.find('\n', at + 1))
            ASSERT_TRUE(at > 0 && written[at - 1] == '\r') << "a bare line feed at byte " << at;
    } else {
        EXPECT_EQ(written.find('\r'), std::string::npos);
    }
    // Carriage returns are dropped on both sides so one expected diff serves both line-ending
    // variants.
    std::string plainBefore = original, plainAfter = written;
    std::erase(plainBefore, '\r');
    std::erase(plainAfter, '\r');
    const auto [removed, added] = lineDiff(splitLines(plainBefore), splitLines(plainAfter));
    EXPECT_EQ(removed, c.removed);
    EXPECT_EQ(added, c.added);
    for (const auto& excerpt : c.excerpts) EXPECT_NE(plainAfter.find(excerpt), std::string::npos) << excerpt << "\n" << plainAfter;

    auto before = meaning(original);
    const auto after = meaning(written);
    // The expected changes are applied to the before map, then the two whole maps must match,
    // which catches any change of meaning that was not listed.
    for (const auto& [path, value] : c.changedMeaning) {
        if (value.empty()) {
            EXPECT_FALSE(after.contains(path)) << path;
            before.erase(path);
        } else {
            EXPECT_EQ(after.contains(path) ? after.at(path) : "<missing>", value) << path;
            before[path] = value;
        }
    }
    EXPECT_EQ(after, before);
}

TEST(YamlMerge, RealConfigFilesKeepEveryOtherLineAndMeaning) {
    for (const auto& c : mergeCases()) {
        const std::string text = dataFile(c.file);
        ASSERT_FALSE(text.empty()) << c.file;
        // Every fixture is checked as read and again converted to CRLF.
        checkMerge(c, text, false);
        checkMerge(c, toCrlf(text), true);
    }
}

// Without a final newline, text() adds one back. A key merged into disconnect lands after its last
// key line and before the indented comment that follows it.
TEST(YamlMerge, FileWithoutFinalNewlineGainsOneAndKeepsItsLines) {
    std::string text = dataFile("floodgate-config.yml");
    text.pop_back();
    yamlDoc doc = parseYAMLDoc(text);
    EXPECT_EQ(doc.text(), text + "\n");
    doc.merge({"disconnect"}, {leaf("invalid-key", "Bye")});
    const std::string out = doc.text();
    EXPECT_TRUE(out.ends_with("config-version: 1\n"));
    EXPECT_NE(out.find("  invalid-key: Bye\n  # The disconnect message"), std::string::npos);
    EXPECT_EQ(meaning(out).at("/disconnect/invalid-key"), "Bye");
}

// get returns the unquoted scalar without its trailing comment, or nullopt for an absent path.
// Paths match from the top level down.
TEST(YamlDoc, ReadsValuesTheWayTheFileMeansThem) {
    const yamlDoc doc = parseYAMLDoc(dataFile("geyser-nethernet-config.yml"));
    EXPECT_EQ(doc.get({"bedrock", "port"}), "19133");  // a bare value loses its comment
    EXPECT_EQ(doc.get({"bedrock", "transport"}), "raknet");  // single quotes
    EXPECT_EQ(doc.get({"bedrock", "motd1"}), "Geyser");
    EXPECT_EQ(doc.get({"bedrock", "signaling", "mode"}), "builtin");
    EXPECT_EQ(doc.get({"advanced", "floodgate key file"}), "key.pem");
    EXPECT_EQ(doc.get({"java", "port"}), std::nullopt);
    EXPECT_EQ(doc.get({"mode"}), std::nullopt);  // nested keys are not top-level ones
    // The list at the key's own indentation belongs to the key.
    const auto addresses = doc.find({"bedrock", "signaling", "advertise-addresses"});
    ASSERT_TRUE(addresses);
    // find returns the key's line index. Its block ends three lines later, counting the list
    // written at the key's own indentation.
    EXPECT_EQ(doc.blockEnd(*addresses), *addresses + 3);
}

// A section with no child lines gets its children two spaces in, right after its key and before an
// unindented comment. A leaf merged onto a key that holds a block list removes the list lines and
// writes the value inline.
TEST(YamlDoc, MergingIntoAnEmptySectionIndentsTwoDeeper) {
    yamlDoc doc = parseYAMLDoc("a:\n# note\nb: 1\n");
    doc.merge({"a"}, {leaf("x", "1")});
    EXPECT_EQ(doc.text(), "a:\n  x: 1\n# note\nb: 1\n");
    // A key holding a list is replaced whole.
    doc = parseYAMLDoc("list:\n- one\n- two\nafter: 2\n");
    doc.merge({}, {leaf("list", "[]")});
    EXPECT_EQ(doc.text(), "list: []\nafter: 2\n");
}

// A key needs ": " or a colon at the end of the line. A colon with no space after it does not
// count, list items and comments never do, and quotes around the key are removed. The value keeps
// its trailing comment, which yamlScalar strips later.
TEST(YamlKey, LineClasses) {
    struct Case {
        std::string line;
        bool key;
        std::string name, value;
    };
    const Case cases[] = {
        {"  port: 19132 # note", true, "port", "19132 # note"},
        {"a:b", false, "", ""},
        {"url: http://x", true, "url", "http://x"},
        {"\"quoted key\": v", true, "quoted key", "v"},
        {"'single': ", true, "single", ""},
        {"- item: 1", false, "", ""},
        {"# comment: no", false, "", ""},
        {"key:", true, "key", ""},
        {"just text", false, "", ""},
    };
    for (const auto& c : cases) {
        const auto k = yamlKey(c.line);
        EXPECT_EQ(k.has_value(), c.key) << c.line;
        if (k && c.key) {
            EXPECT_EQ(k->key, c.name) << c.line;
            EXPECT_EQ(k->value, c.value) << c.line;
        }
    }
    // Quotes protect a '#'. An unclosed quote is returned unchanged, and keys containing a space
    // come back double-quoted.
    EXPECT_EQ(yamlScalar("'a # b'"), "a # b");
    EXPECT_EQ(yamlScalar("\"open"), "\"open");
    EXPECT_EQ(yamlScalar("v # note"), "v");
    EXPECT_EQ(yamlQuoteKey("a b"), "\"a b\"");
    EXPECT_EQ(yamlQuoteKey("plain"), "plain");
}

// All three lines come back as top-level nodes even though the later two are indented, and the
// trailing no-break space is gone from the endpoint value.
TEST(YamlSnippet, RepairsWhatCopyingBreaks) {
    // First line lost its indentation; tabs; no-break spaces; CRLF; a code fence.
    auto nodes = parseYAMLSnippet("```yaml\r\ntoken: 'abc'\r\n    endpoint: https://e\xC2\xA0\r\n\t\tx: 1\r\n```\r\n");
    ASSERT_TRUE(nodes) << nodes.error().message();
    ASSERT_EQ(nodes->size(), 3u);
    EXPECT_EQ((*nodes)[0].key, "token");
    EXPECT_EQ((*nodes)[1].value, "https://e");
    EXPECT_EQ((*nodes)[2].key, "x");

    // Block list items are not parsed: they are kept verbatim in the raw lines of their key,
    // addrs. render(0, 2) writes them two spaces deeper under that key. yamlLeaves collects only
    // scalar leaves, so addrs is absent from the map.
    nodes = parseYAMLSnippet("bedrock:\n  signaling:\n    mode: nxs\n  addrs:\n  - a\n  -   b\nother: 1\n");
    ASSERT_TRUE(nodes) << nodes.error().message();
    ASSERT_EQ(nodes->size(), 2u);
    const yamlNode& bedrock = (*nodes)[0];
    ASSERT_EQ(bedrock.children.size(), 2u);
    EXPECT_EQ(bedrock.children[1].raw, (std::vector<std::string>{"  - a", "  -   b"}));
    EXPECT_EQ(bedrock.render(0, 2), (std::vector<std::string>{"bedrock:", "  signaling:", "    mode: nxs", "  addrs:",
                                                               "    - a", "    -   b"}));
    yamlLeafMap leaves;
    yamlLeaves({}, *nodes, leaves);
    EXPECT_EQ(leaves, (yamlLeafMap{{yamlPathKey({"bedrock", "signaling", "mode"}), "nxs"}, {"other", "1"}}));
}

// Each unreadable input reports its first offending line with its indentation removed. Anchors,
// aliases, a top-level list, a missing space after the colon and a line nested under a key that
// already holds a value are all refused. Duplicate keys and input holding only comments and fences
// get their own messages.
TEST(YamlSnippet, RefusesWhatItCannotRead) {
    const std::string unreadable = "설정으로 읽을 수 없는 줄이 있습니다: ";
    const std::pair<std::string, std::string> cases[] = {
        {"mode:nxs", unreadable + "mode:nxs"},
        {"mode:\n  a: 1\n    deeper: 1", unreadable + "deeper: 1"},
        {"abcdefghijklmno", unreadable + "abcdefghijklmno"},  // 15 characters: not a token
        {"base: &a\n  x: 1", unreadable + "base: &a"},
        {"token: *a", unreadable + "token: *a"},
        {"list:\n  - *ref", unreadable + "- *ref"},
        {"- a\n- b", unreadable + "- a"},
        {"mode: a\nmode: b", "같은 키가 두 번 들어 있습니다: mode. 하나만 남기고 다시 붙여 넣어 주세요"},
        {"# only\n```\n\n```", "붙여 넣은 내용이 비어 있습니다"},
        {"", "붙여 넣은 내용이 비어 있습니다"},
    };
    for (const auto& [text, message] : cases) {
        const auto nodes = parseYAMLSnippet(text);
        ASSERT_FALSE(nodes) << text;
        EXPECT_EQ(nodes.error().message(), message) << text;
    }
    std::string tooLong;
    // A snippet of 401 one-line keys is refused as too long.
    for (int i = 0; i < 401; ++i) tooLong += "k" + std::to_string(i) + ": 1\n";
    const auto nodes = parseYAMLSnippet(tooLong);
    ASSERT_FALSE(nodes);
    EXPECT_EQ(nodes.error().message(), "붙여 넣은 내용이 너무 깁니다. playit의 Configuration help에서 복사한 부분만 넣어 주세요");
}

}  // namespace
}  // namespace bv
