#include "provision/build_tools.h"

#include <fstream>

#include "core/paths.h"
#include "core/settings.h"
#include "platform/platform.h"

namespace bv {

namespace {

constexpr const char* kOutsideFolder = "NorvaleBrightvane";

bool isAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Creates the folder and proves a file can be written into it.
bool writable(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder, ec)) return false;
    fs::permissions(folder, fs::perms(0755), ec);
    const fs::path probe = folder / ".write-test";
    {
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        if (!out || !(out << "ok") || !(out.flush())) {
            fs::remove(probe, ec);
            return false;
        }
    }
    fs::permissions(probe, fs::perms(0644), ec);
    fs::remove(probe, ec);
    return true;
}

// The last resorts lie in folders every user may write to, where someone
// else could have made our folder first, or a link to one of theirs, to catch
// the build. Each level we use there must be a folder of ours alone; with
// `make`, missing levels are created first, as only we may write them.
std::vector<fs::path> sharedRoots() {
    const std::string chosen = setting(Setting::SharedTempFolder);
    if (!chosen.empty()) return {toPath(chosen)};
    return platform::sharedWritableFolders();
}

fs::path candidateBelow(const fs::path& root) { return root / kOutsideFolder / "buildtools"; }

bool sharedLevelsOurs(const fs::path& root, bool make) {
    fs::path at = root;
    for (const char* part : {kOutsideFolder, "buildtools"}) {
        at /= part;
        std::error_code ec;
        if (make) {
            if (!platform::createPrivateFolder(at)) return false;
        } else if (!fs::exists(fs::symlink_status(at, ec))) {
            return true;  // nothing there yet, so nothing of anyone else's
        }
        if (!platform::isPrivateFolder(at)) return false;
    }
    return true;
}

void addAbsolute(std::vector<fs::path>& out, const fs::path& candidate) {
    std::error_code ec;
    fs::path absolute = fs::absolute(candidate, ec);
    if (!ec) out.push_back(std::move(absolute));
}

}  // namespace

std::mutex& spigotBuildMutex() {
    static std::mutex* mu = new std::mutex;  // never destroyed: detached install threads may hold it at exit
    return *mu;
}

fs::path defaultBuildToolsDir(const fs::path& base) { return fs::absolute(base / "cache" / "buildtools"); }

std::vector<fs::path> buildToolsCandidates(const fs::path& base) {
    std::vector<fs::path> out{defaultBuildToolsDir(base)};
    if (const fs::path cache = platform::userCacheFolder(); !cache.empty()) addAbsolute(out, candidateBelow(cache));
    for (const auto& root : sharedRoots())
        if (!root.empty() && sharedLevelsOurs(root, false)) addAbsolute(out, candidateBelow(root));
    return out;
}

bool buildToolsPathOK(std::string_view path) {
    std::string low(path);
    for (char& c : low)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (low.find("onedrive") != std::string::npos || low.find("dropbox") != std::string::npos) return false;
    for (size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (isAsciiAlnum(c) || c == '-' || c == '.' || c == '/' || c == '\\' || c == '_') continue;
        if (c == ':' && i == 1) continue;
        return false;
    }
    return true;
}

Result<fs::path> buildToolsDir(const fs::path& base) {
    std::vector<fs::path> shared;
    for (const auto& root : sharedRoots()) addAbsolute(shared, root);
    auto sharedRootOf = [&](const fs::path& candidate) {
        for (const auto& root : shared)
            if (candidate == candidateBelow(root)) return root;
        return fs::path();
    };
    for (const auto& candidate : buildToolsCandidates(base)) {
        if (!buildToolsPathOK(pathText(candidate))) continue;
        if (const fs::path root = sharedRootOf(candidate); !root.empty() && !sharedLevelsOurs(root, true)) continue;
        if (writable(candidate)) return candidate;
    }
    return fail(
        "Spigot을 빌드할 폴더를 찾지 못했습니다. BuildTools는 공백·괄호·한글 같은 문자가 들어간 경로에서 실행되지 "
        "않습니다. 프로그램을 영문으로만 된 폴더(예: C:\\Brightvane)로 옮긴 뒤 다시 시도해 주세요");
}

}  // namespace bv
