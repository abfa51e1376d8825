/*
 * Manages a server's world folders on disk. It turns outside names into safe folder names, finds
 * the worlds root and the active world from server.properties, and lists, creates, activates,
 * renames, copies and deletes worlds. A Java world is handled as a group with its _nether and
 * _the_end siblings, found by worldGroup, so rename, copy and delete act on every member; Bedrock
 * worlds stand alone. Listing reads each world's level data through one process-wide LevelCache,
 * which is guarded by a mutex and re-read when level.dat or levelname.txt changes. Changes to the
 * active world go through setLevel, which rewrites server.properties under the server's files
 * mutex.
 */
#include "content/worlds.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include <fmt/format.h>

#include "content/bedrock_level.h"
#include "content/level_info.h"
#include "core/archive.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/version_compare.h"
#include "platform/platform.h"

namespace bv {

namespace fs = std::filesystem;

namespace {

// Lowercase names of folders that hold server files rather than worlds; isReservedFolderName
// lowercases its input before matching, so entries must stay lowercase.
constexpr std::array kReservedFolders = {"plugins", "mods",    "config",         "libraries", "logs",    "crash-reports",
                                         "cache",   "versions", "defaultconfigs", "kubejs",    "scripts", "backups"};
// Uppercase device names; isDeviceName compares the uppercased part before the first dot, so
// "com1.txt" becomes "COM1" and matches.
constexpr std::array kDeviceNames = {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3"};
// Suffixes appended to a Java world's folder name to form its dimension folders, e.g. "world"
// gives "world_nether" and "world_the_end".
constexpr std::array kDimensionEndings = {"_nether", "_the_end"};
// Rejected anywhere in a name; this includes both path separators, so a cleaned name can never
// reach outside the worlds root.
constexpr std::string_view kForbidden = "<>:\"/\\|?*\r\n\t";
// Counted in code points, not bytes, so 60 Korean syllables (180 UTF-8 bytes) still pass.
constexpr size_t kMaxWorldNameChars = 60;

// Code points of UTF-8 text: every byte that does not continue a sequence.
size_t codePoints(std::string_view text) {
    // Continuation bytes have the pattern 10xxxxxx; "é" is 0xC3 0xA9, only 0xC3 is counted, giving
    // one.
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool isDeviceName(std::string_view name) {
    // With no dot, find returns npos and substr keeps the whole name, so both "NUL" and "nul.txt"
    // match.
    const std::string stem = upperAscii(name.substr(0, name.find('.')));
    return std::find(kDeviceNames.begin(), kDeviceNames.end(), stem) != kDeviceNames.end();
}

bool entryExists(const fs::path& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link still counts as taken; an error
    // gives an unknown status, which reads as absent.
    return fs::exists(fs::symlink_status(path, ec));
}

bool isFolder(const fs::path& path) {
    std::error_code ec;
    // Follows links; any error reads as not a folder.
    return fs::is_directory(path, ec);
}

}  // namespace

// Exact matches only: "Plugins" is reserved, "plugins2" is not.
bool isReservedFolderName(std::string_view name) {
    const std::string lower = lowerAscii(name);
    return std::find(kReservedFolders.begin(), kReservedFolders.end(), lower) != kReservedFolders.end();
}

// Each check runs on the stripped name, and an empty result fails first. "My World. ." cleans to
// "My World", and ".." strips to nothing and is rejected.
Result<std::string> cleanWorldName(std::string_view name) {
    name = trimSpace(name);
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
    if (name.empty()) return fail("월드 이름을 입력해 주세요");
    if (name.find_first_of(kForbidden) != std::string_view::npos)
        return fail("월드 이름에는 < > : \" / \\ | ? * 를 쓸 수 없습니다");
    // Tests only the part before the first dot, so "aux.backup" is refused as well.
    if (isDeviceName(name)) return fail("Windows에서 쓸 수 없는 이름입니다");
    if (isReservedFolderName(name)) return fail("서버 폴더 이름과 겹쳐서 쓸 수 없습니다");
    // The length check comes last, so a name that is both too long and forbidden reports the
    // forbidden character.
    if (codePoints(name) > kMaxWorldNameChars) return fail("월드 이름이 너무 깁니다");
    return std::string(name);
}

// Java worlds sit directly in the server folder beside the reserved folders, which is why listing
// has to skip those.
fs::path worldsRoot(const Server& server) { return server.isBedrock() ? server.dir() / "worlds" : server.dir(); }

std::string levelName(const Server& server) {
    // An empty level-name value falls back to the default, the same as a missing key.
    if (auto props = server.loadProps(); props && props->Has("level-name")) {
        std::string name = props->Get("level-name");
        if (!name.empty()) return name;
    }
    return server.isBedrock() ? "Bedrock level" : "world";
}

// Every folder coming from a request goes through cleaning here, so the path is always a direct
// child of the worlds root.
Result<fs::path> worldPath(const Server& server, std::string_view folder) {
    auto name = cleanWorldName(folder);
    if (!name) return fail(name.error());
    return worldsRoot(server) / toPath(*name);
}

// Only siblings that exist, of any entry type, are added; with "world" and "world_the_end" present
// the result is {world, world_the_end}.
std::vector<std::string> worldGroup(const Server& server, const std::string& folder) {
    std::vector<std::string> group = {folder};
    if (server.isBedrock()) return group;
    const fs::path root = worldsRoot(server);
    for (const char* ending : kDimensionEndings)
        if (entryExists(root / toPath(folder + ending))) group.push_back(folder + ending);
    return group;
}

// Unlike worldGroup, this drops the base name too when it is not a directory, so the result can be
// empty before the first start.
std::vector<std::string> worldDirs(const Server& server) {
    const fs::path root = worldsRoot(server);
    std::vector<std::string> dirs;
    for (const auto& name : worldGroup(server, levelName(server)))
        if (isFolder(root / toPath(name))) dirs.push_back(name);
    return dirs;
}

// A name counts as taken through its siblings too: with "a" and "a_2_nether" present, both "a" and
// "a_2" are taken, giving "a_3".
std::string uniqueWorldName(const Server& server, std::string_view wanted) {
    auto cleaned = cleanWorldName(wanted);
    const std::string base = cleaned ? *cleaned : "world";
    const fs::path root = worldsRoot(server);
    const auto taken = [&](const std::string& name) {
        if (entryExists(root / toPath(name))) return true;
        if (server.isBedrock()) return false;
        return std::any_of(kDimensionEndings.begin(), kDimensionEndings.end(),
                           [&](const char* ending) { return entryExists(root / toPath(name + ending)); });
    };
    std::string name = base;
    // The count starts at 2 because the bare name was the first try.
    for (int n = 2; taken(name); ++n) name = fmt::format("{}_{}", base, n);
    return name;
}

Error serverRunningError() {
    return Error("서버가 켜져 있어서 월드를 바꿀 수 없습니다. 서버를 끈 뒤 다시 시도해 주세요").tag(ServerRunning{});
}

namespace {

// The fields a level.dat (and, for Bedrock, levelname.txt) gives, cached per
// world folder until either file changes its modification time or size.
struct LevelFields {
    std::string name;
    std::string version;
    // Stays 0 for Bedrock, whose reader gives none.
    std::int32_t dataVersion = 0;
    std::int64_t lastPlayed = 0;
    std::string seed;
    // Filled only on the Bedrock path; the name read before the failure is kept alongside it.
    std::string error;
};

// A cheap change test for one file: size plus modification time. Two missing files compare equal,
// so an entry stays valid while its file stays absent.
struct FileStamp {
    bool exists = false;
    fs::file_time_type mtime{};
    std::uintmax_t size = 0;
    bool operator==(const FileStamp&) const = default;
};

// Any error returns the default stamp with exists false, so a half-filled stamp is never stored.
FileStamp stampOf(const fs::path& file) {
    std::error_code ec;
    FileStamp stamp;
    stamp.size = fs::file_size(file, ec);
    if (ec) return {};
    stamp.mtime = fs::last_write_time(file, ec);
    if (ec) return {};
    stamp.exists = true;
    return stamp;
}

std::int64_t millisSinceEpoch(fs::file_time_type time) {
    // file_clock's epoch need not be the Unix one, so the time is converted to system time before
    // counting.
    const auto sys = std::chrono::file_clock::to_sys(time);
    return std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count();
}

// A Bedrock failure comes back as an error text with the name kept. A Java read failure returns
// every field empty and no error, so the page shows an unnamed world rather than a message.
LevelFields readLevelFields(const fs::path& folder, bool bedrock) {
    LevelFields fields;
    if (bedrock) {
        BedrockLevelInfo info = readBedrockLevelInfo(folder);
        fields.name = std::move(info.levelName);
        if (info.error) {
            fields.error = info.error->message();
            return fields;
        }
        fields.version = std::move(info.version);
        fields.lastPlayed = info.lastPlayed;
        // seedPresent keeps a real seed of 0 apart from no seed.
        if (info.seedPresent) fields.seed = std::to_string(info.seed);
        return fields;
    }
    auto info = readLevelInfo(folder / "level.dat");
    if (!info) return fields;
    fields.name = std::move(info->levelName);
    fields.version = std::move(info->versionName);
    fields.dataVersion = info->dataVersion;
    fields.lastPlayed = info->lastPlayed;
    if (info->seedPresent) fields.seed = std::to_string(info->seed);
    return fields;
}

// Cache of decoded level data keyed by the folder's path text. A hit needs every stamp to match,
// so any change to either file forces a re-read that replaces the entry.
class LevelCache {
public:
    LevelFields get(const fs::path& folder, bool bedrock) {
        // For Java the name stamp is always empty, so only level.dat decides a hit.
        Key key{stampOf(folder / "level.dat"), bedrock ? stampOf(folder / "levelname.txt") : FileStamp{}, bedrock};
        const std::string where = pathText(folder);
        {
            // The lock is released during the read, so two threads may decode the same folder at
            // once; the later write wins.
            std::lock_guard lock(mu_);
            if (auto it = entries_.find(where); it != entries_.end() && it->second.first == key)
                return it->second.second;
        }
        LevelFields fields = readLevelFields(folder, bedrock);
        // Falls back to level.dat's modification time when the data has no last-played time, so
        // sorting by last played still has a value; the fallback is cached too.
        if (fields.lastPlayed == 0 && key.level.exists) fields.lastPlayed = millisSinceEpoch(key.level.mtime);
        std::lock_guard lock(mu_);
        // Folders come and go (copies, imports, deleted worlds); a cap keeps
        // the stale ones from piling up.
        if (entries_.size() >= kMaxEntries) entries_.clear();
        entries_[where] = {key, fields};
        return fields;
    }

private:
    struct Key {
        FileStamp level;
        FileStamp name;
        bool bedrock = false;
        bool operator==(const Key&) const = default;
    };
    static constexpr size_t kMaxEntries = 4096;
    std::mutex mu_;
    std::unordered_map<std::string, std::pair<Key, LevelFields>> entries_;
};

// A function-local static, built on first use with thread-safe initialisation and shared by every
// listing.
LevelCache& levelCache() {
    static LevelCache cache;
    return cache;
}

// The test for whether a folder is a world; an error counts as no level.dat.
bool hasLevelDat(const fs::path& folder) {
    std::error_code ec;
    return fs::exists(folder / "level.dat", ec);
}

// Tagged LocalFailure so callers can tell disk trouble from bad input; the message carries the
// path and the system's error text.
Error fileError(std::string_view what, const fs::path& path, const std::error_code& ec) {
    return Error(fmt::format("{} ({}: {}). 다른 프로그램이 폴더를 쓰고 있지 않은지, 디스크에 빈 공간이 있는지 확인해 주세요",
                             what, pathText(path), ec.message()))
        .tag(LocalFailure{});
}

Error worldNotFound() { return Error("월드를 찾을 수 없습니다").tag(NotFound{}); }
// Carries no tag, unlike the other errors here.
Error nameTaken() { return Error("같은 이름의 폴더가 이미 있습니다"); }

// Requires a strictly longer text, so a folder named just "_nether" is never treated as the
// sibling of an empty name.
bool endsWith(std::string_view text, std::string_view ending) {
    return text.size() > ending.size() && text.ends_with(ending);
}

// key is what the page sends; modern is the level-type value for versions from 1.19 on, legacy the
// one for earlier versions.
struct WorldType {
    const char* key;
    const char* modern;
    const char* legacy;
};
// The first row is the fallback for an unknown or empty key.
constexpr std::array kWorldTypes = {WorldType{"normal", "minecraft:normal", "default"},
                                    WorldType{"flat", "minecraft:flat", "flat"},
                                    WorldType{"large_biomes", "minecraft:large_biomes", "largeBiomes"},
                                    WorldType{"amplified", "minecraft:amplified", "amplified"}};


// Recursive. `copied` is a running byte total shared across the whole tree, so progress counts up
// across folders. Entries are read fully and sorted by name before copying, giving a fixed order;
// the first failure stops the copy and leaves what was copied so far.
Status copyTree(const fs::path& from, const fs::path& to, std::int64_t& copied,
                const std::function<void(std::int64_t)>& progress) {
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec) return fail(fileError("폴더를 만들지 못했습니다", to, ec));
    fs::permissions(to, fs::perms(0755), ec);
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    if (ec) return fail(fileError("폴더를 읽지 못했습니다", from, ec));
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& entry : entries) {
        const fs::path target = to / entry.path().filename();
        // symlink_status keeps links unfollowed, so a link to a folder is never descended into and
        // is skipped below.
        const auto type = entry.symlink_status(ec).type();
        if (type == fs::file_type::directory) {
            if (auto done = copyTree(entry.path(), target, copied, progress); !done) return done;
            continue;
        }
        // Links, devices and pipes have no place in a world; the server's own
        // lock file must not travel with it.
        if (type != fs::file_type::regular || entry.path().filename() == "session.lock") continue;
        // Overwrites, so copying into a partly filled target replaces files rather than failing.
        fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, ec);
        if (ec) return fail(fileError("파일을 복사하지 못했습니다", entry.path(), ec));
        std::error_code ignored;
        // Keeps the source's modification time, so a copy's last-played fallback from level.dat's
        // time matches the source.
        fs::last_write_time(target, fs::last_write_time(entry.path(), ignored), ignored);
        copied += static_cast<std::int64_t>(fs::file_size(target, ignored));
        if (progress) progress(copied);
    }
    return {};
}

}  // namespace

