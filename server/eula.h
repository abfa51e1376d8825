// eula.txt: the game's licence acceptance in a server folder.
#pragma once

#include <filesystem>

#include "core/error.h"

namespace bv {

// Writes an accepting eula.txt unless the file, read as Java properties,
// already has "eula" set to true (in any letter case, as the game reads it).
Status ensureEula(const std::filesystem::path& folder);

}  // namespace bv
