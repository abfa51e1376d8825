// Fixing a stored launch line that only checks Java and exits.
#pragma once

#include "server/server.h"

namespace bv {

// When the launch arguments contain "--onlyCheckJava" (any letter case):
// takes the run script's arguments again when they are free of it, else
// drops the switch; stores, saves and says so on the console. Called by the
// start of a server before it builds the command line.
void repairLaunch(Server& server);

}  // namespace bv
