// Handlers for one server's detail, settings and server.properties.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "server/server.h"

namespace bv {

// {config, javaArgs, recommendedJava, summary}
nlohmann::ordered_json serverDetail(Server& server);

// GET /api/servers/{id}
void getServerDetail(const httplib::Request& req, httplib::Response& res, Server& server);
// PUT /api/servers/{id}/config — body: any of the settings keys; answers the detail.
void putServerConfig(const httplib::Request& req, httplib::Response& res, Server& server);
// GET /api/servers/{id}/properties — {keys, missing, values}
void getServerProperties(const httplib::Request& req, httplib::Response& res, Server& server);
// PUT /api/servers/{id}/properties — body {values: {key: value}}; answers {ok, restartNeeded}.
void putServerProperties(const httplib::Request& req, httplib::Response& res, Server& server);

}  // namespace bv
