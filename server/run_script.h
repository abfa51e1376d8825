// How an existing server folder is launched: its run script or its jar.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"

namespace bv {

// The launch arguments in the folder's run script (this system's own first:
// run.sh here, run.bat on Windows), as the server's `launch` list.
Result<std::vector<std::string>> parseRunScript(const std::filesystem::path& folder);

// The most likely server jar directly in the folder, or "".
std::string guessServerJar(const std::filesystem::path& folder);

}  // namespace bv
