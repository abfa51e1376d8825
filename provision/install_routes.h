// HTTP handlers of installation: (re)installing a server, the update check
// and the Spigot build leftovers of the Java dialog.
#pragma once

#include <httplib.h>

#include "server/server.h"
#include "server/server_host.h"

namespace bv {

// POST /api/servers/{id}/action/install — answers at once; the installation
// runs in the background.
void postServerInstall(const httplib::Request& req, httplib::Response& res, Server& server);
// GET /api/servers/{id}/update-check — {available: false} for Java servers;
// Bedrock: {available, latest, current}, or {available: false, error} when
// the latest version cannot be looked up.
void getServerUpdateCheck(const httplib::Request& req, httplib::Response& res, Server& server);
// POST /api/servers/{id}/action/update — Bedrock only, stopped: takes the
// latest version as the server's and reinstalls in the background.
void postServerUpdate(const httplib::Request& req, httplib::Response& res, Server& server);
// GET /api/spigot-tools — {items: [SpigotTool...], spigotServers: bool}.
void getSpigotTools(ServerHost& host, const httplib::Request& req, httplib::Response& res);
// POST /api/spigot-tools/delete — {ok: true, items: [SpigotTool...]}; 400
// with the reason when a build runs, a server uses a JDK or files stay.
void postSpigotToolsDelete(ServerHost& host, const httplib::Request& req, httplib::Response& res);

}  // namespace bv
