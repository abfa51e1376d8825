// Creating a new server (its folder, first settings, registration and the
// start of its installation) and importing an existing server folder.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/manager_config.h"
#include "provision/registrar.h"
#include "server/server.h"

namespace bv {

// What the creation dialog sends (POST /api/servers).
struct CreateRequest {
    std::string name;
    std::string type;
    std::string mcVersion;
    std::string loaderVersion;  // empty: the recommended one
    int port = 0;
    int maxRam = 0;  // MB
    bool eula = false;
    bool fabricApi = false;
    std::string motd;
    std::optional<bool> onlineMode;  // absent: the server software's default stays
    std::string importDir;
    std::string importJar;
    int javaMajor = 0;
    std::string modLoader;
    bool crossplay = false;
    bool cheats = false;
    bool hardcore = false;

    // Set only by modpack creation, never from JSON: the pack to remember, and
    // a step run on the new folder before the server is registered.
    std::optional<ModpackRef> modpack;
    std::function<Status(const std::filesystem::path&)> prepare;
};

// The request in a JSON object body. Absent or null keys keep their defaults;
// a key of the wrong JSON type fails as "잘못된 요청: ...".
Result<CreateRequest> createRequestFromJSON(const nlohmann::json& body);

// Validates, fills in defaults, writes the folder, registers the server and
// starts its installation on a thread of its own (type "custom" imports).
Result<std::shared_ptr<Server>> createServer(ServerRegistrar& registry, CreateRequest request);

// Registers the existing folder `request.importDir` in place, as installed.
Result<std::shared_ptr<Server>> importServer(ServerRegistrar& registry, ServerConfig config, const CreateRequest& request);

// What starts the installation of a newly created server; by default Install
// on a detached thread; null puts that back. Tests put a recorder here.
using InstallStarter = std::function<void(const std::shared_ptr<Server>&)>;
void setInstallStarter(InstallStarter starter);

}  // namespace bv
