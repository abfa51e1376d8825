/*
 * Manages a Java server's data packs in the active world, where the datapacks folder holds enabled
 * packs and datapacks-disabled holds switched-off ones. Listing reads both folders and merges
 * titles and icons from the addon index. Toggling moves an entry between the folders, and deleting
 * removes it from both and from the index. An upload streams into a part file in the enabled
 * folder. finish then checks that it is a data pack zip. A zip with pack.mcmeta at its root is
 * kept as a zip; otherwise the folder holding pack.mcmeta is unpacked into a folder of its own.
 */
#include "content/datapacks.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>

#include <fmt/format.h>

#include "content/addon_index.h"
#include "content/jar_metadata.h"
#include "content/world_import.h"
#include "content/worlds.h"
#include "core/archive.h"  // dirSize
#include "core/paths.h"
#include "core/safe_file_name.h"
#include "core/text.h"
#include "core/text_file.h"
#include "platform/platform.h"

namespace bv {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kMeta = "pack.mcmeta";
// 4 << 30 bytes is 4 GiB, the limit that extractFile's message names.
constexpr std::int64_t kMaxExtractedFile = std::int64_t{4} << 30;

// The test ignores case, so "Pack.ZIP" counts.
bool isZipName(std::string_view name) { return lowerAscii(name).ends_with(".zip"); }

std::int64_t epochSeconds(fs::file_time_type t) {
    // The file time is converted to system_clock first, so the count is in seconds since the Unix
    // epoch.
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(t).time_since_epoch())
        .count();
}

Error fileOpFailed(std::string_view what, const fs::path& path, const std::error_code& ec) {
    return Error(fmt::format("{}을(를) {} ({}). 목록을 새로 고친 뒤 다시 시도하세요", pathText(path.filename()), what,
                             ec.message()))
        .tag(DatapackFileBusy{});
}

// Removes whatever is at the path, folder or file; a missing one is fine.
Status removeEntry(const fs::path& path) {
    std::error_code ec;
    platform::removeAll(path, ec);
    if (ec) return fail(fileOpFailed("지우지 못했습니다", path, ec));
    return {};
}

Status makeFolder(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(uploadWriteFailed(dir, ec.message()));
    return {};
}

// Entry names with "/" separators, in archive order.
std::vector<std::string> entryNames(zip_t* zip) {
    std::vector<std::string> names;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0);
        // A null name becomes "" rather than being dropped, so the position of each name stays
        // equal to its archive index; extractZipRoot passes that position to extractFile.
        std::string name = raw ? raw : "";
        // Backslashes become "/" so that zips made with Windows separators still match the prefix
        // and the "data/" and "assets/" tests.
        std::ranges::replace(name, '\\', '/');
        names.push_back(std::move(name));
    }
    return names;
}

// A folder counts only when it holds pack.mcmeta, and a file only when it ends in .zip; everything
// else is skipped. A missing folder, or one that fails to iterate, adds nothing. The index is
// keyed by file name, so a pack picks up its title and icon whichever folder it is in.
void appendDatapacks(const fs::path& dir, bool enabled, const AddonIndex& index, std::vector<PackFile>& out) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code statEc;
        const std::string file = pathText(it->path().filename());
        PackFile p;
        p.file = file;
        p.enabled = enabled;
        if (it->is_directory(statEc)) {
            if (!fs::exists(it->path() / kMeta, statEc)) continue;
            p.folder = true;
            p.size = dirSize(it->path());
            p.name = file;
        } else if (it->is_regular_file(statEc) && isZipName(file)) {
            p.size = static_cast<std::int64_t>(it->file_size(statEc));
            // The name drops only the last extension: "my.pack.zip" becomes "my.pack".
            p.name = file.substr(0, file.rfind('.'));
        } else {
            continue;
        }
        p.modified = epochSeconds(it->last_write_time(statEc));
        p.description = packMeta(it->path(), p.folder).first;
        if (auto entry = index.find(file); entry != index.end()) {
            p.projectId = entry->second.projectId;
            p.icon = entry->second.icon;
            if (!entry->second.title.empty()) p.name = entry->second.title;
        }
        out.push_back(std::move(p));
    }
}

