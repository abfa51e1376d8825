/*
 * Maps a fixed word from the page to a path under a server's folder or the manager's data folder,
 * and opens it on the desktop. serverPlace and managerPlace only look the word up in the constant
 * tables or compare it with a few literals, and fall back to the base folder. openPlace creates
 * the folder first when createFirst is set, then passes the path's text to shellOpen.
 */
#include "shell/open_places.h"

#include <algorithm>
#include <array>

#include "core/paths.h"
#include "shell/shell_open.h"

namespace bv {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 8> kServerFolders = {
    "logs", "mods", "world", "config", "worlds", "plugins", "behavior_packs", "resource_packs",
};
constexpr std::array<std::string_view, 4> kManagerFolders = {"tools", "runtime", "servers", "backups"};

// Returns the table's own string_view, so only constant text ever gets joined to a path.
template <size_t N>
std::optional<std::string_view> listed(const std::array<std::string_view, N>& names, std::string_view what) {
    const auto it = std::find(names.begin(), names.end(), what);
    if (it == names.end()) return std::nullopt;
    return *it;  // the table's own text, never the request's
}

}  // namespace

OpenTarget serverPlace(const ServerPlaces& places, std::string_view what) {
    if (auto name = listed(kServerFolders, what)) return {places.folder / toPath(*name), true};
    // Backups sit under the manager's data folder, in a folder named by the server id, not inside
    // the server folder.
    if (what == "backups") return {places.dataFolder / "backups" / toPath(places.id), true};
    if (what == "datapacks") {
        const auto folder = places.datapacks ? places.datapacks() : std::nullopt;
        // With no datapacks callback, or a nullopt from it, the server folder is opened instead.
        return {folder.value_or(places.folder), true};
    }
    // A file rather than a folder, so nothing is created for it.
    if (what == "properties") return {places.folder / "server.properties", false};
    return {places.folder, false};
}

OpenTarget managerPlace(const fs::path& dataFolder, const fs::path& programFolder, std::string_view what) {
    if (auto name = listed(kManagerFolders, what)) return {dataFolder / toPath(*name), true};
    // An empty program folder falls back to the data folder.
    if (what == "program") return {programFolder.empty() ? dataFolder : programFolder, true};
    return {dataFolder, true};
}

Status openPlace(const OpenTarget& target) {
    if (target.createFirst) {
        std::error_code ec;
        fs::create_directories(target.path, ec);  // 0755 under the usual umask
    }
    return shellOpen(pathText(target.path));
}

}  // namespace bv
