// The HTTP side of crossplay: turning Geyser and Floodgate on and off, and
// Geyser's Bedrock network settings.
#pragma once

#include <httplib.h>

#include "server/server.h"

namespace bv {

// Body {"enable": bool}.
void postCrossplay(const httplib::Request& req, httplib::Response& res, Server& server);
// Body {"config": text} | {"mode": text} | {"open": true}.
void postCrossplayNet(const httplib::Request& req, httplib::Response& res, Server& server);

}  // namespace bv