// The checked entry name and both folders.
Result<std::pair<DatapackDirs, std::string>> datapackTarget(const Server& server, std::string_view file) {
    auto dirs = datapackDirs(server);
    if (!dirs) return fail(dirs.error());
    // Checked after the folders, so a Bedrock server or a missing world is reported before a bad
    // name.
    auto name = safeFileName(file);
    if (!name) return fail(name.error());
    return std::pair{*dirs, *name};
}

// Unpacks one zip entry to a new file, at most kMaxExtractedFile bytes.
Status extractFile(zip_t* zip, zip_uint64_t index, const fs::path& dest) {
    std::error_code ec;
    fs::create_directories(dest.parent_path(), ec);
    if (ec) return fail(uploadWriteFailed(dest, ec.message()));
    // Fails when the entry cannot be opened in the archive.
    ZipFilePtr in(zip_fopen_index(zip, index, 0));
    if (!in) return fail(Error(fmt::format("{}: zip 안의 파일을 읽지 못했습니다. zip을 다시 만들어 넣어 주세요",
                                           pathText(dest.filename()))));
    std::ofstream out(dest, std::ios::binary | std::ios::trunc);
    if (!out) return fail(uploadWriteFailed(dest, "열 수 없음"));
    char buffer[65536];
    std::int64_t total = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(in.get(), buffer, sizeof buffer);
        if (got < 0)
            return fail(Error(fmt::format("{}: zip 안의 파일이 손상되어 풀지 못했습니다. zip을 다시 만들어 넣어 주세요",
                                          pathText(dest.filename()))));
        if (got == 0) break;
        total += got;
        // Bytes are counted as they are read rather than trusting the size the zip records. A file
        // that grows past the limit stops here with its partial output left on disk; finish
        // removes the whole target folder when extraction fails.
        if (total > kMaxExtractedFile)
            return fail(Error(fmt::format("{}: zip 안의 파일이 4GiB보다 커서 풀 수 없습니다", pathText(dest.filename()))));
        if (!out.write(buffer, static_cast<std::streamsize>(got))) return fail(uploadWriteFailed(dest, "쓰기 실패"));
    }
    out.close();
    // close is checked separately because a failed final flush only shows up there.
    if (out.fail()) return fail(uploadWriteFailed(dest, "쓰기 실패"));
    return {};
}

}  // namespace

nlohmann::ordered_json toJson(const PackFile& p) {
    nlohmann::ordered_json o = {{"file", p.file},       {"name", p.name},     {"description", p.description},
                                {"enabled", p.enabled}, {"folder", p.folder}, {"size", p.size},
                                {"modified", p.modified}};
    // projectId and icon appear in the JSON only when they are set.
    if (!p.projectId.empty()) o["projectId"] = p.projectId;
    if (!p.icon.empty()) o["icon"] = p.icon;
    return o;
}

Result<DatapackDirs> datapackDirs(const Server& server) {
    // Bedrock servers are refused as a bad request before any path is worked out. Both folders
    // belong to the world named by the server's level name.
    if (server.isBedrock()) return fail(Error("베드락 서버는 데이터팩 대신 애드온을 씁니다").tag(BadRequest{}));
    auto world = worldPath(server, levelName(server));
    if (!world) return fail(world.error());
    return DatapackDirs{*world / "datapacks", *world / "datapacks-disabled"};
}

Result<std::vector<PackFile>> listDatapacks(const Server& server) {
    auto dirs = datapackDirs(server);
    if (!dirs) return fail(dirs.error());
    AddonIndex index;
    {
        // The lock is held only while the index loads; the listing then works on the copy.
        std::lock_guard lock(addonIndexMutex());
        index = loadIndex(server);
    }
    std::vector<PackFile> list;
    appendDatapacks(dirs->enabled, true, index, list);
    appendDatapacks(dirs->disabled, false, index, list);
    // Sorts by lower-cased name. The sort is stable, so among equal names enabled packs come
    // before disabled ones.
    std::ranges::stable_sort(list, {}, [](const PackFile& p) { return lowerAscii(p.name); });
    return list;
}

