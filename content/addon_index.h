// Which Modrinth project each installed add-on came from: the file
// `.rovo-addons.json` in the server folder, keyed by the jar's enabled file
// name (without ".disabled"). Listings take titles and icons from it, the
// search marks installed projects with it.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "core/error.h"

namespace bv {

class Server;
namespace fs = std::filesystem;

struct AddonIndexEntry {
    std::string projectId;
    std::string versionId;
    std::string title;
    std::string icon;  // left out of the file when empty
    std::string kind;  // "plugins", "mods" or "datapacks"
};

using AddonIndex = std::map<std::string, AddonIndexEntry>;

fs::path indexPath(const Server& server);

// The index as stored; missing or unreadable counts as empty. Read it under
// `addonIndexMutex()` when it is to be written back.
AddonIndex loadIndex(const Server& server);
Status saveIndex(const Server& server, const AddonIndex& index);

// One lock for every server's index, held while one is loaded, changed and saved.
std::mutex& addonIndexMutex();

// Loads, changes and saves the index under the lock.
Status updateIndex(const Server& server, const std::function<void(AddonIndex&)>& change);

}  // namespace bv
