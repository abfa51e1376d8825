/*
 * Reads and edits a server's player lists (ops, whitelist, banned players, banned IPs) and turns
 * player actions into single console commands. For Java servers, playerData builds its answer by
 * splicing pre-encoded list JSON between a head and a tail object. Each list is cached and read
 * again only when its file's modification time or size changes, and changed files are read in
 * parallel. Removals are sent as console commands while the server runs and are edited straight
 * into the JSON file when it is stopped. Bedrock servers go to the hooks set through
 * setBedrockPlayers, and an unset hook answers notBuiltYet.
 */
#include "content/players.h"

#include <algorithm>
#include <array>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <system_error>

#include <fmt/format.h>

#include "core/json_file.h"
#include "core/json_text.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/text_file.h"

namespace bv {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

struct ListFile {
    const char* key;
    const char* file;
};
// Maps each API list key to its file in the server folder; this order is also the order of the
// lists in playerData's answer.
constexpr std::array<ListFile, 4> kLists{{{"ops", "ops.json"},
                                         {"whitelist", "whitelist.json"},
                                         {"banned", "banned-players.json"},
                                         {"bannedIps", "banned-ips.json"}}};

bool isPlayer(std::string_view text) {
    // Accepts 1 to 20 letters, digits, underscores, dots or asterisks, or one of the selectors @a,
    // @p, @r, @s, @e with an optional bracket containing no ']'. For example, "Steve_1" and
    // "@a[distance=..5]" pass, while "Steve Jobs" fails on the space.
    static const std::regex pattern(R"(^[A-Za-z0-9_.*]{1,20}$|^@[aprse](\[[^\]]*\])?$)");
    return std::regex_match(text.begin(), text.end(), pattern);
}

bool isItem(std::string_view text) {
    // A lowercase id with an optional namespace, then optional [..] components or {..} data. For
    // example, "minecraft:diamond_sword" passes and "Diamond" fails on the capital.
    static const std::regex pattern(R"(^[a-z0-9_.\-]+(:[a-z0-9_./\-]+)?(\[.*\]|\{.*\})?$)");
    return std::regex_match(text.begin(), text.end(), pattern);
}

// A line break would start a second console command; other control bytes
// have no place in a command either.
bool hasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Tagged BadRequest so the refusal counts as the user's input problem.
Error refused(std::string why) { return Error(std::move(why)).tag(BadRequest{}); }

std::string trimmed(std::string_view text) { return std::string(trimSpace(text)); }

Error unreadable(const fs::path& path, const Error& cause) {
    return Error(fmt::format("{}을(를) 읽지 못했습니다: {}. 파일을 고치거나 지운 뒤 다시 열어 주세요",
                             pathText(path.filename()), cause.message()))
        .causedBy(cause)
        .tag(LocalFailure{});
}

Error notAList(const fs::path& path) {
    return Error(fmt::format("{}이(가) 게임이 쓰는 목록 형식(JSON 배열)이 아닙니다. 파일을 고치거나 지운 뒤 다시 "
                             "시도해 주세요",
                             pathText(path.filename())))
        .tag(LocalFailure{});
}

// The file's array; a missing file is an empty one.
Result<nlohmann::json> readListArray(const fs::path& path) {
    std::error_code ec;
    // The non-throwing exists returns false on error, so an unreadable folder also reads as an
    // empty list.
    if (!fs::exists(path, ec)) return nlohmann::json::array();
    nlohmann::json value;
    if (auto read = readJSONFile(path, value); !read) return fail(unreadable(path, read.error()));
    if (!value.is_array()) return fail(notAList(path));
    return value;
}

std::string text(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

ojson entryJSON(const PlayerEntry& e) {
    ojson out = {{"name", e.name}, {"uuid", e.uuid}};
    // A zero level, empty reason and empty created are left out, so entries without them keep only
    // name and uuid.
    if (e.level != 0) out["level"] = e.level;
    if (!e.reason.empty()) out["reason"] = e.reason;
    if (!e.created.empty()) out["created"] = e.created;
    return out;
}

// The first integer at the start of the text, or `fallback`.
int leadingInt(std::string_view text, int fallback) {
    text = trimSpace(text);
    size_t end = 0;
    if (end < text.size() && (text[end] == '-' || text[end] == '+')) ++end;
    const size_t digits = end;
    while (end < text.size() && end - digits < 9 && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == digits) return fallback;
    return std::stoi(std::string(text.substr(0, end)));
}

Status checkRunnable(const Server& server) {
    // Actions are sent to the server's console, so they need an active server.
    if (!server.isActive()) return fail(Error("서버가 켜져 있을 때만 할 수 있습니다. 서버를 켠 뒤 다시 시도해 주세요"));
    return {};
}

}  // namespace

std::string listFileName(std::string_view list) {
    for (const auto& l : kLists)
        if (list == l.key) return l.file;
    // An unknown key gives an empty name, which callers treat as an unknown list.
    return {};
}

Result<std::vector<PlayerEntry>> readPlayerList(const fs::path& path) {
    auto array = readListArray(path);
    if (!array) return fail(array.error());
    std::vector<PlayerEntry> out;
    for (const auto& item : *array) {
        // Entries that are not objects are skipped. Missing or non-string fields read as empty
        // text, and a non-integer level reads as 0.
        if (!item.is_object()) continue;
        PlayerEntry e{text(item, "name"), text(item, "uuid"), 0, text(item, "reason"), text(item, "created")};
        if (auto level = item.find("level"); level != item.end() && level->is_number_integer())
            e.level = level->get<int>();
        out.push_back(std::move(e));
    }
    // Each name is lowered once, not once per comparison.
    std::vector<std::pair<std::string, std::size_t>> order;
    order.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) order.emplace_back(lowerAscii(out[i].name), i);
    // The stable sort keeps file order among names equal when lowered; for example, "alex" and
    // "Alex" stay in their stored order.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PlayerEntry> sorted;
    sorted.reserve(out.size());
    // Each index appears once in order, so moving out of out is safe.
    for (const auto& [lowered, i] : order) sorted.push_back(std::move(out[i]));
    return sorted;
}