// setBusy reports whether the label was taken. Only then is the state published and later cleared,
// so a failed attempt never wipes another operation's label or progress.
WorldBusy::WorldBusy(Server& server, std::string label) : server_(server), held_(server.setBusy(std::move(label))) {
    if (held_) server_.publish();
}

WorldBusy::~WorldBusy() {
    if (!held_) return;
    server_.setBusyText("");
    server_.setProgress("", -1);
}

// missing and levelError are written only when set.
nlohmann::ordered_json toJson(const WorldInfo& w) {
    nlohmann::ordered_json j = {{"folder", w.folder},   {"name", w.name},       {"version", w.version},
                                {"dataVersion", w.dataVersion}, {"lastPlayed", w.lastPlayed}, {"seed", w.seed},
                                {"size", w.size},       {"active", w.active},   {"hasIcon", w.hasIcon},
                                {"extra", w.extra}};
    if (w.missing) j["missing"] = true;
    if (!w.levelError.empty()) j["levelError"] = w.levelError;
    return j;
}

// Checked in order, so icon.png wins when both exist.
std::optional<fs::path> worldIcon(const fs::path& folder) {
    std::error_code ec;
    for (const char* name : {"icon.png", "world_icon.jpeg"})
        if (fs::is_regular_file(folder / name, ec)) return folder / name;
    return std::nullopt;
}

