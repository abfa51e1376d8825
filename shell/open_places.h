// The places the page may ask to have opened: fixed names of a server's own
// folders and files and of the manager's folders. A request names a place by
// one of these words; no other text is ever joined to a folder, so nothing
// outside them can be reached this way.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace bv {

struct OpenTarget {
    std::filesystem::path path;
    bool createFirst = false;  // make the folder (and its parents) before opening it
};

struct ServerPlaces {
    std::filesystem::path folder;      // the server's absolute folder
    std::filesystem::path dataFolder;  // the manager's
    std::string id;
    // The active world's datapack folder; nullopt when it cannot be told.
    std::function<std::optional<std::filesystem::path>()> datapacks;
};

// "logs", "mods", "world", "config", "worlds", "plugins", "behavior_packs",
// "resource_packs", "backups", "datapacks", "properties"; anything else is
// the server folder.
OpenTarget serverPlace(const ServerPlaces& places, std::string_view what);

// "tools", "runtime", "servers", "backups", "program"; anything else is the
// data folder. Always created first.
OpenTarget managerPlace(const std::filesystem::path& dataFolder, const std::filesystem::path& programFolder,
                        std::string_view what);

// Makes the folder when asked (a failure there is left for the opening to
// report), then opens the place on the desktop.
Status openPlace(const OpenTarget& target);

}  // namespace bv
