// The HTTP side of datapacks and the server resource pack.
#pragma once

#include <httplib.h>

#include "server/server.h"

namespace bv {

void getDatapacks(const httplib::Request& req, httplib::Response& res, Server& server);
// Reads its multipart body itself, each zip straight into the datapack folder.
void uploadDatapacks(const httplib::Request& req, httplib::Response& res, Server& server,
                     const httplib::ContentReader& body);
void postDatapackToggle(const httplib::Request& req, httplib::Response& res, Server& server);
void postDatapackDelete(const httplib::Request& req, httplib::Response& res, Server& server);
void getResourcePack(const httplib::Request& req, httplib::Response& res, Server& server);
void postResourcePack(const httplib::Request& req, httplib::Response& res, Server& server);

}  // namespace bv
