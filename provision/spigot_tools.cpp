/*
 * Lists and deletes what Spigot builds leave behind: the folders from buildToolsCandidates that
 * are not empty, then the JDK folders from jdkDirs, sorted by name. Listing gives each entry a
 * kind, a label, its size and whether it lies outside the data folder. Deletion first takes the
 * Spigot build mutex without waiting. It then refuses while an active server runs Java from inside
 * one of the JDKs. After that it removes every candidate and JDK it can and reports the paths it
 * could not remove.
 */
#include "provision/spigot_tools.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/text.h"
#include "core/paths.h"
#include "core/archive.h"
#include "platform/platform.h"
#include "provision/build_tools.h"
#include "provision/install_steps.h"
#include "provision/java_runtimes.h"
#include "server/server.h"

namespace bv {

namespace fs = std::filesystem;

namespace {

bool nonEmptyDir(const fs::path& p) {
    std::error_code ec;
    // Both checks share `ec`, so any filesystem error counts as "not a non-empty folder".
    return fs::is_directory(p, ec) && !fs::is_empty(p, ec) && !ec;
}

std::string jdkLabel(const fs::path& folder) {
    // A folder with a Java executable, such as "jdk-21.0.2", becomes "Java 21.0.2 JDK" once its
    // first four characters are dropped. Any other folder is labelled plain "JDK".
    if (findJavaExe(folder).empty()) return "JDK";
    return "Java " + pathText(folder.filename()).substr(std::string_view("jdk-").size()) + " JDK";
}

std::vector<fs::path> sortedJdkDirs(const fs::path& base) {
    auto dirs = jdkDirs(base);
    // Names compare character by character, so "jdk-21" sorts before "jdk-8".
    std::sort(dirs.begin(), dirs.end(), [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    return dirs;
}

// The name of an active server whose own Java lies inside one of the kits.
std::string serverOnJdk(const ServerHost& host, const std::vector<fs::path>& kits) {
    for (const auto& server : host.list()) {
        if (!server->isActive()) continue;
        const ServerConfig c = server->config();
        if (c.javaPath.empty()) continue;
        const std::string java = lowerAscii(c.javaPath);
        for (const auto& kit : kits)
            if (isInside(toPath(lowerAscii(pathText(kit))), toPath(java))) return c.name;
    }
    return "";
}

}  // namespace

nlohmann::ordered_json toJSON(const SpigotTool& t) {
    return {{"kind", t.kind}, {"label", t.label}, {"path", pathText(t.path)}, {"size", t.size}, {"outside", t.outside}};
}

nlohmann::ordered_json toJSON(const std::vector<SpigotTool>& tools) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& t : tools) out.push_back(toJSON(t));
    return out;
}

std::vector<SpigotTool> spigotTools(const fs::path& base) {
    std::vector<SpigotTool> out;
    const auto candidates = buildToolsCandidates(base);
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (!nonEmptyDir(candidates[i])) continue;
        // Index 0 is the data folder's own working folder, and every later candidate counts as
        // outside.
        const bool outside = i > 0;
        out.push_back({"cache", outside ? "BuildTools 캐시 (데이터 폴더 밖)" : "BuildTools 캐시", candidates[i],
                       dirSize(candidates[i]), outside});
    }
    for (const auto& kit : sortedJdkDirs(base)) out.push_back({"jdk", jdkLabel(kit), kit, dirSize(kit), false});
    return out;
}

bool hasSpigotServer(const ServerHost& host) {
    const auto servers = host.list();
    return std::any_of(servers.begin(), servers.end(),
                       [](const std::shared_ptr<Server>& s) { return s->config().type == "spigot"; });
}

Status deleteSpigotTools(ServerHost& host) {
    // try_to_lock returns at once while a build holds the mutex, instead of waiting for the build
    // to finish.
    std::unique_lock lock(spigotBuildMutex(), std::try_to_lock);
    if (!lock.owns_lock()) return fail("Spigot을 빌드하는 중이라 지울 수 없습니다. 빌드가 끝난 뒤 다시 눌러 주세요");
    const auto kits = sortedJdkDirs(host.base());
    // This check runs before anything is removed, so a refusal leaves every folder in place.
    if (const std::string name = serverOnJdk(host, kits); !name.empty())
        return fail(fmt::format("'{}' 서버가 이 JDK로 실행 중입니다. 서버를 끈 뒤 다시 눌러 주세요", name));

    std::vector<std::string> left;
    auto removeAll = [&left](const fs::path& p) {
        std::error_code ec;
        platform::removeAll(p, ec);
        if (ec) left.push_back(pathText(p));
        return !ec;
    };
    const auto candidates = buildToolsCandidates(host.base());
    for (size_t i = 0; i < candidates.size(); ++i) {
        std::error_code ec;
        if (!fs::exists(candidates[i], ec)) continue;
        // A removed candidate outside the data folder also takes its parent, but only when that
        // parent is now empty.
        if (removeAll(candidates[i]) && i > 0 && fs::is_empty(candidates[i].parent_path(), ec) && !ec)
            fs::remove(candidates[i].parent_path(), ec);
    }
    // JDKs are removed even when a cache folder failed, and every failure is gathered in `left`
    // for one report.
    for (const auto& kit : kits) removeAll(kit);
    if (!left.empty())
        return fail(fmt::format("일부 파일을 지우지 못했습니다. 다른 프로그램이 쓰고 있을 수 있습니다: {}",
                                fmt::join(left, ", ")));
    return {};
}

}  // namespace bv