// size stays 0 here; listWorlds fills it from the folder sizes.
WorldInfo worldInfoFromDir(const fs::path& folder, bool bedrock) {
    WorldInfo info;
    info.folder = pathText(folder.filename());
    LevelFields fields = levelCache().get(folder, bedrock);
    info.name = std::move(fields.name);
    info.version = std::move(fields.version);
    info.dataVersion = fields.dataVersion;
    info.lastPlayed = fields.lastPlayed;
    info.seed = std::move(fields.seed);
    info.levelError = std::move(fields.error);
    info.hasIcon = worldIcon(folder).has_value();
    return info;
}

// Starts the shared byte total at zero for each call.
Status copyDir(const fs::path& from, const fs::path& to, const std::function<void(std::int64_t)>& copied) {
    std::int64_t total = 0;
    return copyTree(from, to, total, copied);
}

// Collects folders under the root that are not reserved and hold a level.dat, then sorts them so
// `collected` can binary-search. A listing error ends the scan with what was read so far.
std::pair<std::vector<WorldInfo>, std::string> listWorlds(const Server& server) {
    const fs::path root = worldsRoot(server);
    const bool bedrock = server.isBedrock();
    const std::string active = levelName(server);
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (!it->is_directory(typeEc)) continue;
        const std::string name = pathText(it->path().filename());
        if (isReservedFolderName(name) || !hasLevelDat(it->path())) continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    const auto collected = [&](const std::string& name) {
        return std::binary_search(names.begin(), names.end(), name);
    };

    std::vector<WorldInfo> worlds;
    bool activeFound = false;
    for (const auto& name : names) {
        // A Java folder like "world_nether" is skipped only when "world" itself was collected;
        // without it, the nether folder is listed as a world of its own.
        if (!bedrock && std::any_of(kDimensionEndings.begin(), kDimensionEndings.end(), [&](std::string_view e) {
                return endsWith(name, e) && collected(name.substr(0, name.size() - e.size()));
            }))
            continue;
        WorldInfo info = worldInfoFromDir(root / toPath(name), bedrock);
        info.size = dirSize(root / toPath(name));
        if (!bedrock)
            for (const char* ending : kDimensionEndings)
                if (collected(name + ending)) {
                    info.extra.push_back(name + ending);
                    info.size += dirSize(root / toPath(name + ending));
                }
        info.active = name == active;
        activeFound = activeFound || info.active;
        worlds.push_back(std::move(info));
    }
    // When level-name points at no listed folder, for instance one not generated yet, a
    // placeholder marked missing stands in so the active world always appears.
    if (!activeFound) {
        WorldInfo missing;
        missing.folder = active;
        missing.active = missing.missing = true;
        worlds.push_back(std::move(missing));
    }
    // The active world sorts first, then newest last-played. std::sort is not stable, so worlds
    // with equal times have no set order.
    std::sort(worlds.begin(), worlds.end(), [](const WorldInfo& a, const WorldInfo& b) {
        if (a.active != b.active) return a.active;
        return a.lastPlayed > b.lastPlayed;
    });
    return {std::move(worlds), active};
}

