// Actions on a server's process and console commands.
#pragma once

#include <httplib.h>

#include "api/router.h"
#include "server/server.h"

namespace bv {

// POST /api/servers/{id}/action/{action} — start, stop, restart, kill
// (install and update are the installation's own routes).
void postServerAction(const httplib::Request& req, httplib::Response& res, const PathParams& params, Server& server);
// POST /api/servers/{id}/command — body {command}.
void postServerCommand(const httplib::Request& req, httplib::Response& res, Server& server);

}  // namespace bv
