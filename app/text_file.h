// Whole text files: read at once, written through "<path>.tmp" and a
// rename so a failure never leaves half a file under the real name. Errors
// are Korean sentences naming the file and carry the std::error_code as a
// kind tag (find<std::error_code>(err) tells a missing file apart).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "app/error.h"

namespace bv {

Result<std::string> readWholeFile(const std::filesystem::path& path);
// Mode 0644; the old file stays as it was when anything fails.
Status writeFileAtomic(const std::filesystem::path& path, std::string_view text);

}  // namespace bv