Status toggleDatapack(const Server& server, std::string_view file, bool enabled) {
    auto target = datapackTarget(server, file);
    if (!target) return fail(target.error());
    const auto& [dirs, name] = *target;
    const fs::path& fromDir = enabled ? dirs.disabled : dirs.enabled;
    const fs::path& toDir = enabled ? dirs.enabled : dirs.disabled;
    const fs::path from = fromDir / toPath(name);
    const fs::path to = toDir / toPath(name);
    std::error_code ec;
    // A missing source counts as success, so asking for the state a pack is already in does
    // nothing. symlink_status makes a dangling link count as present.
    if (!fs::exists(fs::symlink_status(from, ec))) return {};
    if (auto made = makeFolder(toDir); !made) return made;
    // Whatever already has the name at the destination is removed first, so the rename never lands
    // on an existing entry.
    if (auto removed = removeEntry(to); !removed) return removed;
    fs::rename(from, to, ec);
    if (ec) return fail(fileOpFailed("옮기지 못했습니다", from, ec));
    return {};
}

Status deleteDatapack(const Server& server, std::string_view file) {
    auto target = datapackTarget(server, file);
    if (!target) return fail(target.error());
    const auto& [dirs, name] = *target;
    // A pack is removed from both folders. A failure returns before the index update, so its index
    // entry stays.
    for (const fs::path& dir : {dirs.enabled, dirs.disabled})
        if (auto removed = removeEntry(dir / toPath(name)); !removed) return removed;
    return updateIndex(server, [&name](AddonIndex& index) { index.erase(name); });
}

Result<DatapackUpload> DatapackUpload::begin(const Server& server, std::string_view uploadName) {
    auto target = datapackTarget(server, uploadName);
    if (!target) return fail(target.error());
    auto& [dirs, name] = *target;
    // The name passes the safety check and must end in .zip before any byte is written.
    if (!isZipName(name)) return fail(fmt::format("{}: 데이터팩은 .zip 파일로 넣어 주세요", name));
    auto part = PartFile::open(dirs.enabled, name, kMaxDatapackUpload,
                               fmt::format("{}: 2GiB보다 큰 파일은 넣을 수 없습니다", name));
    if (!part) return fail(part.error());
    return DatapackUpload(std::move(*part), dirs.disabled);
}

Result<std::string> DatapackUpload::finish() {
    // The part file is closed before the zip is opened, so the archive sees every byte that was
    // written.
    if (auto closed = part_.close(); !closed) return fail(closed.error());
    const std::string& name = part_.name();
    const fs::path& enabled = part_.dir();
    int err = 0;
    ZipPtr zip(zip_open(pathText(part_.path()).c_str(), ZIP_RDONLY, &err));
    if (!zip) return fail(fmt::format("{}: 올바른 zip 파일이 아닙니다", name));
    const PackZipKind kind = packZipKind(zip.get());
    if (!kind.hasMeta)
        return fail(fmt::format("{}: 안에 pack.mcmeta가 없어 데이터팩이 아닙니다. 압축을 한 번 풀어 그 안의 데이터팩 zip을 넣어 주세요",
                                name));
    // A zip with assets/ but no data/ is refused as a resource pack. One with both, or with
    // neither, is accepted.
    if (kind.hasAssets && !kind.hasData)
        return fail(fmt::format("{}: 데이터팩이 아니라 리소스팩입니다. 리소스팩 쪽에서 적용해 주세요", name));

    // The upload's name is kept when pack.mcmeta is at the root. Otherwise the innermost folder
    // holding it gives the name: prefix "outer/MyPack/" gives "MyPack". If that name fails the
    // safety check, the upload name without ".zip" is used.
    std::string entry = name;
    if (!kind.prefix.empty()) {
        const std::string_view folder = std::string_view(kind.prefix).substr(0, kind.prefix.size() - 1);
        auto safe = safeFileName(folder.substr(folder.rfind('/') + 1));
        entry = safe ? *safe : name.substr(0, name.size() - 4);
    }
    // Any entry with the same name is cleared from both folders so the new pack never sits enabled
    // and disabled at once.
    for (const fs::path& dir : {enabled, disabled_})
        if (auto removed = removeEntry(dir / toPath(entry)); !removed) return fail(removed.error());
    if (kind.prefix.empty()) {
        // The archive handle on the part file is closed before the file is moved.
        zip.reset();
        if (auto moved = part_.moveTo(enabled / toPath(entry)); !moved) return fail(moved.error());
        return entry;
    }
    // When extraction fails, the partly filled folder is removed so no half pack is left enabled.
    if (auto done = extractZipRoot(zip.get(), kind.prefix, enabled / toPath(entry)); !done) {
        std::error_code ignored;
        platform::removeAll(enabled / toPath(entry), ignored);
        return fail(done.error());
    }
    return entry;
}

