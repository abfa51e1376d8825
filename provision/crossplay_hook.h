// Crossplay (Geyser and Floodgate) is the network folder's work, which this
// folder does not reach: start-up hands in the two functions installation
// needs. Without them enabling fails in Korean and refreshing does nothing.
#pragma once

#include <functional>

#include "core/error.h"
#include "server/server.h"

namespace bv {

struct CrossplayHooks {
    std::function<Status(Server&)> enable;
    std::function<void(Server&)> refresh;
};

void setCrossplayHooks(CrossplayHooks hooks);

Status enableCrossplayOn(Server& server);
void refreshCrossplayOf(Server& server);

}  // namespace bv
