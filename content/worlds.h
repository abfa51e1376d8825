// Where a server's worlds live and how they are named: the worlds root, the
// active world, the world group (a Java world and its _nether and _the_end
// folders) and the cleaning every outside world name goes through.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "server/server.h"

namespace bv {

// Folder names below a server that are never worlds, compared ignoring case.
bool isReservedFolderName(std::string_view name);

// The name trimmed (then trailing dots and spaces dropped), or why it cannot
// name a world folder: empty, a character Windows forbids, a device name, a
// reserved folder name, or more than 60 characters.
Result<std::string> cleanWorldName(std::string_view name);

// The server folder for Java, its "worlds" subfolder for Bedrock.
std::filesystem::path worldsRoot(const Server& server);

// level-name from server.properties when set, else "world" (Java) or
// "Bedrock level" (Bedrock).
std::string levelName(const Server& server);

// The cleaned folder name joined to the worlds root.
Result<std::filesystem::path> worldPath(const Server& server, std::string_view folder);

// The folder names of a world's group that exist, the folder itself first
// (whether it exists or not): for Java its _nether and _the_end siblings
// follow; for Bedrock the folder is alone.
std::vector<std::string> worldGroup(const Server& server, const std::string& folder);

// The active world's group as far as it exists as folders, in group order.
std::vector<std::string> worldDirs(const Server& server);

// The name itself, or with _2, _3, ... appended: the first that no entry of
// the worlds root uses (nor, for Java, as its _nether or _the_end sibling).
// A name that does not clean starts from "world".
std::string uniqueWorldName(const Server& server, std::string_view wanted);

// Activating or creating a world while the server is active; marked
// ServerRunning so the page offers to stop the server.
Error serverRunningError();

}  // namespace bv
