// Whole text files: read at once, and replaced through a temporary file of
// their own and a rename (platform::replaceFile), so a failure never leaves
// half a file under the real name and concurrent writers never mix. Errors
// are Korean sentences naming the file and carry the std::error_code as a
// kind tag (find<std::error_code>(err) tells a missing file apart).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace bv {

Result<std::string> readWholeFile(const std::filesystem::path& path);
// "파일을 읽을 수 없습니다 (...)" with the cause; of kind LocalFailure unless
// the file is missing.
Error fileReadError(const std::filesystem::path& path, std::error_code ec);
// The old file stays as it was when anything fails.
Status writeFileAtomic(const std::filesystem::path& path, std::string_view text,
                       std::filesystem::perms mode = std::filesystem::perms(0644));

}  // namespace bv
