/*
 * Finds a Bedrock server's world: the trimmed `level-name` from its properties, or "Bedrock level"
 * when it is unset or blank, inside `worlds`.
 */
#include "bedrock/active_world.h"

#include "core/paths.h"
#include "core/text.h"
#include "server/server.h"

namespace bv {

std::string bedrockLevelName(const Server& server) {
    std::string name;
    if (auto props = server.loadProps()) name = std::string(trimSpace(props->Get("level-name")));
    return name.empty() ? "Bedrock level" : name;
}

std::filesystem::path bedrockWorldFolder(const Server& server) {
    return server.dir() / "worlds" / toPath(bedrockLevelName(server));
}

}  // namespace bv
