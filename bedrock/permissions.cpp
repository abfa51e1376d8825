/*
 * Builds the players page data for a Bedrock server from allowlist.json, permissions.json, the
 * server properties and the online player list. It turns page actions into console commands and
 * removes entries from those two files. File reads and writes hold the server's files mutex.
 * Operators are stored by XUID and named through knownPlayers, with "XUID <xuid>" as the fallback
 * that removal also matches. Bad input from the page is tagged BadRequest; file problems are
 * tagged LocalFailure.
 */
#include "bedrock/permissions.h"

#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "core/paths.h"
#include "core/json_file.h"
#include "core/json_text.h"
#include "core/text.h"
#include "server/bedrock_output.h"
#include "server/server.h"

namespace bv {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

constexpr const char* kAllowFile = "allowlist.json";
constexpr const char* kPermFile = "permissions.json";

Error refused(std::string why) { return Error(std::move(why)).tag(BadRequest{}); }

std::string text(const ojson& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The file's array, or why not; a missing file is an empty list.
Result<ojson> readArray(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return ojson::array();
    ojson value;
    if (auto read = readJSONFile(path, value); !read)
        return fail(Error(fmt::format("{}을(를) 읽지 못했습니다: {}. 파일을 고치거나 지운 뒤 다시 시도해 주세요",
                                      pathText(path.filename()), read.error().message()))
                        .causedBy(read.error())
                        .tag(LocalFailure{}));
    if (!value.is_array())
        return fail(Error(fmt::format("{}이(가) 서버가 쓰는 목록 형식(JSON 배열)이 아닙니다. 파일을 고치거나 지운 뒤 "
                                      "다시 시도해 주세요",
                                      pathText(path.filename())))
                        .tag(LocalFailure{}));
    return value;
}

struct Entry {
    std::string name;
    std::string xuid;
};

// Sorted by the lower-cased name, as the page lists them.
ojson entriesJSON(std::vector<Entry> entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return lowerAscii(a.name) < lowerAscii(b.name); });
    ojson out = ojson::array();
    for (const auto& e : entries) out.push_back({{"name", e.name}, {"uuid", e.xuid}});
    return out;
}

std::string operatorName(const std::map<std::string, std::string>& known, const std::string& xuid) {
    const auto it = known.find(xuid);
    return it != known.end() && !it->second.empty() ? it->second : "XUID " + xuid;
}

// At most nine digits are read, so stoi cannot overflow. "20abc" gives 20, and "1234567890" gives
// 123456789. "", "abc" and "-5" give the fallback.
int leadingInt(std::string_view value, int fallback) {
    value = trimSpace(value);
    size_t end = 0;
    while (end < value.size() && end < 9 && value[end] >= '0' && value[end] <= '9') ++end;
    return end == 0 ? fallback : std::stoi(std::string(value.substr(0, end)));
}

// Counts bytes that are not UTF-8 continuation bytes, which for valid UTF-8 is the code points:
// "가나" is six bytes and counts 2.
size_t characters(std::string_view text) {
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Rejects quotes, backslashes, line breaks and semicolons, because the name is wrapped in double
// quotes inside a console command.
bool isPlainName(std::string_view name) {
    return !name.empty() && characters(name) <= 40 && name.find_first_of("\"\\\r\n;") == std::string_view::npos;
}

// Line breaks become spaces so the text stays on one console line.
std::string cleanReason(std::string_view reason) {
    std::string out(trimSpace(reason));
    std::replace(out.begin(), out.end(), '\r', ' ');
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out;
}

Status writeList(const fs::path& path, const ojson& list) {
    if (auto written = writeJSONFile(path, list); !written)
        return fail(Error(fmt::format("{}을(를) 고쳐 쓰지 못했습니다: {}. 서버 폴더에 쓸 수 있는지 확인해 주세요",
                                      pathText(path.filename()), written.error().message()))
                        .causedBy(written.error())
                        .tag(LocalFailure{}));
    return {};
}

}  // namespace

std::string bedrockPlayerData(Server& server) {
    const fs::path dir = server.dir();
    std::vector<Entry> allowed;
    std::vector<Entry> ops;
    {
        std::lock_guard files(server.filesMutex());
        // A list that fails to read just leaves that list empty on the page.
        if (auto list = readArray(dir / kAllowFile))
            for (const auto& item : *list)
                if (item.is_object()) allowed.push_back({text(item, "name"), text(item, "xuid")});
        if (auto list = readArray(dir / kPermFile)) {
            const auto known = knownPlayers(dir);
            for (const auto& item : *list)
                if (item.is_object() && text(item, "permission") == "operator") {
                    const std::string xuid = text(item, "xuid");
                    ops.push_back({operatorName(known, xuid), xuid});
                }
        }
    }
    bool whitelistOn = false;
    bool cheats = false;
    int maxPlayers = 10;
    // Without readable properties, the defaults are allow list off, cheats off and 10 players.
    if (auto props = server.loadProps()) {
        whitelistOn = props->Get("allow-list") == "true";
        cheats = props->Get("allow-cheats") == "true";
        maxPlayers = leadingInt(props->Get("max-players"), 10);
    }

    ojson names = ojson::array();
    ojson since = ojson::array();
    const auto now = std::chrono::system_clock::now();
    for (const auto& [name, joined] : server.onlinePlayers()) {
        names.push_back(name);
        since.push_back({{"name", name},
                         {"joinedAt", std::chrono::duration_cast<std::chrono::seconds>(joined.time_since_epoch()).count()},
                         {"seconds", std::max<long long>(
                                         0, std::chrono::duration_cast<std::chrono::seconds>(now - joined).count())}});
    }
    ojson out = {{"edition", "bedrock"},
                 {"online", std::move(names)},
                 {"onlineSince", std::move(since)},
                 {"ops", entriesJSON(std::move(ops))},
                 {"whitelist", entriesJSON(std::move(allowed))},
                 {"banned", ojson::array()},
                 {"bannedIps", ojson::array()},
                 {"whitelistOn", whitelistOn},
                 {"maxPlayers", maxPlayers},
                 {"running", server.status() == status::kRunning},
                 {"cheats", cheats}};
    return encodeJSON(out);
}