Result<std::vector<BannedIP>> readBannedIps(const fs::path& path) {
    auto array = readListArray(path);
    if (!array) return fail(array.error());
    std::vector<BannedIP> out;
    for (const auto& item : *array)
        if (item.is_object()) out.push_back({text(item, "ip"), text(item, "reason")});
    return out;
}

Result<std::string> playerCommand(const PlayerAction& a) {
    // All six fields are checked, even ones the action ignores, so no control byte can reach any
    // command.
    for (const std::string* value : {&a.action, &a.player, &a.item, &a.mode, &a.reason, &a.target})
        if (hasControl(*value)) return fail(refused("줄바꿈이나 제어 문자는 넣을 수 없습니다. 한 줄로 다시 입력해 주세요"));
    // Only the reason is checked for the sequence this refusal names.
    if (a.reason.find("\xC2\xA7") != std::string::npos)
        return fail(refused("'§' 글자는 쓸 수 없습니다. 빼고 다시 입력해 주세요"));

    const std::string& act = a.action;
    const std::string player = trimmed(a.player);
    // Only the two whitelist switches and pardon-ip skip the name check. Any other action,
    // including an unknown one, must first name a valid player, so an unknown action with a bad
    // name gets the name error.
    if (act != "whitelist-on" && act != "whitelist-off" && act != "pardon-ip" && !isPlayer(player))
        return fail(refused("플레이어 이름이 올바르지 않습니다. 영문, 숫자, 밑줄로 된 이름(1~20자)을 입력해 주세요"));
    const std::string reason = trimmed(a.reason);
    const std::string target = trimmed(a.target);

    if (act == "op" || act == "deop" || act == "pardon" || act == "kill") return act + " " + player;
    // Trimming drops the trailing space when there is no reason, so "kick Steve " becomes "kick
    // Steve".
    if (act == "kick" || act == "ban") return trimmed(act + " " + player + " " + reason);
    if (act == "pardon-ip") {
        // The IP is only required to be one non-empty word, so it cannot add further arguments to
        // the command.
        if (target.empty() || target.find(' ') != std::string::npos)
            return fail(refused("IP가 올바르지 않습니다. 차단을 풀 IP 주소를 다시 확인해 주세요"));
        return "pardon-ip " + target;
    }
    if (act == "heal") return "effect give " + player + " minecraft:instant_health 1 10";
    if (act == "feed") return "effect give " + player + " minecraft:saturation 1 20";
    if (act == "msg") {
        if (reason.empty()) return fail(refused("메시지를 입력해 주세요"));
        // For msg, the reason field carries the message text.
        return "tell " + player + " " + reason;
    }
    if (act == "tp") {
        // The target passes the same check as the player, so a selector such as @p is allowed.
        if (!isPlayer(target)) return fail(refused("이동할 대상 플레이어를 골라 주세요"));
        return "tp " + player + " " + target;
    }
    if (act == "give") {
        std::string item = trimmed(a.item);
        // A bare id gets the default namespace, so "diamond" becomes "minecraft:diamond". The
        // check runs afterwards, so "Diamond" is still refused.
        if (item.find(':') == std::string::npos) item = "minecraft:" + item;
        if (!isItem(item)) return fail(refused("아이템 ID가 올바르지 않습니다 (예: diamond, minecraft:diamond_sword)"));
        // count is bounded again here, so the command stays within 1 to 6400 whoever built the
        // action.
        return fmt::format("give {} {} {}", player, item, std::clamp<long long>(a.count, 1, 6400));
    }
    if (act == "gamemode") {
        static const std::array<std::string_view, 4> modes{"survival", "creative", "adventure", "spectator"};
        // The mode is matched untrimmed and case-sensitively, so " creative" and "Creative" are
        // refused.
        if (std::find(modes.begin(), modes.end(), a.mode) == modes.end()) return fail(refused("게임모드를 선택해 주세요"));
        return "gamemode " + a.mode + " " + player;
    }
    if (act == "whitelist-on") return std::string("whitelist on");
    if (act == "whitelist-off") return std::string("whitelist off");
    if (act == "whitelist-add") return "whitelist add " + player;
    if (act == "whitelist-remove") return "whitelist remove " + player;
    return fail(refused("알 수 없는 동작입니다. 화면을 새로 고친 뒤 다시 시도해 주세요"));
}

