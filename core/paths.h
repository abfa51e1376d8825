// UTF-8 text <-> filesystem paths, and folder checks that do not depend on
// the platform's separator. Korean names must survive both directions on
// every platform, so nothing else converts between the two.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace bv {

namespace fs = std::filesystem;

fs::path toPath(std::string_view utf8);
std::string pathText(const fs::path& path);

// Whether `path` lies strictly below `folder` (lexically, after normalising
// both). The folder itself is not inside itself.
bool isInside(const fs::path& folder, const fs::path& path);

// The path exists and is a folder.
bool dirExists(const fs::path& path);

}  // namespace bv
