// Handlers owned by the registry: display order, deleting a server, quitting.
#pragma once

#include <httplib.h>

#include "app/app.h"

namespace bv {

// POST /api/servers/order — body {ids: [...]}; answers {ok}.
void postServersOrder(App& app, const httplib::Request& req, httplib::Response& res);
// DELETE /api/servers/{id}?files=1 — files=1 also deletes the folder and backups.
void deleteServer(App& app, const httplib::Request& req, httplib::Response& res, Server& server);
// POST /api/quit — answers {running: n}, then shuts everything down once.
void postQuit(App& app, const httplib::Request& req, httplib::Response& res);

}  // namespace bv
