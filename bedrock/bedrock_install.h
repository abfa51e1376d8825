// Installing and updating a Bedrock server: the archive (from the server
// folder, else downloaded), unpacked over the folder with the user's files
// kept, and the first-run settings creation left behind.
#pragma once

#include <string>

#include "core/error.h"

namespace bv {

class Server;

// Run by the installation thread, which owns the status and the registry.
Status installBedrock(Server& server);

// Applies .rovo-init.json to server.properties and deletes it once saved.
// A fresh installation also closes the allow list and writes the ports.
Status applyBedrockInit(Server& server, bool fresh);

struct BedrockUpdateInfo {
    std::string latest;
    bool available = false;  // a configured version exists and latest is newer
};
Result<BedrockUpdateInfo> bedrockUpdate(Server& server);

}  // namespace bv
