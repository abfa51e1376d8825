// The HTTP side of the server icon: serve, replace from an upload, delete.
#pragma once

#include <httplib.h>

#include "server/server.h"

namespace bv {

void getServerIcon(const httplib::Request& req, httplib::Response& res, Server& server);
// Reads its own multipart body; every file part replaces the icon in turn.
void postServerIcon(const httplib::Request& req, httplib::Response& res, Server& server,
                    const httplib::ContentReader& body);
void deleteServerIconRoute(const httplib::Request& req, httplib::Response& res, Server& server);

}  // namespace bv
