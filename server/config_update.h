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

// server.properties for a change: an empty one when there is no file yet,
// an error when it exists but cannot be read (it is never written over).
// Call with the server's filesMutex() held, and keep it until the save.
Result<Properties> loadPropsForEdit(const Server& server);

// Sets server-port (and server-portv6 for Bedrock) in server.properties,
// under the server's files mutex.
Status writePropertiesPort(Server& server, int port);

}  // namespace bv
