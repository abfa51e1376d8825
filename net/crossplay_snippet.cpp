// Geyser's configuration pointed at the playit.gg NetherNet signaling: from
// a snippet copied off the service's page, a bare tunnel token, or the mode
// switch of the page.
#include <algorithm>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "core/paths.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/text_file.h"
#include "net/crossplay.h"

namespace bv {

namespace fs = std::filesystem;

namespace {

using Keys = std::set<std::string_view>;
// Top-level sections of a whole configuration file. A snippet is handled as whole-file sections
// when every one of its top-level keys is in this set. Because std::all_of is true on an empty
// list, an empty snippet also takes this branch; it then yields no targets and fails.
const Keys kFullFileSections = {"bedrock", "java", "advanced"};
// Keys that sit directly under bedrock. They are tested with anyIn and only after the tunnel and
// signaling sets, so a snippet that fits a narrower set goes to that set's deeper path instead.
const Keys kBedrockKeys = {"address", "port", "webrtc-port", "transport", "clone-remote-port", "signaling"};
// Keys that sit directly under bedrock.signaling. Every top-level key of the snippet must be one
// of these for it to merge there.
const Keys kSignalingKeys = {"mode", "advertise-addresses", "stun-discovery", "builtin", "nxs"};
// Keys of bedrock.signaling.nxs. A snippet made only of these merges three levels deep.
const Keys kTunnelKeys = {"token", "endpoint"};
// Keys of a proxy's configuration rather than Geyser's. Any one of them rejects the snippet before
// any other check runs.
const Keys kProxyKeys = {"listener", "servers", "nethernet"};

// Shared by the signaling-only snippet target, the forced mode merge in applyGeyserSnippet and
// setGeyserSignaling's merge.
const std::vector<std::string> kSignalingPath = {"bedrock", "signaling"};

const char* const kNoConfigYet = "Geyser 설정 파일이 아직 없습니다. 서버를 한 번 시작했다가 끈 뒤 다시 눌러 주세요";

// A scalar node: a key and its value, with no children.
yamlNode leaf(std::string key, std::string value) { return yamlNode{std::move(key), std::move(value), {}, {}}; }

// True for an empty list, so callers reach the empty case through the later targets check.
bool allIn(const std::vector<yamlNode>& nodes, const Keys& set) {
    return std::all_of(nodes.begin(), nodes.end(), [&](const yamlNode& n) { return set.contains(n.key); });
}
// False for an empty list.
bool anyIn(const std::vector<yamlNode>& nodes, const Keys& set) {
    return std::any_of(nodes.begin(), nodes.end(), [&](const yamlNode& n) { return set.contains(n.key); });
}

// Tabs in the indentation make the file no YAML a reader accepts; the editor
// would misjudge its sections, so such a file is left for the user to fix.
Status noTabIndentation(const yamlDoc& doc) {
    // Every line that yamlSkip does not skip is checked. The reported line number is 1-based (i +
    // 1).
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        const std::string& line = doc.lines[i];
        if (yamlSkip(line)) continue;
        // When a line is all blanks, `text` is npos and the whole line counts as indentation.
        const std::size_t text = line.find_first_not_of(" \t");
        // Only tabs before the first non-blank character are refused. A tab after a key is left
        // alone.
        if (line.substr(0, text).find('\t') != std::string::npos)
            return fail(fmt::format("Geyser 설정 파일의 {}번째 줄 들여쓰기에 탭 문자가 있어 바꾸지 않았습니다. '설정 파일 "
                                    "열기'로 탭을 공백으로 바꾼 뒤 다시 시도해 주세요",
                                    i + 1));
    }
    return {};
}

// A key written twice in one section: a reader may take either, so a merge
// into it could not be trusted to take effect.
std::optional<std::string> twiceAlong(const yamlDoc& doc, const std::vector<std::string>& path) {
    // Walks the path one level at a time, narrowing [from, to) to the block of the key found at
    // each level.
    std::size_t from = 0, to = doc.lines.size();
    for (std::size_t k = 0; k < path.size(); ++k) {
        // The indentation of the direct children in the current range. Deeper lines in the range
        // are not keys of this level.
        const int c = doc.childIndent(from, to);
        std::optional<std::size_t> first;
        // std::min keeps the scan inside the document even if `to` reaches past its last line.
        for (std::size_t i = from; i < std::min(to, doc.lines.size()); ++i) {
            // List items and lines at another indentation are not keys of this section.
            if (yamlIndent(doc.lines[i]) != c || yamlIsItem(doc.lines[i])) continue;
            if (auto key = yamlKey(doc.lines[i]); key && key->key == path[k]) {
                // The second match at one level is reported with the dotted path down to it. For
                // example, a path {bedrock, signaling, mode} with signaling written twice under
                // bedrock gives "bedrock.signaling".
                if (first) {
                    std::string shown;
                    for (std::size_t j = 0; j <= k; ++j) shown += (j ? "." : "") + path[j];
                    return shown;
                }
                first = i;
            }
        }
        // A missing key cannot be doubled, so there is nothing to report for this path.
        if (!first) return std::nullopt;
        // Descends into the first occurrence's block. A doubled key deeper inside the second
        // occurrence is not seen.
        from = *first + 1;
        to = doc.blockEnd(*first);
    }
    return std::nullopt;
}

// The file's original bytes are kept next to the parsed document, so a backup can hold exactly
// what was on disk.
struct ReadConfig {
    std::string bytes;
    yamlDoc doc;
};

// Each caller supplies its own messages: `missing` when the file cannot be read, and `unexpected`
// when findIn finds no bedrock key. Tab indentation is refused before any merge.
Result<ReadConfig> readConfig(const Server& server, const char* missing, const char* unexpected) {
    auto bytes = readWholeFile(geyserConfigPath(server));
    if (!bytes) return fail(missing);
    yamlDoc doc = parseYAMLDoc(*bytes);
    if (!doc.findIn(0, doc.lines.size(), "bedrock")) return fail(unexpected);
    if (auto tabs = noTabIndentation(doc); !tabs) return std::unexpected(tabs.error());
    return ReadConfig{std::move(*bytes), std::move(doc)};
}

// Once a tunnel is set up the file holds its secret token, so it and its
// backup are the user's alone (the server runs as the same user). Through a
// temporary file and a rename, so the configuration is never half written.
constexpr fs::perms kSecretFile = fs::perms::owner_read | fs::perms::owner_write;

Status writeConfig(const Server& server, const yamlDoc& doc) {
    return writeFileAtomic(geyserConfigPath(server), doc.text(), kSecretFile);
}

}  // namespace

