// File names that come from outside (an upload, a download service, a
// request body) before they are joined to one of our folders.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace bv {

// The last path element of `name` (either slash counts as a separator), or
// "잘못된 파일 이름입니다" when that is empty, ".", "..", or holds a character
// Windows refuses in file names (<>:"|?* and control characters). The
// result never names another folder.
Result<std::string> safeFileName(std::string_view name);

// A relative upload path made safe to join below a folder: "\" read as "/",
// "." and ".." collapsed as if rooted; nullopt for a drive letter, an empty
// or climbing result, or an element with a character Windows forbids.
std::optional<std::string> cleanRelPath(std::string_view path);

}  // namespace bv
