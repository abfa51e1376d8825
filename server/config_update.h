// The settings update of PUT /api/servers/{id}/config.
#pragma once

#include <nlohmann/json.hpp>

#include "server/server.h"

namespace bv {

// Applies the present keys in their fixed order under the server's mutex,
// then rewrites server.properties for a changed port and keeps eula.txt
// accepted. Values that break a rule are skipped without a message. The
// caller saves the registry and publishes.
void applyConfigUpdate(Server& server, const nlohmann::json& body);

// Sets server-port (and server-portv6 for Bedrock) in server.properties,
// starting from an empty file when it cannot be read.
Status writePropertiesPort(Server& server, int port);

}  // namespace bv