// A display label for each of the three known modes. Any other mode is returned unchanged.
std::string signalingLabel(std::string_view mode) {
    if (mode == "builtin") return "이 컴퓨터로 직접 접속";
    if (mode == "nxs") return "playit.gg 터널";
    if (mode == "hybrid") return "둘 다";
    return std::string(mode);
}

// Accepts one word of 16 or more characters once blanks and any surrounding quotes are stripped.
// Text containing whitespace or quotes, ending in ':' or containing "://" is refused, so YAML and
// addresses fall through to the snippet parser. For example, "'abcdefghijklmnop'" gives
// abcdefghijklmnop, while "token: abc" gives nothing.
std::optional<std::string> bareToken(std::string_view text) {
    std::string_view t = trimSpace(text);
    while (!t.empty() && (t.front() == '"' || t.front() == '\'')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == '"' || t.back() == '\'')) t.remove_suffix(1);
    if (t.size() <= 15 || t.find_first_of(" \t\r\n\"'") != std::string_view::npos || t.ends_with(':') ||
        t.find("://") != std::string_view::npos)
        return std::nullopt;
    return std::string(t);
}

// Builds the bedrock body for a tunnel: nethernet transport, signaling mode nxs with STUN
// discovery off, and the token and configured endpoint under nxs.
std::vector<yamlNode> playitTokenNodes(std::string_view token) {
    // The token becomes a single-quoted YAML scalar in which each inner quote is doubled, so a'b
    // is written as 'a''b'.
    std::string quoted = "'";
    for (char c : token) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    quoted += "'";
    yamlNode nxs{"nxs", "", {leaf("token", quoted), leaf("endpoint", setting(Setting::PlayitSignalingUrl))}, {}};
    yamlNode signaling{"signaling", "", {leaf("mode", "nxs"), leaf("stun-discovery", "false"), std::move(nxs)}, {}};
    return {leaf("transport", "nethernet"), std::move(signaling)};
}

// The checks run in order. Proxy keys are refused. A whole-file shape (any bedrock key, or only
// full-file sections) gives one target per top-level node that has children, and scalars at the
// top level are dropped. Otherwise the snippet goes to bedrock.signaling.nxs, then
// bedrock.signaling, then bedrock, by key set. For example, {token, endpoint} lands in nxs, while
// {mode, token} fits no set and fails.
Result<std::vector<yamlTarget>> geyserSnippetTargets(const std::vector<yamlNode>& nodes) {
    const Error notGeyser("Geyser 설정으로 보이지 않습니다. playit.gg의 터널 화면에서 Configuration help → Geyser 탭의 내용을 "
                          "복사해 그대로 붙여 넣어 주세요");
    if (anyIn(nodes, kProxyKeys))
        return fail("WaterdogPE용 설정입니다. playit.gg의 Configuration help에서 Geyser 탭을 고른 뒤 복사해 주세요");
    const bool hasBedrock = std::any_of(nodes.begin(), nodes.end(), [](const yamlNode& n) { return n.key == "bedrock"; });
    std::vector<yamlTarget> targets;
    if (hasBedrock || allIn(nodes, kFullFileSections)) {
        for (const auto& node : nodes)
            if (!node.children.empty()) targets.push_back({{node.key}, node.children});
        if (targets.empty()) return fail(notGeyser);
    } else if (allIn(nodes, kTunnelKeys)) {
        targets.push_back({{"bedrock", "signaling", "nxs"}, nodes});
    } else if (allIn(nodes, kSignalingKeys)) {
        targets.push_back({kSignalingPath, nodes});
    } else if (anyIn(nodes, kBedrockKeys)) {
        targets.push_back({{"bedrock"}, nodes});
    } else {
        return fail(notGeyser);
    }
    return targets;
}

