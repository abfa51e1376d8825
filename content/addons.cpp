/*
 * Lists, enables, disables, deletes and uploads jar add-ons in a server's kind folder. A disabled
 * add-on is the same jar with ".disabled" appended, and the index is keyed by the enabled name, so
 * lookups and deletions strip that suffix first. An upload streams into a PartFile and moves to
 * its final name only after the bytes open as a zip archive, replacing any enabled or disabled
 * copy of that name. Every entry point resolves the folder through addonDir and the name through
 * safeFileName first.
 */
#include "content/addons.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <system_error>

#include <fmt/format.h>
#include <zip.h>

#include "content/addon_index.h"
#include "content/addon_kinds.h"
#include "content/jar_metadata.h"
#include "core/paths.h"
#include "core/safe_file_name.h"
#include "core/text.h"

namespace bv {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDisabled = ".disabled";

// Strips the suffix only on an exact-case match; otherwise the name is returned unchanged.
std::string withoutSuffix(std::string_view name, std::string_view suffix) {
    return std::string(name.ends_with(suffix) ? name.substr(0, name.size() - suffix.size()) : name);
}

// The check ignores case, so "Mod.JAR" and "x.jar.Disabled" both count.
bool isAddonFile(std::string_view name) {
    const std::string lower = lowerAscii(name);
    return lower.ends_with(".jar") || lower.ends_with(".jar.disabled");
}

// Converts file_clock to the system clock, then returns whole seconds since the epoch.
std::int64_t epochSeconds(fs::file_time_type t) {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(t).time_since_epoch())
        .count();
}

// The kind's folder and the checked file name in it.
Result<std::pair<fs::path, std::string>> addonTarget(const Server& server, std::string_view kind,
                                                     std::string_view file) {
    // The kind is checked before the file name, so a bad kind is the error reported when both are
    // wrong.
    auto dir = addonDir(server, kind);
    if (!dir) return fail(dir.error());
    auto name = safeFileName(file);
    if (!name) return fail(name.error());
    return std::pair{*dir, *name};
}

}  // namespace

nlohmann::ordered_json toJson(const AddonFile& a) {
    nlohmann::ordered_json o = {{"file", a.file},       {"name", a.name}, {"version", a.version},
                                {"enabled", a.enabled}, {"size", a.size}, {"modified", a.modified}};
    if (!a.projectId.empty()) o["projectId"] = a.projectId;
    if (!a.icon.empty()) o["icon"] = a.icon;
    return o;
}

Result<std::vector<AddonFile>> listAddons(const Server& server, std::string_view kind) {
    auto dir = addonDir(server, kind);
    if (!dir) return fail(dir.error());
    AddonIndex index;
    {
        // The lock is held only while the index is read and is released before the folder is
        // scanned.
        std::lock_guard lock(addonIndexMutex());
        index = loadIndex(server);
    }
    std::vector<AddonFile> list;
    std::error_code ec;
    // An iteration error ends the loop quietly, and only the entries read so far are listed.
    for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = pathText(it->path().filename());
        std::error_code statEc;
        if (!isAddonFile(file) || !it->is_regular_file(statEc)) continue;
        AddonFile a;
        a.file = file;
        a.enabled = !lowerAscii(file).ends_with(kDisabled);
        a.size = static_cast<std::int64_t>(it->file_size(statEc));
        a.modified = epochSeconds(it->last_write_time(statEc));
        // The name comes first from the jar metadata, then the index title, then the file name
        // without ".disabled" and ".jar"; for example, "worldedit.jar.disabled" with neither
        // source gives "worldedit".
        auto [name, version] = jarMeta(it->path());
        a.name = std::move(name);
        a.version = std::move(version);
        const std::string enabledName = withoutSuffix(file, kDisabled);
        if (auto entry = index.find(enabledName); entry != index.end()) {
            a.projectId = entry->second.projectId;
            a.icon = entry->second.icon;
            if (a.name.empty()) a.name = entry->second.title;
        }
        if (a.name.empty()) a.name = withoutSuffix(enabledName, ".jar");
        list.push_back(std::move(a));
    }
    // A stable sort by lowercased name, so add-ons with equal names keep their directory order.
    std::ranges::stable_sort(list, {}, [](const AddonFile& a) { return lowerAscii(a.name); });
    return list;
}

