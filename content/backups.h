// Zip backups of a server's worlds or of its whole folder, kept in the data
// folder's backups/<server id>, and restoring them. A backup of a running
// Java server pauses saving around the zip so the world in it is whole; a
// restore always backs up what it replaces first and puts the old files
// back when extraction fails.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "server/server.h"

namespace bv {

struct BackupInfo {
    std::string file;
    std::int64_t size = 0;
    std::int64_t created = 0;  // seconds since the Unix epoch
    std::string kind;          // "server" or "world"
    bool automatic = false;    // made by the schedule (auto_backup.h)
};
nlohmann::ordered_json toJSON(const BackupInfo& info);

// Waits of a backup; tests shrink them.
struct BackupTimings {
    std::chrono::milliseconds saveWait{std::chrono::minutes(2)};  // for the world-saved line
    std::chrono::milliseconds afterSave{500};
};
BackupTimings& backupTimings();

// World file name -> bytes to copy, from a server that held its saving.
using BedrockFiles = std::map<std::string, std::int64_t>;

// A running Bedrock server's saving held for the copy: the files it named
// (when it did) and whether "save resume" is owed. Set at start-up.
struct BedrockHoldResult {
    std::optional<BedrockFiles> files;
    bool held = false;
};
void setBedrockSaveHold(std::function<BedrockHoldResult(Server&)> hold);

std::filesystem::path backupFolder(const Server& server);
// YYYYMMDD-hhmmss in local time.
std::string backupStamp(std::chrono::system_clock::time_point t = std::chrono::system_clock::now());
// "<sanitised first folder>_<stamp>.zip", never starting with "_" or "server-full_".
std::string worldBackupName(const std::string& firstFolder, const std::string& stamp);

// Newest first; a missing folder is an empty list.
std::vector<BackupInfo> listBackups(const Server& server);

// Checks, takes the busy label and starts the backup on a thread of its
// own. `world` empty backs up the active world.
struct BackupRequest {
    std::string world;
    bool full = false;
    bool automatic = false;  // a scheduled world backup: named as such, and old ones pruned
};
Status Backup(Server& server, const BackupRequest& request);

// Java only: save-off, save-all flush, then waits for the saved line, the
// server's exit or the time-out. Whether saving is now paused.
bool flushForBackup(Server& server);

// The world folders' backup; the file name it wrote.
Result<std::string> writeBackup(Server& server, const std::vector<std::string>& folders,
                                const BedrockFiles* bedrock, bool automatic = false);
Result<std::string> writeServerBackup(Server& server, const BedrockFiles* bedrock);
// Writes backups/<id>/<name> through "<name>.part": the configuration bytes
// (when not empty) as ".rovo-server.json" first, then every file below each
// top-level name of `base`.
Status writeZip(Server& server, const std::string& name, const std::filesystem::path& base,
                const std::vector<std::string>& topLevel, const BedrockFiles* bedrock, const std::string& prefix,
                const std::string& configBytes);

Status deleteBackup(Server& server, const std::string& file);
// Runs on the caller's thread.
Status restoreBackup(Server& server, const std::string& file);
Status restoreServerBackup(Server& server, const std::filesystem::path& zip, const std::string& file);
// Work of other folders after a whole server came back from a backup (the
// crossplay state follows the restored plugins); start-up hands it in.
void setAfterServerRestore(std::function<void(Server&)> work);

// A plain file name of the backup folder: no separators, no "." or "..",
// ends in ".zip".
bool validBackupName(const std::string& file);
// The last element of a name the page sent, when it names a backup file;
// else "잘못된 파일".
Result<std::string> backupFileName(std::string_view file);

}  // namespace bv
