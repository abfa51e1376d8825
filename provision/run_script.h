// The run-script reading lives with the server that launches it; this name
// stays for the creation code that still includes it from here.
#pragma once

#include "server/run_script.h"
