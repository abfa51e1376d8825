// What creating and importing a server needs of the registry: a folder for
// the newcomer and its registration.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "server/server.h"
#include "server/server_host.h"

namespace bv {

class ServerRegistrar {
public:
    virtual ~ServerRegistrar() = default;
    // (absolute path, path relative to the data folder) for a new server.
    virtual std::pair<std::filesystem::path, std::string> newServerDir(const std::string& name,
                                                                       const std::string& id) const = 0;
    // A failed save is reported by the registry itself: the server exists either way.
    virtual std::shared_ptr<Server> addServer(ServerConfig config) = 0;
};

}  // namespace bv
