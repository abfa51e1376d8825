// The HTTP side of a server's worlds: the list, the operations, icons,
// uploads of archives and folders, and the game's single-player saves.
#pragma once

#include <httplib.h>

#include "api/router.h"
#include "server/server.h"

namespace bv {

void getWorlds(const httplib::Request& req, httplib::Response& res, Server& server);
void postWorldOp(const httplib::Request& req, httplib::Response& res, const PathParams& params, Server& server);
void getWorldIcon(const httplib::Request& req, httplib::Response& res, Server& server);
// Uploads read their body themselves, straight to a file in the data
// folder's cache folder.
void uploadWorld(const httplib::Request& req, httplib::Response& res, Server& server,
                 const httplib::ContentReader& body);
void uploadWorldFolder(const httplib::Request& req, httplib::Response& res, Server& server,
                       const httplib::ContentReader& body);
void getSaves(const httplib::Request& req, httplib::Response& res);
void getSaveIcon(const httplib::Request& req, httplib::Response& res);

}  // namespace bv
