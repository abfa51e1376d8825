#include "provision/install_routes.h"

#include "api/writers.h"
#include "provision/install.h"
#include "provision/spigot_tools.h"

namespace bv {

void postServerInstall(const httplib::Request&, httplib::Response& res, Server& server) {
    if (auto started = InstallInBackground(server.shared_from_this()); !started)
        return writeErr(res, started.error());
    writeJSON(res, ok());
}

void getServerUpdateCheck(const httplib::Request&, httplib::Response& res, Server& server) {
    if (server.isBedrock()) return writeErr(res, notBuiltYet());
    writeJSON(res, nlohmann::ordered_json{{"available", false}});
}

void getSpigotTools(ServerHost& host, const httplib::Request&, httplib::Response& res) {
    writeJSON(res, nlohmann::ordered_json{{"items", toJSON(spigotTools(host.base()))},
                                          {"spigotServers", hasSpigotServer(host)}});
}

void postSpigotToolsDelete(ServerHost& host, const httplib::Request&, httplib::Response& res) {
    if (auto deleted = deleteSpigotTools(host); !deleted) return writeErr(res, deleted.error());
    writeJSON(res, nlohmann::ordered_json{{"ok", true}, {"items", toJSON(spigotTools(host.base()))}});
}

}  // namespace bv