Result<std::string> bedrockTarget(std::string_view raw) {
    // Matches @a, @p, @r, @s or @e with an optional bracketed part, for example "@a[r=10]".
    static const RE2 selector(R"(@[aprse](\[[^\]]*\])?)");
    const std::string_view name = trimSpace(raw);
    if (RE2::FullMatch(name, selector)) return std::string(name);
    if (isPlainName(name)) return "\"" + std::string(name) + "\"";
    return fail(refused("플레이어 이름이 올바르지 않습니다"));
}

Result<std::string> bedrockPlayerCommand(const BedrockAction& a) {
    const std::string& act = a.action;
    // These two actions need no player, so they are answered before the player is checked.
    if (act == "whitelist-on") return std::string("allowlist on");
    if (act == "whitelist-off") return std::string("allowlist off");
    auto player = bedrockTarget(a.player);
    if (!player) return player;
    const std::string& t = *player;
    const std::string reason = cleanReason(a.reason);

    if (act == "whitelist-add") return "allowlist add " + t;
    if (act == "whitelist-remove") return "allowlist remove " + t;
    if (act == "op" || act == "deop" || act == "kill") return act + " " + t;
    if (act == "heal") return "effect " + t + " instant_health 1 10";
    if (act == "feed") return "effect " + t + " saturation 1 20";
    // With an empty reason the trailing space is trimmed, leaving just the kick command and the
    // quoted name.
    if (act == "kick") return std::string(trimSpace("kick " + t + " " + reason));
    if (act == "msg") {
        if (reason.empty()) return fail(refused("메시지를 입력해 주세요"));
        return "tell " + t + " " + reason;
    }
    if (act == "tp") {
        auto target = bedrockTarget(a.target);
        if (!target) return fail(refused("이동할 대상 플레이어를 골라 주세요"));
        return "tp " + t + " " + *target;
    }
    if (act == "give") {
        // A lower-case id with an optional namespace and an optional trailing [..] or {..}:
        // "minecraft:diamond_sword" passes, while "Diamond" fails on the upper-case letter.
        static const RE2 item(R"([a-z0-9_.\-]+(:[a-z0-9_./\-]+)?(\[.*\]|\{.*\})?)");
        const std::string id(trimSpace(a.item));
        if (!RE2::FullMatch(id, item)) return fail(refused("아이템 ID가 올바르지 않습니다 (예: diamond, diamond_sword)"));
        // The count is clamped, so 0 becomes 1 and 10000 becomes 6400.
        return fmt::format("give {} {} {}", t, id, std::clamp<long long>(a.count, 1, 6400));
    }
    if (act == "gamemode") {
        static constexpr std::array<std::string_view, 4> modes{"creative", "survival", "adventure", "spectator"};
        if (std::find(modes.begin(), modes.end(), a.mode) == modes.end()) return fail(refused("게임모드를 선택해 주세요"));
        return "gamemode " + a.mode + " " + t;
    }
    if (act == "ban" || act == "pardon" || act == "pardon-ip")
        return fail(refused("베드락 서버에는 차단(밴) 기능이 없습니다. 허용 목록을 켜고 들어올 사람만 넣어 주세요"));
    return fail(refused("알 수 없는 동작입니다. 화면을 새로 고친 뒤 다시 시도해 주세요"));
}

// Operators match by their known name, case-insensitively, or by the exact "XUID <xuid>" label.
// Allow-list entries match by lower-cased name. Non-operator entries in permissions.json are
// always kept.
Status bedrockRemoveFromList(Server& server, std::string_view list, std::string_view name) {
    const bool ops = list == "ops";
    if (!ops && list != "whitelist") return fail(refused("알 수 없는 목록입니다. 화면을 새로 고친 뒤 다시 시도해 주세요"));
    const fs::path dir = server.dir();
    const fs::path path = dir / (ops ? kPermFile : kAllowFile);
    std::lock_guard files(server.filesMutex());
    auto entries = readArray(path);
    if (!entries) return fail(entries.error());
    const std::string lowered = lowerAscii(name);
    const auto known = ops ? knownPlayers(dir) : std::map<std::string, std::string>{};
    ojson kept = ojson::array();
    for (auto& entry : *entries) {
        bool drop = false;
        if (entry.is_object() && ops && text(entry, "permission") == "operator") {
            const std::string xuid = text(entry, "xuid");
            const auto it = known.find(xuid);
            drop = (it != known.end() && lowerAscii(it->second) == lowered) || "XUID " + xuid == name;
        } else if (entry.is_object() && !ops) {
            drop = lowerAscii(text(entry, "name")) == lowered;
        }
        if (!drop) kept.push_back(std::move(entry));
    }
    // Nothing matched, so the file is left untouched.
    if (kept.size() == entries->size()) return {};
    return writeList(path, kept);
}

}  // namespace bv
