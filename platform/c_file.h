// A C stream on a file named by a path: the file's name reaches the system
// as it is (Korean names too), where fopen on Windows would read the ANSI
// code page.
#pragma once

#include <cstdio>
#include <filesystem>

namespace bv::platform {

// fopen's modes ("rb", "wb", ...); null on a failure, with errno set.
std::FILE* openCFile(const std::filesystem::path& path, const char* mode);

}  // namespace bv::platform
