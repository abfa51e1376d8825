// GET /api/servers/{id}/items: the Korean item list of the server's game version.
#pragma once

#include <httplib.h>

#include "content/items.h"
#include "server/server.h"

namespace bv {

// Always 200: {"items": [...]}, or {"items": [], "error": "..."} when the
// list cannot be built.
void getItems(const httplib::Request& req, httplib::Response& res, Server& server, const ItemSources& sources);

}  // namespace bv
