/*
 * Converts between UTF-8 strings and paths through char8_t strings, leaving the bytes unchanged.
 * The folder checks are built on those conversions.
 */
#include "core/paths.h"

namespace bv {

fs::path toPath(std::string_view utf8) {
    std::u8string u8(utf8.begin(), utf8.end());
    return fs::path(u8);
}

std::string pathText(const fs::path& path) {
    std::u8string u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

bool isInside(const fs::path& folder, const fs::path& path) {
    std::string base = pathText(folder.lexically_normal());
    std::string inner = pathText(path.lexically_normal());
    const char sep = static_cast<char>(fs::path::preferred_separator);
    if (base.empty()) return false;
    // The added separator stops /srv/a from matching /srv/ab. Requiring a longer string keeps the
    // folder itself out.
    if (base.back() != sep) base += sep;
    return inner.size() > base.size() && inner.compare(0, base.size(), base) == 0;
}

bool dirExists(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

}  // namespace bv
