/*
 * HTTP handlers for installing a server, checking and applying Bedrock updates, and listing or
 * deleting the host's Spigot build tools. Each handler answers with the first error or with an ok
 * or JSON result. The install endpoints answer once the installation is claimed, not when it
 * finishes.
 */
#include "provision/install_routes.h"

#include "api/writers.h"
#include "provision/bedrock_hook.h"
#include "provision/install.h"
#include "provision/spigot_tools.h"

namespace bv {

void postServerInstall(const httplib::Request&, httplib::Response& res, Server& server) {
    if (auto started = InstallInBackground(server.shared_from_this()); !started)
        return writeErr(res, started.error());
    writeJSON(res, ok());
}

void getServerUpdateCheck(const httplib::Request&, httplib::Response& res, Server& server) {
    // Non-Bedrock servers always answer that no update is available. A failed check also answers
    // false, with the error text, rather than an error response.
    if (!server.isBedrock()) return writeJSON(res, nlohmann::ordered_json{{"available", false}});
    auto check = checkBedrockUpdate(server);
    if (!check) return writeJSON(res, nlohmann::ordered_json{{"available", false}, {"error", check.error().message()}});
    writeJSON(res, nlohmann::ordered_json{
                       {"available", check->available}, {"latest", check->latest}, {"current", server.config().mcVersion}});
}

void postServerUpdate(const httplib::Request&, httplib::Response& res, Server& server) {
    if (!server.isBedrock()) return writeErr(res, Error("이 서버는 실행 설정 탭에서 버전을 바꿀 수 있습니다"));
    // The update refuses while the server is active. It then stores the latest version and saves
    // before claiming the install, so a refused install leaves the new version saved.
    if (server.isActive()) return writeErr(res, Error("서버를 먼저 꺼 주세요"));
    auto check = checkBedrockUpdate(server);
    if (!check) return writeErr(res, check.error());
    server.updateConfig([&](ServerConfig& c) { c.mcVersion = check->latest; });
    if (auto saved = server.host().Save(); !saved) return writeErr(res, saved.error());
    if (auto started = InstallInBackground(server.shared_from_this()); !started)
        return writeErr(res, started.error());
    writeJSON(res, ok());
}

void getSpigotTools(ServerHost& host, const httplib::Request&, httplib::Response& res) {
    writeJSON(res, nlohmann::ordered_json{{"items", toJSON(spigotTools(host.base()))},
                                          {"spigotServers", hasSpigotServer(host)}});
}

void postSpigotToolsDelete(ServerHost& host, const httplib::Request&, httplib::Response& res) {
    if (auto deleted = deleteSpigotTools(host); !deleted) return writeErr(res, deleted.error());
    // The answer carries the tool list read again after the deletion.
    writeJSON(res, nlohmann::ordered_json{{"ok", true}, {"items", toJSON(spigotTools(host.base()))}});
}

}  // namespace bv