Status removeFromListFile(const fs::path& dir, std::string_view list, std::string_view name) {
    const std::string file = listFileName(list);
    // An unknown list key is refused before any file is touched.
    if (file.empty()) return fail(refused("알 수 없는 목록입니다. 화면을 새로 고친 뒤 다시 시도해 주세요"));
    const fs::path path = dir / file;
    std::error_code ec;
    // A missing file has nothing to remove, which counts as success.
    if (!fs::exists(path, ec)) return {};
    nlohmann::json value;  // std::map keys: written back in alphabetical order
    if (auto read = readJSONFile(path, value); !read) return fail(unreadable(path, read.error()));
    // Reading skips entries that are not objects, but editing refuses the whole file, so nothing
    // is silently dropped when the file is written back.
    if (!value.is_array() || !std::all_of(value.begin(), value.end(), [](const auto& e) { return e.is_object(); }))
        return fail(notAList(path));
    const std::string lowered = lowerAscii(name);
    nlohmann::json kept = nlohmann::json::array();
    for (auto& entry : value) {
        // Names match regardless of ASCII case. The contains check keeps an entry without a name
        // from matching an empty name.
        const bool byName = lowerAscii(text(entry, "name")) == lowered && entry.contains("name");
        // IPs match exactly, so the same text can remove either a player or an IP.
        const bool byIp = entry.contains("ip") && text(entry, "ip") == name;
        if (!byName && !byIp) kept.push_back(std::move(entry));
    }
    // Nothing matched, so the file is left as it was.
    if (kept.size() == value.size()) return {};
    if (auto written = writeJSONFile(path, kept); !written)
        return fail(Error(fmt::format("{}을(를) 고쳐 쓰지 못했습니다: {}. 서버 폴더에 쓸 수 있는지 확인해 주세요", file,
                                      written.error().message()))
                        .causedBy(written.error())
                        .tag(LocalFailure{}));
    return {};
}

