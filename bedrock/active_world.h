// The world a Bedrock server loads: `level-name` from its server.properties
// (default "Bedrock level") inside the `worlds` folder of the server.
#pragma once

#include <filesystem>
#include <string>

namespace bv {

class Server;

std::string bedrockLevelName(const Server& server);
std::filesystem::path bedrockWorldFolder(const Server& server);

}  // namespace bv
