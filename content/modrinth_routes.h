// HTTP handlers of Modrinth search, install and the update check of a
// server's add-ons.
#pragma once

#include <httplib.h>

#include "content/modrinth.h"
#include "server/server.h"

namespace bv {

// GET …/modrinth/search?kind=&q=&sort=&offset=&versionOnly= — the answer
// object; any failure is a 502.
void getModrinthSearch(const httplib::Request& req, httplib::Response& res, Server& server,
                       const QueryTranslator& translate);
// POST …/modrinth/install {kind, projectId, force} — {ok, result, restartNeeded}.
void postModrinthInstall(const httplib::Request& req, httplib::Response& res, Server& server);
// GET …/modrinth/updates?kind= — {updates: [{file, projectId, current, latest, versionId}]}
void getModrinthUpdates(const httplib::Request& req, httplib::Response& res, Server& server);
// POST …/modrinth/update {kind, file} or {kind, all: true} — answered like an install.
void postModrinthUpdate(const httplib::Request& req, httplib::Response& res, Server& server);

}  // namespace bv
