// The HTTP side of plugins and mods: the list, switching on and off,
// deleting, and uploads of jars.
#pragma once

#include <httplib.h>

#include "server/server.h"

namespace bv {

void getAddons(const httplib::Request& req, httplib::Response& res, Server& server);
void postAddonToggle(const httplib::Request& req, httplib::Response& res, Server& server);
void postAddonDelete(const httplib::Request& req, httplib::Response& res, Server& server);
// Reads its multipart body itself, each jar straight into the add-on folder.
void uploadAddons(const httplib::Request& req, httplib::Response& res, Server& server,
                  const httplib::ContentReader& body);

}  // namespace bv
