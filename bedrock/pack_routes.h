// The HTTP side of Bedrock packs: the list, uploads, enabling (and the
// "resource packs required" setting), deleting and ordering.
#pragma once

#include <httplib.h>

#include "server/server.h"

namespace bv {

void getBePacks(const httplib::Request& req, httplib::Response& res, Server& server);
// Reads its multipart body itself, each archive into a temporary file in the cache.
void uploadBePacks(const httplib::Request& req, httplib::Response& res, Server& server,
                   const httplib::ContentReader& body);
void postBePackToggle(const httplib::Request& req, httplib::Response& res, Server& server);
void postBePackDelete(const httplib::Request& req, httplib::Response& res, Server& server);
void postBePackOrder(const httplib::Request& req, httplib::Response& res, Server& server);

// Before a Bedrock server starts: its world lists made to match the index.
void syncPacksBeforeStart(Server& server);

}  // namespace bv
