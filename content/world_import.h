// Bringing worlds in from outside the server: an uploaded archive, an
// uploaded folder, or a single-player world of the game on this computer.
// Every import lands under a free name and never replaces a world.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/worlds.h"
#include "core/error.h"
#include "core/safe_file_name.h"
#include "server/server.h"

namespace bv {

// The game's single-player saves folder (empty when unknown).
std::filesystem::path savesDir();
// Every save folder holding level.dat, newest first, with Size set.
std::vector<WorldInfo> listSaves();
// The save of that plain folder name.
Result<std::filesystem::path> savePath(std::string_view name);

// Unpacks a .zip or .mcworld into a new world folder under a free name taken
// from the archive's world folder (or `fallbackName`); returns the folder.
// `scratch` is a folder for the unpacked files, removed afterwards.
Result<std::string> importWorldZip(Server& server, const std::filesystem::path& zip, std::string_view fallbackName,
                                   const std::filesystem::path& scratch);
// Moves a received folder holding a world into place under a free name.
Result<std::string> importWorldDir(Server& server, const std::filesystem::path& dir, std::string_view fallbackName);
// Copies a single-player save in; holds the busy label while it runs.
Result<std::string> importSave(Server& server, std::string_view name);

}  // namespace bv
