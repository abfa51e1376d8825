// Arclight: one jar from the chosen GitHub release.
#include <algorithm>

#include <fmt/format.h>

#include "provision/install_steps.h"
#include "provision/versions.h"

namespace bv {

Result<InstallPlan> installArclight(InstallJob& job) {
    // The loader is the type with its "arclight-" prefix cut off; e.g. "arclight-fabric" gives
    // "fabric".
    const std::string loader = job.cfg.type.substr(std::string_view("arclight-").size());
    const std::string& mc = job.cfg.mcVersion;
    auto all = arclightAll(loader);
    if (!all) return fail(all.error());
    const auto found = all->byGame.find(mc);
    if (found == all->byGame.end() || found->second.empty())
        return fail(fmt::format("Arclight {} {} 빌드가 없습니다", loader, mc));
    const auto& builds = found->second;
    auto chosen = std::find_if(builds.begin(), builds.end(),
                               [&](const VersionOption& b) { return b.id == job.cfg.loaderVersion; });
    // An empty loader version, or one not among this game version's builds, falls back to the
    // first build listed.
    const VersionOption& build = chosen != builds.end() ? *chosen : builds.front();
    if (auto got = fetchShown(job.server, "Arclight " + loader + " " + mc, build.url, job.dir / "arclight.jar",
                              build.expect);
        !got)
        return fail(got.error());
    job.server.sys("참고: 첫 실행 때 Arclight가 필요한 파일을 더 내려받아 시작이 오래 걸릴 수 있습니다");
    // The recorded loader version is the id of the build actually fetched, so a fallback is stored
    // as well.
    return InstallPlan{jarLaunch("arclight.jar"), build.id, {}};
}

}  // namespace bv
