// The HTTP side of a server's players: the lists, player actions and list removals.
#pragma once

#include <httplib.h>

#include "server/server.h"

namespace bv {

void getPlayers(const httplib::Request& req, httplib::Response& res, Server& server);
void postPlayerAction(const httplib::Request& req, httplib::Response& res, Server& server);
void postPlayerRemove(const httplib::Request& req, httplib::Response& res, Server& server);

}  // namespace bv
