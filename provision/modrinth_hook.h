// Installing a project from Modrinth (Fabric API after a Fabric server) is
// content's work, which this folder does not reach: start-up hands in the
// function that does it.
#pragma once

#include <functional>
#include <string_view>

#include "core/error.h"
#include "server/server.h"

namespace bv {

// Installs the project into the server's add-on folder of `kind`.
using ModrinthInstaller = std::function<Status(Server& server, std::string_view kind, std::string_view projectId)>;

void setModrinthInstaller(ModrinthInstaller installer);

// Through the installer handed in; fails in Korean when there is none.
Status installFromModrinth(Server& server, std::string_view kind, std::string_view projectId);

}  // namespace bv
