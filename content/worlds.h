// Where a server's worlds live and how they are named: the worlds root, the
// active world, the world group (a Java world and its _nether and _the_end
// folders) and the cleaning every outside world name goes through.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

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

// The server's busy label for one long world operation (copy, import), taken
// when free and published; once held, it and the progress are cleared however
// the operation ends.
class WorldBusy {
public:
    WorldBusy(Server& server, std::string label);
    ~WorldBusy();
    WorldBusy(const WorldBusy&) = delete;
    WorldBusy& operator=(const WorldBusy&) = delete;
    bool held() const { return held_; }

private:
    Server& server_;
    bool held_;
};
inline constexpr const char* kBusyElsewhere = "다른 작업이 진행 중입니다";

// One world folder as the page shows it.
struct WorldInfo {
    std::string folder;
    std::string name;
    std::string version;
    std::int32_t dataVersion = 0;
    std::int64_t lastPlayed = 0;  // milliseconds since the Unix epoch
    std::string seed;             // decimal, empty when the world has none
    std::int64_t size = 0;
    bool active = false;
    bool hasIcon = false;
    std::vector<std::string> extra;  // dimension folders listed under this world
    bool missing = false;            // the active world's folder is not there yet
    std::string levelError;          // why a Bedrock level.dat could not be read
};
nlohmann::ordered_json toJson(const WorldInfo& world);

// Folder name, level data and icon of one world folder; Size is left 0. The
// level data is decoded once per change of level.dat (and levelname.txt for
// Bedrock) and kept, so a list shown again costs a stat per world.
WorldInfo worldInfoFromDir(const std::filesystem::path& folder, bool bedrock);

// icon.png, else world_icon.jpeg, when the folder has one.
std::optional<std::filesystem::path> worldIcon(const std::filesystem::path& folder);

// Copies a folder tree (lexical order, session.lock left out), giving each
// file its source's modification time. `copied` hears the bytes copied so far
// after each file.
Status copyDir(const std::filesystem::path& from, const std::filesystem::path& to,
               const std::function<void(std::int64_t copied)>& copied = {});

// The worlds with the active one first, then by last played, newest first;
// and the active world's name.
std::pair<std::vector<WorldInfo>, std::string> listWorlds(const Server& server);

// The server.properties keys set (others and comments kept); a file that
// cannot be read starts empty.
Status setLevel(const Server& server, const std::vector<std::pair<std::string, std::string>>& keys);

// Points level-name (and level-seed, level-type) at a world the server
// generates when it next starts; returns the cleaned name.
Result<std::string> createWorld(Server& server, std::string_view name, std::string_view seed, std::string_view type);
Status activateWorld(Server& server, std::string_view folder);
Status renameWorld(Server& server, std::string_view folder, std::string_view newName);
// Copies the world group under `newName`, or "<folder>_복사본" made free
// when empty; holds the busy label and reports progress. Returns the new folder.
Result<std::string> copyWorld(Server& server, std::string_view folder, std::string_view newName);
Status deleteWorld(Server& server, std::string_view folder);

}  // namespace bv