// A bare token is tried before YAML parsing, so a pasted token alone never reaches the snippet
// parser.
Status applyGeyserSnippet(Server& server, std::string_view text) {
    if (!crossplayJars(server).hasGeyser) return fail("이 서버에는 베드락 동시 접속(Geyser)이 켜져 있지 않습니다");
    std::vector<yamlTarget> targets;
    if (auto token = bareToken(text)) {
        targets.push_back({{"bedrock"}, playitTokenNodes(*token)});
    } else {
        auto nodes = parseYAMLSnippet(text);
        if (!nodes) return std::unexpected(nodes.error());
        auto found = geyserSnippetTargets(*nodes);
        if (!found) return std::unexpected(found.error());
        targets = std::move(*found);
    }
    // Two edits at once must not lose one another: the file is read, merged
    // and written under the lock of the server's own files.
    std::unique_lock files(server.filesMutex());
    auto config = readConfig(server,
                             "Geyser 설정 파일이 아직 없습니다. 서버를 한 번 시작해서 완전히 켜진 뒤에 끄고, 다시 눌러 주세요",
                             "Geyser 설정 파일의 모양이 예상과 다릅니다. 실행 설정 탭에서 'Geyser 최신으로 업데이트'를 누르고 "
                             "서버를 한 번 켰다 끈 뒤 다시 시도해 주세요");
    if (!config) return std::unexpected(config.error());
    // The merge works on a copy. config->bytes still holds the untouched file for the backup.
    yamlDoc doc = config->doc;

    // `leaves` collects every scalar the targets set, keyed by full path, so the merged result can
    // be checked afterwards.
    yamlLeafMap leaves;
    for (const auto& target : targets) {
        doc.merge(target.path, target.nodes);
        yamlLeaves(target.path, target.nodes, leaves);
    }
    const std::string modeKey = yamlPathKey({"bedrock", "signaling", "mode"});
    const std::string tokenKey = yamlPathKey({"bedrock", "signaling", "nxs", "token"});
    // A non-empty token with no mode given also switches the mode to nxs; without this, a pasted
    // tunnel block would leave signaling on its old mode.
    if (!leaves.contains(modeKey) && leaves.contains(tokenKey) && !leaves[tokenKey].empty()) {
        doc.merge(kSignalingPath, {leaf("mode", "nxs")});
        leaves[modeKey] = "nxs";
    }
    const Error notApplied("설정을 파일에 넣지 못했습니다. 파일은 바꾸지 않았습니다. 아래 '설정 파일 열기'로 직접 붙여 넣어 주세요");
    // Every value the snippet gave must read back from the merged document. A doubled key on its
    // path is also refused. Both checks happen before anything is written.
    for (const auto& [key, value] : leaves) {
        const auto path = yamlPathOf(key);
        if (doc.get(path) != value) return fail(notApplied);
        if (auto twice = twiceAlong(doc, path))
            return fail(fmt::format("Geyser 설정 파일에 {} 키가 두 번 있어 바꾸지 않았습니다. '설정 파일 열기'로 하나를 지운 뒤 "
                                    "다시 시도해 주세요",
                                    *twice));
    }

    const fs::path configPath = geyserConfigPath(server);
    // The backup is written first, and a failure there stops the change. Each apply replaces the
    // previous backup with the file as it stood just before this apply.
    const fs::path backup = fs::path(pathText(configPath) + ".before-playit");
    if (auto kept = writeFileAtomic(backup, config->bytes, kSecretFile); !kept)
        return fail(wrap("원래 설정을 보관하지 못해 바꾸지 않았습니다: {}", kept.error()));
    if (auto written = writeConfig(server, doc); !written) return written;
    // The file work is done. The message and refresh run without holding the files lock.
    files.unlock();
    server.sys("베드락 접속 설정(Geyser)을 playit.gg용으로 바꿨습니다. 원래 설정은 config.yml.before-playit 파일로 "
               "보관했습니다.");
    refreshCrossplay(server);
    return {};
}

// Only the three known modes are accepted. builtin also turns STUN discovery on, while nxs and
// hybrid leave it as it is. Unlike the snippet path, this writes no backup and does not read
// values back.
Status setGeyserSignaling(Server& server, std::string_view mode) {
    if (mode != "builtin" && mode != "nxs" && mode != "hybrid") return fail("알 수 없는 방식입니다");
    {
        std::lock_guard files(server.filesMutex());
        auto config = readConfig(server, kNoConfigYet, "Geyser 설정 파일의 모양이 예상과 다릅니다");
        if (!config) return std::unexpected(config.error());
        std::vector<yamlNode> nodes = {leaf("mode", std::string(mode))};
        if (mode == "builtin") nodes.push_back(leaf("stun-discovery", "true"));
        config->doc.merge(kSignalingPath, nodes);
        if (auto written = writeConfig(server, config->doc); !written) return written;
    }
    refreshCrossplay(server);
    return {};
}

}  // namespace bv
