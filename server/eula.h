// eula.txt: the game's licence acceptance in a server folder.
#pragma once

#include <filesystem>

#include "app/error.h"

namespace bv {

// Writes an accepting eula.txt unless the file already contains "eula=true".
Status ensureEula(const std::filesystem::path& folder);

}  // namespace bv