// Holds the server's files mutex across load and save so two writers cannot interleave. Keys are
// set in the order given; a file that cannot be loaded starts an empty document with plain set for
// Bedrock.
Status setLevel(const Server& server, const std::vector<std::pair<std::string, std::string>>& keys) {
    std::lock_guard lock(server.filesMutex());
    auto props = server.loadProps();
    Properties doc;
    if (props) doc = std::move(*props);
    else doc.plain = server.isBedrock();
    for (const auto& [key, value] : keys) doc.Set(key, value);
    if (auto saved = doc.Save(server.propsPath()); !saved)
        return fail(wrap("server.properties를 저장하지 못했습니다. 서버 폴더에 쓸 수 있는지 확인해 주세요: {}",
                         saved.error())
                        .tag(LocalFailure{}));
    return {};
}

// Creates no folder; it only points the properties at the new name for the server to generate. An
// unknown type falls back to normal, and an empty configured version counts as modern. Type
// "large_biomes" with version "1.18.2" writes "largeBiomes"; Bedrock writes no level-type.
Result<std::string> createWorld(Server& server, std::string_view name, std::string_view seed, std::string_view type) {
    if (server.isActive()) return fail(serverRunningError());
    auto cleaned = cleanWorldName(name);
    if (!cleaned) return fail(cleaned.error());
    if (entryExists(worldsRoot(server) / toPath(*cleaned))) return fail(nameTaken());
    const std::string trimmedSeed(trimSpace(seed));
    if (server.isBedrock()) {
        if (auto set = setLevel(server, {{"level-name", *cleaned}, {"level-seed", trimmedSeed}}); !set)
            return fail(set.error());
        return *cleaned;
    }
    const auto found = std::find_if(kWorldTypes.begin(), kWorldTypes.end(),
                                    [&](const WorldType& t) { return t.key == type; });
    const WorldType& row = found == kWorldTypes.end() ? kWorldTypes[0] : *found;
    const std::string version = server.config().mcVersion;
    const bool legacy = !version.empty() && cmpVer(version, "1.19") < 0;
    if (auto set = setLevel(server, {{"level-name", *cleaned},
                                     {"level-seed", trimmedSeed},
                                     {"level-type", legacy ? row.legacy : row.modern}});
        !set)
        return fail(set.error());
    return *cleaned;
}

