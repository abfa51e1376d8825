// Installing (or reinstalling) a server's software into its folder.
#pragma once

#include <memory>

#include "core/error.h"
#include "server/server.h"

namespace bv {

// Moves the server through "installing" to "stopped" (installed) or
// "install_failed" with the reason. Runs on the caller's thread: callers
// start it on a thread of its own. A second call while one runs does nothing.
void Install(const std::shared_ptr<Server>& server);

// Marks the server "installing" right away (so that the caller's answer and
// a Start arriving next already see it) and runs the rest of Install on a
// thread of its own. Refused (in Korean) when an installation already runs
// or the server is active or left running by an earlier run (orphaned).
Status InstallInBackground(const std::shared_ptr<Server>& server);

// The work of Install for the server's type.
Status doInstall(Server& server);

}  // namespace bv
