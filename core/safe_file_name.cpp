/*
 * Checks names from outside before they reach the filesystem. safeFileName keeps only the last
 * element of a path and rejects what Windows refuses. cleanRelPath keeps a whole relative path but
 * resolves it element by element: it drops empty and "." parts and lets ".." undo only elements
 * already kept. Both use the device-name test.
 */
#include "core/safe_file_name.h"

#include <algorithm>
#include <vector>

#include "core/text.h"

namespace bv {

bool isWindowsDeviceName(std::string_view name) {
    // Without a dot, find answers npos and substr takes the whole name; "nul.txt" gives the stem
    // "NUL".
    const std::string stem = upperAscii(name.substr(0, name.find('.')));
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

Result<std::string> safeFileName(std::string_view name) {
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    const auto slash = path.rfind('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    const bool forbidden = std::any_of(last.begin(), last.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"|?*").find(c) != std::string_view::npos;
    });
    if (last.empty() || last == "." || last == ".." || forbidden) return fail(Error("잘못된 파일 이름입니다").tag(BadRequest{}));
    if (isWindowsDeviceName(last))
        return fail(Error("CON, NUL, COM1 같은 이름은 Windows에서 쓸 수 없습니다. 파일 이름을 바꿔 주세요").tag(BadRequest{}));
    return last;
}

std::optional<std::string> cleanRelPath(std::string_view raw) {
    std::string path(raw);
    std::replace(path.begin(), path.end(), '\\', '/');
    // A colon as the second character marks a drive such as C:/. A leading slash only produces an
    // empty first part, which is dropped.
    if (path.size() >= 2 && path[1] == ':') return std::nullopt;
    std::vector<std::string> parts;
    size_t start = 0;
    // The <= lets the text after the last slash be read: for "a/b" the parts are "a" and "b", and
    // start ends at 4.
    while (start <= path.size()) {
        const size_t slash = std::min(path.find('/', start), path.size());
        const std::string part = path.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // With nothing kept, ".." is ignored, so "../../x" gives "x".
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        if (part.find_first_of("<>:\"|?*") != std::string::npos || isWindowsDeviceName(part)) return std::nullopt;
        parts.push_back(part);
    }
    if (parts.empty()) return std::nullopt;
    std::string joined;
    for (const auto& part : parts) joined += (joined.empty() ? "" : "/") + part;
    return joined;
}

}  // namespace bv