// Requires level.dat so level-name cannot be pointed at a folder that is not a world.
Status activateWorld(Server& server, std::string_view folder) {
    if (server.isActive()) return fail(serverRunningError());
    auto path = worldPath(server, folder);
    if (!path) return fail(path.error());
    if (!hasLevelDat(*path)) return fail(worldNotFound());
    return setLevel(server, {{"level-name", pathText(path->filename())}});
}

// Each member is renamed by swapping the old base for the new, so with "world" to "w2",
// "world_nether" becomes "w2_nether". Only the new base name is checked up front; any rename error
// rolls back those already done.
Status renameWorld(Server& server, std::string_view folder, std::string_view newName) {
    auto path = worldPath(server, folder);
    if (!path) return fail(path.error());
    const std::string old = pathText(path->filename());
    const bool wasActive = old == levelName(server);
    if (wasActive)
        if (auto stopped = server.requireStopped("사용 중인 월드의 이름 변경"); !stopped) return stopped;
    auto cleaned = cleanWorldName(newName);
    if (!cleaned) return fail(cleaned.error());
    const fs::path root = worldsRoot(server);
    if (entryExists(root / toPath(*cleaned))) return fail(nameTaken());
    if (!hasLevelDat(*path)) return fail(worldNotFound());
    std::vector<std::pair<fs::path, fs::path>> moved;
    // Names given back after a later failure, so the group stays whole.
    const auto undo = [&] {
        std::error_code ignored;
        // Undone in reverse order.
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) fs::rename(it->second, it->first, ignored);
    };
    for (const auto& member : worldGroup(server, old)) {
        const fs::path from = root / toPath(member);
        // substr(old.size()) leaves the dimension suffix, or nothing for the base folder.
        const fs::path to = root / toPath(*cleaned + member.substr(old.size()));
        std::error_code ec;
        fs::rename(from, to, ec);
        if (ec) {
            undo();
            return fail(fileError("월드 폴더의 이름을 바꾸지 못했습니다", from, ec));
        }
        moved.emplace_back(from, to);
    }
    // The server must find its world under the new name, or the next start
    // makes a fresh one under the old.
    if (wasActive)
        if (auto set = setLevel(server, {{"level-name", *cleaned}}); !set) {
            undo();
            return set;
        }
    return {};
}

