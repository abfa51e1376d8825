// The item list's view of the game maker's version manifest.
#pragma once

#include <httplib.h>

#include "content/items.h"
#include "server/server.h"

namespace bv {

// Latest release and asset index addresses from the (cached) version manifest.
ItemSources mojangItemSources();

// GET /api/servers/{id}/items with the manifest as its source.
void getServerItems(const httplib::Request& req, httplib::Response& res, Server& server);

}  // namespace bv
