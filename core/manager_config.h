// The records of manager.json: one ServerConfig per server and the root
// ManagerConfig. Writing follows a fixed key order and leaves out empty
// optional keys; reading ignores unknown keys and takes any order.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace bv {

using ojson = nlohmann::ordered_json;

struct ModpackRef {
    std::string projectId;
    std::string versionId;
    std::string title;
    std::string version;
    std::string icon;
    bool applied = false;

    bool empty() const {
        return projectId.empty() && versionId.empty() && title.empty() && version.empty() && icon.empty() && !applied;
    }
};

struct ServerConfig {
    std::string id;
    std::string name;
    std::string type;
    std::string mcVersion;
    std::string loaderVersion;
    std::string dir;
    std::vector<std::string> launch;
    int javaMajor = 0;
    std::string javaPath;
    int minRam = 0;
    int maxRam = 0;
    std::string jvmArgs;
    bool kestrelFlags = false;
    bool autoRestart = false;
    bool autoStart = false;
    bool installed = false;
    bool eula = false;
    bool fabricApi = false;
    std::string modLoader;
    std::string tunnelAddress;
    int port = 0;
    std::string createdAt;  // RFC 3339 with fractional seconds and zone offset
    bool crossplay = false;
    std::string tunnelBedrock;
    std::optional<ModpackRef> modpack;
    int autoBackupHours = 0;  // 0: no automatic backups
    int autoBackupKeep = 0;   // automatic backups kept; 0 keeps them all
    // The server's schedules as the scheduler writes them (an array; null
    // when there are none). Kept as JSON here: reading and checking them
    // belongs to the automation code.
    ojson schedules;
    int idleStopMinutes = 0;  // 0: a server without players keeps running
};

struct ManagerConfig {
    std::vector<ServerConfig> servers;
    std::vector<std::string> order;
    bool defaultPortDone = false;
    bool whitelistFixed = false;
    // The program's notification settings as stored; null when the file
    // has none. Read and written by the notifier's own code.
    nlohmann::json notifications;
};

ojson toJSON(const ServerConfig& config);
ojson toJSON(const ManagerConfig& config);

// Lenient readers: a value of the wrong JSON type is skipped (the field keeps
// its default) rather than failing the whole file.
ServerConfig serverConfigFromJSON(const nlohmann::json& doc);
ManagerConfig managerConfigFromJSON(const nlohmann::json& doc);

}  // namespace bv
