// The test hook of readFile and replaceFile, which each system's file asks
// before every system call.
#pragma once

#include <filesystem>

#include "platform/platform.h"

namespace bv::platform {

// The error number a test hook wants this call to fail with, else 0.
int injectedFileFault(FileCall call, const std::filesystem::path& path);

}  // namespace bv::platform
