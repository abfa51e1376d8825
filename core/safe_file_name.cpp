#include "core/safe_file_name.h"

#include <algorithm>

namespace bv {

Result<std::string> safeFileName(std::string_view name) {
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    const auto slash = path.rfind('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    const bool forbidden = std::any_of(last.begin(), last.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"|?*").find(c) != std::string_view::npos;
    });
    if (last.empty() || last == "." || last == ".." || forbidden) return fail(Error("잘못된 파일 이름입니다").tag(BadRequest{}));
    return last;
}

}  // namespace bv
