/*
 * Interprets a Bedrock dedicated server's console lines: it spots the ready line, keeps a table of
 * online players from join and leave lines and `list` answers, and turns known failure lines into
 * explanations for the user. All regular expressions are compiled once, on first use, in one
 * shared object. A `list` answer can arrive as a count line and then a separate names line, so the
 * caller keeps a listCapture flag between calls. The XUID-to-name file in each server folder is
 * read and written only under one process-wide mutex.
 */
#include "server/bedrock_output.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "core/json_file.h"
#include "core/text.h"

namespace bv {

namespace {

// The log prefix pattern matches one leading bracketed block and the spaces after it. The count
// pattern captures the online count, the maximum and whatever names follow on the same line.
struct BedrockPatterns {
    RE2 ready{R"(\bServer started\.\s*$)"};
    RE2 joined{R"(Player connected: (.+?), xuid: ?(\d*))"};
    RE2 left{R"(Player disconnected: (.+?), xuid: ?(\d*))"};
    RE2 count{R"(There are (\d+)/(\d+) players online:\s*(.*)$)"};
    RE2 portInUse{R"((?i)Network port occupied|port.{0,24}may be in use)"};
    RE2 tooNew{R"((?i)level.{0,40}(newer|incompatible) version|world.{0,30}saved in a newer version)"};
    RE2 logPrefix{R"(^\[[^\]]*\]\s*)"};
};

// A function-local static, so the patterns are compiled on the first call, and C++ makes that
// first initialization thread-safe.
const BedrockPatterns& patterns() {
    static const BedrockPatterns p;
    return p;
}

// Replaces the table with exactly the listed names. A name already present keeps its old time, and
// a new name gets now. For example, {A: t1} with the names "A, B" becomes {A: t1, B: now}, while a
// player missing from the list is dropped. A name listed twice ends up as one entry.
void rebuild(PlayerTable& players, std::string_view names, std::chrono::system_clock::time_point now) {
    PlayerTable fresh;
    for (auto& name : splitBedrockNames(names)) {
        const auto old = players.find(name);
        fresh[std::move(name)] = old != players.end() ? old->second : now;
    }
    players = std::move(fresh);
}

}  // namespace

bool isBedrockReadyLine(std::string_view line) { return RE2::PartialMatch(line, patterns().ready); }

// For example, "a, ,b" gives ["a", "b"], and text without commas gives the whole trimmed text as
// one name, or nothing when it is blank.
std::vector<std::string> splitBedrockNames(std::string_view text) {
    std::vector<std::string> out;
    while (true) {
        const size_t comma = text.find(',');
        const std::string_view piece = trimSpace(text.substr(0, comma));
        if (!piece.empty()) out.emplace_back(piece);
        if (comma == std::string_view::npos) return out;
        // Skips past the comma so the next piece starts after it.
        text.remove_prefix(comma + 1);
    }
}

BedrockPlayerChange applyBedrockPlayerLine(PlayerTable& players, bool& listCapture, std::string_view line,
                                           std::chrono::system_clock::time_point now) {
    const BedrockPatterns& p = patterns();
    BedrockPlayerChange out;
    // This line is the names line that follows a count line without names. The flag is cleared
    // whatever this line holds, so only one line is ever read this way.
    if (listCapture) {
        listCapture = false;
        re2::StringPiece piece(line.data(), line.size());
        // Consume advances only when the bracketed prefix is at the very start; otherwise the line
        // is used whole.
        RE2::Consume(&piece, p.logPrefix);
        const std::string_view rest = trimSpace(std::string_view(piece.data(), piece.size()));
        // A blank line, or one that is itself a join, leave or count line, is not taken as the
        // name list, and the table is left unchanged.
        if (!rest.empty() && rest.find("Player ") == std::string_view::npos &&
            rest.find("There are") == std::string_view::npos) {
            rebuild(players, rest, now);
            out.changed = true;
        }
        return out;
    }
    std::string name, xuid;
    // A join always refreshes the player's time to now and counts as a change, even for a name
    // already present. The XUID group may be empty, and then the join is not reported for
    // remembering.
    if (RE2::PartialMatch(line, p.joined, &name, &xuid)) {
        name = std::string(trimSpace(name));
        if (name.empty()) return out;  // nobody to list
        players[name] = now;
        out.changed = true;
        if (!xuid.empty()) {
            out.joinedName = name;
            out.joinedXuid = xuid;
        }
        return out;
    }
    if (RE2::PartialMatch(line, p.left, &name, &xuid)) {
        // A leave counts as a change only when that name was in the table.
        out.changed = players.erase(std::string(trimSpace(name))) > 0;
        return out;
    }
    std::string count, max, names;
    if (RE2::PartialMatch(line, p.count, &count, &max, &names)) {
        // A count made only of zeros, such as "0" or "00", empties the table. The \d+ group
        // guarantees the count is not empty.
        if (count.find_first_not_of('0') == std::string::npos) {
            players.clear();
            out.changed = true;
        } else if (!trimSpace(names).empty()) {
            rebuild(players, names, now);
            out.changed = true;
        } else {
            // A nonzero count with nothing after it means the names come on the next line.
            listCapture = true;
        }
    }
    return out;
}

// A port conflict is reported at any time. A world saved by a newer version is only diagnosed
// while the server is starting. The port message names the port it was given.
std::optional<std::string> diagnoseBedrockLine(std::string_view line, bool starting, int port) {
    if (RE2::PartialMatch(line, patterns().portInUse))
        return fmt::format("포트 {}번을 이미 다른 프로그램이 쓰고 있습니다. 다른 베드락 서버나 마인크래프트의 '월드 "
                           "열기'를 끄고 다시 시작해 주세요",
                           port);
    if (starting && RE2::PartialMatch(line, patterns().tooNew))
        return "이 월드는 서버보다 새 버전에서 저장되어 열 수 없습니다. 실행 설정 탭에서 서버를 최신 버전으로 "
               "업데이트해 주세요";
    return std::nullopt;
}

// One mutex for the players files of all servers.
std::mutex& knownPlayersMutex() {
    static std::mutex mu;
    return mu;
}

std::filesystem::path knownPlayersPath(const std::filesystem::path& serverFolder) {
    return serverFolder / ".rovo-players.json";
}

namespace {

// A missing or unreadable file, or one whose top level is not an object, gives an empty map.
// Entries whose value is not a string are skipped.
std::map<std::string, std::string> readKnown(const std::filesystem::path& file) {
    std::map<std::string, std::string> out;
    nlohmann::json doc;
    if (!readJSONFile(file, doc) || !doc.is_object()) return out;
    for (const auto& [xuid, name] : doc.items())
        if (name.is_string()) out[xuid] = name.get<std::string>();
    return out;
}

}  // namespace

std::map<std::string, std::string> knownPlayers(const std::filesystem::path& serverFolder) {
    std::lock_guard lock(knownPlayersMutex());
    return readKnown(knownPlayersPath(serverFolder));
}

// The lock is held from the read to the write, so two joins remembered at the same time cannot
// drop each other's entry. An unchanged XUID and name pair returns before anything is written.
void rememberPlayer(const std::filesystem::path& serverFolder, const std::string& xuid, const std::string& name) {
    std::lock_guard lock(knownPlayersMutex());
    const auto file = knownPlayersPath(serverFolder);
    auto known = readKnown(file);
    if (auto it = known.find(xuid); it != known.end() && it->second == name) return;
    known[xuid] = name;
    // A lost write only costs a name shown as its XUID until the next join.
    (void)writeJSONFile(file, nlohmann::json(known));
}

}  // namespace bv
