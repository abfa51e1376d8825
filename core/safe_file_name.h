// File names that come from outside (an upload, a download service, a
// request body) before they are joined to one of our folders.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace bv {

// Whether Windows reads the name as a device ("CON", "nul.txt", "COM1.jar"):
// the part before the first dot, in any case, is one of CON, PRN, AUX, NUL,
// COM1-COM9 or LPT1-LPT9.
bool isWindowsDeviceName(std::string_view name);

// The last path element of `name` (either slash counts as a separator), or
// "잘못된 파일 이름입니다" when that is empty, ".", "..", or holds a character
// Windows refuses in file names (<>:"|?* and control characters), and a
// Korean error for a device name. The result never names another folder.
Result<std::string> safeFileName(std::string_view name);

// A relative upload path made safe to join below a folder: "\" read as "/",
// "." and ".." collapsed as if rooted; nullopt for a drive letter, an empty
// or climbing result, or an element with a character Windows forbids or a
// device name.
std::optional<std::string> cleanRelPath(std::string_view path);

}  // namespace bv
