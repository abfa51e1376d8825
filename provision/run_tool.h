// Running a Java tool (an installer, BuildTools) for a server with its
// output in the server's console, and moving a finished file into place.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"
#include "server/server.h"

namespace bv {

// Runs `java args...` in `workFolder` with the Java process environment,
// output and errors joined and added to the console as they arrive. Every
// 20 lines nudge an open progress bar forward by 1%. A non-zero exit fails;
// so does a run longer than lifecycleTimings().installerRun, whose tool is
// killed with everything it started.
Status runTool(Server& server, const std::filesystem::path& workFolder, const std::filesystem::path& java,
               const std::vector<std::string>& args);

// Replaces `to` with `from`: a rename, else (across drives) a copy through
// `to`.tmp (mode 0644) and a rename.
Status moveFile(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace bv
