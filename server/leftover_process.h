// The server folder's record of the process we started (.rovo.pid), by which
// a manager that died finds its server again.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/error.h"

namespace bv {

Status writePidFile(const std::filesystem::path& folder, int64_t pid);
void removePidFile(const std::filesystem::path& folder);

}  // namespace bv
