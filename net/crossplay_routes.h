// The HTTP side of crossplay: turning Geyser and Floodgate on and off, and
// Geyser's Bedrock network settings.
#pragma once

#include <filesystem>
#include <functional>

#include <httplib.h>

#include "core/error.h"

#include "server/server.h"

namespace bv {

// Body {"enable": bool}.
void postCrossplay(const httplib::Request& req, httplib::Response& res, Server& server);
// Body {"config": text} | {"mode": text} | {"open": true}. `openFile` shows
// Geyser's configuration file in the user's editor.
using OpenFile = std::function<Status(const std::filesystem::path&)>;
void postCrossplayNet(const httplib::Request& req, httplib::Response& res, Server& server, const OpenFile& openFile);

}  // namespace bv