Status toggleAddon(const Server& server, std::string_view kind, std::string_view file, bool enabled) {
    auto target = addonTarget(server, kind, file);
    if (!target) return fail(target.error());
    const auto& [dir, name] = *target;
    const std::string base = withoutSuffix(name, kDisabled);
    // For example, "a.jar" with enabled = false becomes "a.jar.disabled"; a file already in the
    // asked state returns success without touching the disk.
    const std::string to = enabled ? base : base + std::string(kDisabled);
    if (to == name) return {};
    std::error_code ec;
    fs::rename(dir / toPath(name), dir / toPath(to), ec);
    if (ec)
        return fail(Error(fmt::format("{}의 이름을 {}(으)로 바꾸지 못했습니다 ({}). 목록을 새로 고친 뒤 다시 시도하세요",
                                      name, to, ec.message()))
                        .tag(AddonFileBusy{}));
    return {};
}

Status deleteAddon(const Server& server, std::string_view kind, std::string_view file) {
    auto target = addonTarget(server, kind, file);
    if (!target) return fail(target.error());
    const auto& [dir, name] = *target;
    std::error_code ec;
    // remove returns false with no error when the file is absent, and that case is turned into
    // no_such_file_or_directory so a missing file is reported as a failure.
    if (!fs::remove(dir / toPath(name), ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    if (ec)
        return fail(Error(fmt::format("{}을(를) 지우지 못했습니다 ({}). 목록을 새로 고친 뒤 다시 시도하세요", name,
                                      ec.message()))
                        .tag(AddonFileBusy{}));
    // The index entry is removed only after the file is gone, under its key without ".disabled".
    return updateIndex(server, [key = withoutSuffix(name, kDisabled)](AddonIndex& index) { index.erase(key); });
}

Result<AddonUpload> AddonUpload::begin(const Server& server, std::string_view kind, std::string_view uploadName,
                                       std::int64_t limit) {
    auto target = addonTarget(server, kind, uploadName);
    if (!target) return fail(target.error());
    auto& [dir, name] = *target;
    // Only names ending in ".jar", in any case, are accepted, so a ".jar.disabled" name is
    // refused.
    if (!lowerAscii(name).ends_with(".jar")) return fail(fmt::format("{}: .jar 파일만 넣을 수 있습니다", name));
    auto part = PartFile::open(dir, name, limit, fmt::format("{}: 1GiB보다 큰 파일은 넣을 수 없습니다", name));
    if (!part) return fail(part.error());
    return AddonUpload(std::move(*part));
}

Result<std::string> AddonUpload::finish() {
    if (auto closed = part_.close(); !closed) return fail(closed.error());
    int err = 0;
    // The bytes are closed first, then opened read-only as a zip archive; zip_discard closes the
    // archive without writing to it.
    zip_t* zip = zip_open(pathText(part_.path()).c_str(), ZIP_RDONLY, &err);
    if (!zip) return fail(fmt::format("{}: 올바른 jar 파일이 아닙니다", part_.name()));
    zip_discard(zip);
    const fs::path final = part_.dir() / toPath(part_.name());
    std::error_code ec;
    // Both an enabled and a disabled copy of the name are removed, with errors ignored, so an
    // upload replaces a disabled jar with an enabled one.
    fs::remove(final, ec);
    fs::remove(part_.dir() / toPath(part_.name() + std::string(kDisabled)), ec);
    if (auto moved = part_.moveTo(final); !moved) return fail(moved.error());
    return part_.name();
}

Result<std::string> saveUpload(const Server& server, std::string_view kind, std::string_view uploadName,
                               std::istream& data) {
    auto up = AddonUpload::begin(server, kind, uploadName);
    if (!up) return fail(up.error());
    char buffer[65536];
    // Reads in 64 KiB chunks, and the final short read still writes its gcount bytes; for example,
    // 150,000 bytes go in as 65,536, 65,536 and 18,928.
    while (data.read(buffer, sizeof buffer) || data.gcount() > 0) {
        if (auto wrote = up->write(buffer, static_cast<std::size_t>(data.gcount())); !wrote) return fail(wrote.error());
    }
    return up->finish();
}

}  // namespace bv