namespace {

// One list as it goes into the answer: its encoded entries, or why the
// file could not be read.
struct ListText {
    // The text of a JSON array, "[]" when the file could not be read.
    std::string json = "[]";
    std::optional<std::string> error;
};

ListText encodeList(const fs::path& path, bool ips) {
    ListText out;
    ojson list = ojson::array();
    if (ips) {
        auto read = readBannedIps(path);
        // A read failure still gives a valid empty list, with the message carried beside it.
        if (!read) return {"[]", read.error().message()};
        for (const auto& b : *read) {
            ojson entry = {{"ip", b.ip}};
            if (!b.reason.empty()) entry["reason"] = b.reason;
            list.push_back(std::move(entry));
        }
    } else {
        auto read = readPlayerList(path);
        if (!read) return {"[]", read.error().message()};
        for (const auto& e : *read) list.push_back(entryJSON(e));
    }
    out.json = encodeJSON(list);
    return out;
}

// The front-end asks for the lists every few seconds while they rarely
// change, and a big server's lists run to megabytes of JSON: each list is
// read again only when its file's time or size has changed.
struct CachedList {
    fs::file_time_type mtime;
    std::uintmax_t size = 0;
    std::shared_ptr<const ListText> text;
};
// Guards listCache. The cache is keyed by the list file's path text, so lists of different servers
// never share an entry.
std::mutex listCacheMu;
std::map<std::string, CachedList> listCache;

struct FileStamp {
    fs::file_time_type mtime;
    std::uintmax_t size = 0;
    bool ok = false;  // false: missing or unreadable, nothing worth keeping
};

FileStamp stampOf(const fs::path& path) {
    std::error_code ec;
    FileStamp s;
    // The size is asked for only if the time was read; any error marks the stamp not ok.
    s.mtime = fs::last_write_time(path, ec);
    if (!ec) s.size = fs::file_size(path, ec);
    s.ok = !ec;
    return s;
}

// The kept text when the file has not changed since, else null.
std::shared_ptr<const ListText> keptListText(const fs::path& path, const FileStamp& stamp) {
    std::lock_guard lock(listCacheMu);
    const auto it = listCache.find(pathText(path));
    // A stamp that is not ok never hits the cache, so a missing or unreadable file is read again
    // every time.
    if (!stamp.ok || it == listCache.end() || it->second.mtime != stamp.mtime || it->second.size != stamp.size)
        return nullptr;
    return it->second.text;
}

std::shared_ptr<const ListText> readListText(const fs::path& path, bool ips, const FileStamp& stamp) {
    // Encoding happens outside the lock, so parallel reads do not wait on each other. The stamp
    // was taken before reading, so a file changed in the meantime gets a newer stamp next time and
    // is read again.
    auto text = std::make_shared<const ListText>(encodeList(path, ips));
    std::lock_guard lock(listCacheMu);
    if (stamp.ok)
        listCache[pathText(path)] = {stamp.mtime, stamp.size, text};
    else
        listCache.erase(pathText(path));
    return text;
}

// The four lists; those whose files changed are read side by side, as
// together they can be megabytes of JSON.
std::array<std::shared_ptr<const ListText>, kLists.size()> listTexts(const fs::path& dir) {
    std::array<std::shared_ptr<const ListText>, kLists.size()> texts;
    // Futures stay invalid for lists served from the cache; the loop below waits only on reads
    // that were started.
    std::array<std::future<std::shared_ptr<const ListText>>, kLists.size()> reading;
    for (std::size_t i = 0; i < kLists.size(); ++i) {
        const fs::path path = dir / kLists[i].file;
        const FileStamp stamp = stampOf(path);
        texts[i] = keptListText(path, stamp);
        if (!texts[i])
            reading[i] = std::async(std::launch::async, readListText, path,
                                    std::string_view(kLists[i].key) == "bannedIps", stamp);
    }
    for (std::size_t i = 0; i < kLists.size(); ++i)
        if (reading[i].valid()) texts[i] = reading[i].get();
    return texts;
}

}  // namespace

