// Where Spigot is built, and the one lock that lets a single build run in
// the whole program. BuildTools refuses paths with blanks, brackets or
// non-ASCII letters, so the build may have to run outside the data folder.
#pragma once

#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace bv {

namespace fs = std::filesystem;

// Held for a whole Spigot build, and by the deletion of build leftovers.
std::mutex& spigotBuildMutex();

// <base>/cache/buildtools: the build folder when the data folder's path is fine.
fs::path defaultBuildToolsDir(const fs::path& base);
// The default folder, then NorvaleBrightvane/buildtools below the user's cache
// folder (platform::userCacheFolder) and below each folder every user may
// write to (BV_SHARED_TEMP_DIR, else platform::sharedWritableFolders); all
// absolute. A shared one is left out when a level of it that exists is a
// link, someone else's, or writable by others.
std::vector<fs::path> buildToolsCandidates(const fs::path& base);
// False for a synced folder (OneDrive, Dropbox) and for any character other
// than ASCII letters, digits, - . / \ _ and a drive colon at the second place.
bool buildToolsPathOK(std::string_view path);
// The first candidate that passes buildToolsPathOK and can be created and
// written to; below the shared temporary folder, only when its levels are
// (or are made) folders of ours that nobody else may write to.
Result<fs::path> buildToolsDir(const fs::path& base);

}  // namespace bv
