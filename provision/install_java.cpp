// Server jars fetched as they are: Paper, Purpur, the official server and
// Fabric's launcher.
#include <fmt/format.h>

#include "core/text.h"
#include "core/settings.h"
#include "provision/install_steps.h"
#include "provision/modrinth_hook.h"
#include "provision/versions.h"

namespace bv {

namespace {
// Fabric API's project on Modrinth.
constexpr const char* kFabricApiProject = "P7dR8mSH";
}  // namespace

// Paper's build for the game version must offer a "server:default" download with a URL. A
// non-empty sha256 becomes the expected checksum; otherwise expect stays empty.
Result<InstallPlan> installPaper(InstallJob& job) {
    const std::string& mc = job.cfg.mcVersion;
    auto build = paperBuild(mc);
    if (!build) return fail(build.error());
    const auto download = build->downloads.find("server:default");
    if (download == build->downloads.end() || download->second.url.empty())
        return fail("Paper 다운로드 주소를 찾을 수 없습니다");
    // A build on a non-stable channel still installs, with a note naming the channel in lowercase.
    if (lowerAscii(build->channel) != "stable")
        job.server.sys("참고: Paper {}에는 아직 안정판이 없어 {} 빌드를 설치합니다", mc, lowerAscii(build->channel));
    std::string expect;
    if (auto sha = download->second.checksums.find("sha256"); sha != download->second.checksums.end() && !sha->second.empty())
        expect = "sha256:" + sha->second;
    const std::string name = fmt::format("Paper {} #{}", mc, build->id);
    if (auto got = fetchShown(job.server, name, download->second.url, job.dir / "paper.jar", expect); !got)
        return fail(got.error());
    // The loader version recorded is Paper's build number.
    return InstallPlan{jarLaunch("paper.jar"), std::to_string(build->id), {}};
}

Result<InstallPlan> installPurpur(InstallJob& job) {
    const std::string& mc = job.cfg.mcVersion;
    // The build named, not "latest": the checksum must belong to the jar we get.
    auto build = purpurLatest(mc);
    if (!build) return fail(build.error());
    // An empty md5 gives an empty expect rather than a bare "md5:".
    const std::string expect = build->md5.empty() ? "" : "md5:" + build->md5;
    if (auto got = fetchShown(job.server, "Purpur " + mc, purpurDownloadUrl(mc, build->build), job.dir / "purpur.jar",
                              expect);
        !got)
        return fail(got.error());
    // The config's loaderVersion is passed through unchanged, so the Purpur build number fetched
    // is not recorded.
    return InstallPlan{jarLaunch("purpur.jar"), job.cfg.loaderVersion, {}};
}

Result<InstallPlan> installVanilla(InstallJob& job) {
    auto descriptor = getMojangVersion(job.cfg.mcVersion);
    if (!descriptor) return fail(descriptor.error());
    // Versions without an official server download fail here. Otherwise the jar is checked against
    // the descriptor's sha1.
    if (descriptor->server.url.empty()) return fail("이 버전은 공식 서버 파일이 없습니다");
    if (auto got = fetchShown(job.server, "마인크래프트 서버", descriptor->server.url, job.dir / "server.jar",
                              "sha1:" + descriptor->server.sha1);
        !got)
        return fail(got.error());
    return InstallPlan{jarLaunch("server.jar"), job.cfg.loaderVersion, {}};
}

// An empty loaderVersion takes the first loader listed. The installer version also comes from
// metadata, and both go into the server-jar URL under the Fabric meta setting.
Result<InstallPlan> installFabric(InstallJob& job) {
    std::string loader = job.cfg.loaderVersion;
    if (loader.empty()) {
        auto loaders = fabricLoaders();
        if (!loaders) return fail(wrap("Fabric 로더 정보를 가져오지 못했습니다: {}", loaders.error()));
        if (loaders->empty()) return fail("Fabric 로더 정보를 가져오지 못했습니다: 목록이 비어 있습니다");
        loader = loaders->front().id;
    }
    auto installer = fabricInstaller();
    if (!installer) return fail(installer.error());
    const std::string url = fmt::format("{}/v2/versions/loader/{}/{}/{}/server/jar", setting(Setting::FabricMetaUrl),
                                        job.cfg.mcVersion, loader, *installer);
    // No checksum is passed for this jar.
    if (auto got = fetchShown(job.server, "Fabric 서버", url, job.dir / "fabric-server-launch.jar"); !got)
        return fail(got.error());
    if (job.cfg.fabricApi) {
        // The server is usable without it: a failure is only reported.
        job.server.setProgress("Fabric API 설치 중…", 0.9);
        // Fabric API goes into the server's mods folder, fetched by its Modrinth project id.
        if (auto api = installFromModrinth(job.server, "mods", kFabricApiProject); !api)
            job.server.errf("Fabric API 자동 설치 실패 (나중에 모드 탭에서 설치할 수 있습니다): {}",
                            api.error().message());
    }
    // The resolved loader is recorded, so a later reinstall reads it from loaderVersion instead of
    // taking the newest.
    return InstallPlan{jarLaunch("fabric-server-launch.jar"), loader, {}};
}

}  // namespace bv
