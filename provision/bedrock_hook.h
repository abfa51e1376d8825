// Bedrock servers are installed and checked for updates by bedrock/, which
// this folder does not reach: start-up hands those two functions in.
#pragma once

#include <functional>
#include <string>

#include "core/error.h"
#include "server/server.h"

namespace bv {

struct BedrockUpdateCheck {
    std::string latest;
    bool available = false;
};

struct BedrockSupport {
    std::function<Status(Server&)> install;
    std::function<Result<BedrockUpdateCheck>(Server&)> updateCheck;
};

void setBedrockSupport(BedrockSupport support);

// Through the functions handed in; each fails in Korean when there are none.
Status installBedrockServer(Server& server);
Result<BedrockUpdateCheck> checkBedrockUpdate(Server& server);

}  // namespace bv
