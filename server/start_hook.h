// Work of the folders above this one that must run on every start, after
// the checks and before the launch (a Bedrock server's pack lists). Start-up
// hands it in; without it nothing runs.
#pragma once

#include <functional>

namespace bv {

class Server;

void setBeforeLaunch(std::function<void(Server&)> work);
void runBeforeLaunch(Server& server);

// Work that joins a server right after its process has started (the tunnel
// agent of a server with a tunnel address).
void setAfterLaunch(std::function<void(Server&)> work);
void runAfterLaunch(Server& server);

}  // namespace bv