namespace {

BedrockPlayers& bedrockPlayers() {
    static BedrockPlayers players;
    return players;
}

// allow-list follows the switch, so that the setting shows it after a restart.
void setAllowList(Server& server, bool on) {
    // filesMutex is held across loading and saving. A failed load leaves the setting unchanged
    // without a message.
    std::lock_guard files(server.filesMutex());
    auto props = server.loadProps();
    if (!props) return;
    props->Set("allow-list", on ? "true" : "false");
    if (auto saved = props->Save(server.propsPath()); !saved)
        server.errf("server.properties에 허용 목록 설정을 쓰지 못했습니다: {}", saved.error().message());
}

Result<std::string> runBedrockAction(Server& server, const PlayerAction& action) {
    // Without an installed hook, the action is refused as notBuiltYet.
    if (!bedrockPlayers().command) return fail(notBuiltYet());
    // The hook builds and checks the command before the running check, so bad input is reported
    // even while the server is off.
    auto command = bedrockPlayers().command(action);
    if (!command) return command;
    if (auto up = checkRunnable(server); !up) return fail(up.error());
    if (auto sent = server.Send(*command); !sent) return fail(sent.error());
    // server.properties is updated only after the command was sent.
    if (action.action == "whitelist-on" || action.action == "whitelist-off")
        setAllowList(server, action.action == "whitelist-on");
    return command;
}

Status removeBedrockPlayer(Server& server, std::string_view list, std::string_view name) {
    if (!bedrockPlayers().remove) return fail(notBuiltYet());
    if (auto removed = bedrockPlayers().remove(server, list, name); !removed) return removed;
    // A reload is sent only when the status is kRunning; otherwise the hook's removal alone is
    // reported.
    if (server.status() == status::kRunning)
        return server.Send(list == "ops" ? "permission reload" : "allowlist reload");
    return {};
}

}  // namespace

void setBedrockPlayers(BedrockPlayers players) { bedrockPlayers() = std::move(players); }