std::pair<std::string, bool> packMeta(const fs::path& path, bool folder) {
    std::string bytes;
    // For a folder, a missing pack.mcmeta gives ("", false). For a zip, only the entry named
    // exactly "pack.mcmeta" at its root is read.
    if (folder) {
        auto text = readWholeFile(path / kMeta);
        if (!text) return {"", false};
        bytes = std::move(*text);
    } else {
        int err = 0;
        ZipPtr zip(zip_open(pathText(path).c_str(), ZIP_RDONLY, &err));
        if (!zip) return {"", false};
        bytes = readZipEntry(zip.get(), "pack.mcmeta");
    }
    return parsePackMeta(bytes);
}

std::pair<std::string, bool> parsePackMeta(std::string_view bytes) {
    // Parsing does not throw. Input that is not a JSON object gives ("", false). An object without
    // pack.description gives ("", true), since the file parsed.
    const json doc = json::parse(bytes, nullptr, false);
    if (!doc.is_object()) return {"", false};
    auto pack = doc.find("pack");
    if (pack == doc.end() || !pack->is_object()) return {"", true};
    auto description = pack->find("description");
    if (description == pack->end()) return {"", true};
    return {stripFormatting(componentText(*description)), true};
}

// Strings are taken as they are, arrays are joined, and objects give their text, or failing that
// the bare translate key, followed by their extra. Example:
// {"text":"A","extra":[{"text":"B"},"C"]} gives "ABC". Numbers and other types give "".
std::string componentText(const json& c) {
    if (c.is_string()) return c.get<std::string>();
    if (c.is_array()) {
        std::string out;
        for (const auto& part : c) out += componentText(part);
        return out;
    }
    if (!c.is_object()) return {};
    std::string out;
    if (auto text = c.find("text"); text != c.end() && text->is_string()) out = text->get<std::string>();
    else if (auto key = c.find("translate"); key != c.end() && key->is_string()) out = key->get<std::string>();
    if (auto extra = c.find("extra"); extra != c.end()) out += componentText(*extra);
    return out;
}

// The shallowest pack.mcmeta sets the prefix, and the first one in archive order wins at equal
// depth. Example: entries "x/y/pack.mcmeta" and "x/pack.mcmeta" give prefix "x/". Entries under
// __MACOSX are ignored. With no pack.mcmeta the prefix stays "", so data/ and assets/ are looked
// for at the root.
PackZipKind packZipKind(zip_t* zip) {
    PackZipKind kind;
    const auto names = entryNames(zip);
    std::ptrdiff_t bestDepth = -1;
    for (const auto& name : names) {
        if (name.find("__MACOSX") != std::string::npos) continue;
        const std::size_t slash = name.rfind('/');
        const std::string_view last = slash == std::string::npos ? std::string_view(name) : std::string_view(name).substr(slash + 1);
        if (last != kMeta) continue;
        const std::ptrdiff_t depth = std::ranges::count(name, '/');
        if (bestDepth >= 0 && depth >= bestDepth) continue;
        bestDepth = depth;
        kind.prefix = name.substr(0, name.size() - kMeta.size());
    }
    kind.hasMeta = bestDepth >= 0;
    for (const auto& name : names) {
        if (!name.starts_with(kind.prefix)) continue;
        const std::string_view rest = std::string_view(name).substr(kind.prefix.size());
        kind.hasData = kind.hasData || rest.starts_with("data/");
        kind.hasAssets = kind.hasAssets || rest.starts_with("assets/");
    }
    return kind;
}

Status extractZipRoot(zip_t* zip, std::string_view prefix, const fs::path& target) {
    // Entries outside the prefix, under __MACOSX, rejected by cleanRelPath or landing outside the
    // target are skipped without error. Entries ending in "/" only create folders.
    const auto names = entryNames(zip);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        if (!name.starts_with(prefix) || name.find("__MACOSX") != std::string::npos) continue;
        auto rest = cleanRelPath(std::string_view(name).substr(prefix.size()));
        if (!rest) continue;
        const fs::path dest = target / toPath(*rest);
        if (!isInside(target, dest)) continue;
        if (name.ends_with('/')) {
            if (auto made = makeFolder(dest); !made) return made;
            continue;
        }
        if (auto done = extractFile(zip, i, dest); !done) return done;
    }
    return {};
}

}  // namespace bv