// All checks run before the busy label is taken, so bad input never touches it. An empty newName
// becomes a free name built from the source's name.
Result<std::string> copyWorld(Server& server, std::string_view folder, std::string_view newName) {
    auto path = worldPath(server, folder);
    if (!path) return fail(path.error());
    const std::string source = pathText(path->filename());
    if (source == levelName(server))
        if (auto stopped = server.requireStopped("사용 중인 월드를 복제"); !stopped) return fail(stopped.error());
    if (!isFolder(*path)) return fail(worldNotFound());
    std::string target;
    if (const std::string_view wanted = trimSpace(newName); !wanted.empty()) {
        auto cleaned = cleanWorldName(wanted);
        if (!cleaned) return fail(cleaned.error());
        target = *cleaned;
    } else {
        target = uniqueWorldName(server, source + "_복사본");
    }
    const fs::path root = worldsRoot(server);
    if (entryExists(root / toPath(target))) return fail(nameTaken());

    WorldBusy busy(server, "월드 복제 중");
    if (!busy.held()) return fail(kBusyElsewhere);

    const std::vector<std::string> group = worldGroup(server, source);
    std::int64_t total = 0;
    for (const auto& member : group) total += dirSize(root / toPath(member));
    std::int64_t before = 0;
    for (const auto& member : group) {
        const auto report = [&](std::int64_t copied) {
            // With a total of zero, no progress is reported, avoiding a division by zero.
            if (total <= 0) return;
            // before holds the bytes of members already finished, so the fraction runs on across
            // members: a total of 300, a first member of 100, and 50 copied of the second give
            // 150/300 = 0.5.
            const std::int64_t done = before + copied;
            server.setProgress(fmt::format("월드 복제 중 {} / {}", humanSize(done), humanSize(total)),
                               static_cast<double>(done) / static_cast<double>(total));
        };
        const fs::path to = root / toPath(target + member.substr(source.size()));
        if (auto copied = copyDir(root / toPath(member), to, report); !copied) {
            std::error_code ignored;
            // On failure, the target's base folder is removed before the error is returned.
            platform::removeAll(root / toPath(target), ignored);
            return fail(copied.error());
        }
        // Adds the size measured at the copy, so the next member's progress starts from what is
        // really on disk.
        before += dirSize(to);
    }
    return target;
}

// The active world is refused whatever the server's state.
Status deleteWorld(Server& server, std::string_view folder) {
    auto path = worldPath(server, folder);
    if (!path) return fail(path.error());
    const std::string name = pathText(path->filename());
    if (name == levelName(server))
        return fail("지금 사용 중인 월드는 지울 수 없습니다. 다른 월드를 먼저 사용하도록 바꿔 주세요");
    if (!hasLevelDat(*path)) return fail(worldNotFound());
    const fs::path root = worldsRoot(server);
    // Members are deleted in group order, and the first error stops the loop, leaving the later
    // members in place.
    for (const auto& member : worldGroup(server, name)) {
        std::error_code ec;
        platform::removeAll(root / toPath(member), ec);
        if (ec) return fail(fileError("월드 폴더를 지우지 못했습니다", root / toPath(member), ec));
    }
    return {};
}

}  // namespace bv