std::string playerData(Server& server) {
    // Bedrock servers without a data hook fall through to the Java lists.
    if (server.isBedrock() && bedrockPlayers().data) return bedrockPlayers().data(server);
    const fs::path dir = server.dir();
    ojson head = ojson::object();
    head["edition"] = "java";
    const auto online = server.onlinePlayers();
    const auto now = std::chrono::system_clock::now();
    ojson names = ojson::array();
    ojson since = ojson::array();
    // seconds is bounded at 0, so a join time ahead of the clock never shows as negative.
    for (const auto& [name, joined] : online) {
        names.push_back(name);
        since.push_back({{"name", name},
                         {"joinedAt", std::chrono::duration_cast<std::chrono::seconds>(joined.time_since_epoch()).count()},
                         {"seconds", std::max<long long>(
                                         0, std::chrono::duration_cast<std::chrono::seconds>(now - joined).count())}});
    }
    head["online"] = std::move(names);
    head["onlineSince"] = std::move(since);

    std::string out = encodeJSON(head);
    // Without its closing brace, the head stays an open object, and each list is appended as a
    // further member, for example ,"ops":[...].
    out.pop_back();  // the closing brace: the lists follow
    ojson errors = ojson::array();
    {
        // filesMutex is held across the reads, so they do not interleave with removeFromListFile
        // edits made under the same mutex.
        std::lock_guard files(server.filesMutex());
        const auto texts = listTexts(dir);
        for (std::size_t i = 0; i < kLists.size(); ++i) {
            out += fmt::format(",\"{}\":", kLists[i].key);
            out += texts[i]->json;
            // An unreadable list still gives "[]" and adds its message to errors.
            if (texts[i]->error) errors.push_back(*texts[i]->error);
        }
    }

    bool whitelistOn = false;
    int maxPlayers = 20;
    if (auto props = server.loadProps()) {
        whitelistOn = props->Get("white-list") == "true";
        // max-players falls back to 20 when the value is missing or does not start with a number.
        maxPlayers = leadingInt(props->Get("max-players"), 20);
    }
    ojson tail = ojson::object();
    tail["whitelistOn"] = whitelistOn;
    tail["maxPlayers"] = maxPlayers;
    tail["running"] = server.status() == status::kRunning;
    tail["errors"] = std::move(errors);
    const std::string rest = encodeJSON(tail);
    out += ',';
    // Appending from index 1 drops the tail's '{', so its members close the object that the head
    // opened.
    out.append(rest, 1);  // without its opening brace
    return out;
}

Result<std::string> runPlayerAction(Server& server, const PlayerAction& action) {
    if (server.isBedrock()) return runBedrockAction(server, action);
    // The command is built and checked before the server state, and it is returned only after it
    // was sent.
    auto command = playerCommand(action);
    if (!command) return command;
    if (auto up = checkRunnable(server); !up) return fail(up.error());
    if (auto sent = server.Send(*command); !sent) return fail(sent.error());
    return command;
}

Status removePlayer(Server& server, std::string_view list, std::string_view name) {
    if (server.isBedrock()) return removeBedrockPlayer(server, list, name);
    if (hasControl(name) || hasControl(list))
        return fail(refused("줄바꿈이나 제어 문자는 넣을 수 없습니다. 한 줄로 다시 입력해 주세요"));
    // The status is read once, so the running and active checks below see the same state.
    const std::string status = server.status();
    if (status == status::kRunning) {
        const std::string who(trimSpace(name));
        std::string command;
        if (list == "bannedIps") {
            if (who.empty() || who.find(' ') != std::string::npos)
                return fail(refused("IP가 올바르지 않습니다. 차단을 풀 IP 주소를 다시 확인해 주세요"));
            command = "pardon-ip " + who;
        } else if (listFileName(list).empty()) {
            return fail(refused("알 수 없는 목록입니다. 화면을 새로 고친 뒤 다시 시도해 주세요"));
        } else if (!isPlayer(who)) {
            return fail(refused("플레이어 이름이 올바르지 않습니다. 영문, 숫자, 밑줄로 된 이름(1~20자)을 입력해 주세요"));
        } else {
            // ops becomes deop, banned becomes pardon, and whitelist becomes whitelist remove.
            command = (list == "ops" ? "deop " : list == "banned" ? "pardon " : "whitelist remove ") + who;
        }
        // While the server runs, only the command is sent and the file is not touched.
        return server.Send(command);
    }
    // An active server that is not yet running gets neither a command nor a file edit.
    if (status::isActive(status)) return fail(Error("서버가 완전히 켜진 뒤 다시 시도해 주세요"));
    std::lock_guard files(server.filesMutex());
    // On a stopped server, the untrimmed name is matched in the file while filesMutex is held.
    return removeFromListFile(server.dir(), list, name);
}

}  // namespace bv
