// HTTP handler of server creation and import.
#pragma once

#include <httplib.h>

#include "provision/registrar.h"

namespace bv {

// POST /api/servers: the new server's summary, or 400 with the reason.
void postServers(ServerRegistrar& registry, const httplib::Request& req, httplib::Response& res);

}  // namespace bv
