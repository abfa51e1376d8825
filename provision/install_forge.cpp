// Forge and NeoForge: their own installer builds the server in the folder.
#include <algorithm>

#include <fmt/format.h>

#include "core/paths.h"
#include "core/text.h"
#include "core/settings.h"
#include "server/catalogue.h"
#include "provision/install_steps.h"
#include "server/run_script.h"
#include "provision/run_tool.h"
#include "provision/versions.h"

namespace bv {

namespace {

// Both URLs hold the version twice, once as the folder and once in the file name. NeoForge's URL
// sits under releases/ on its own Maven setting.
std::string installerUrl(const std::string& type, const std::string& v) {
    if (type == "neoforge")
        return fmt::format("{}/releases/net/neoforged/neoforge/{}/neoforge-{}-installer.jar",
                           setting(Setting::NeoforgeMavenUrl), v, v);
    return fmt::format("{}/net/minecraftforge/forge/{}/forge-{}-installer.jar", setting(Setting::ForgeMavenUrl), v, v);
}

// A configured loader version wins. Otherwise the first version listed for the game version is
// used; a fetch error is wrapped with the type's name, and an empty list is reported by game
// version.
Result<std::string> chosenVersion(const ServerConfig& cfg) {
    if (!cfg.loaderVersion.empty()) return cfg.loaderVersion;
    const std::string& name = lookupType(cfg.type).name;
    auto list = listLoaderVersions(cfg.type, cfg.mcVersion);
    if (!list) return fail(Error(fmt::format("{} 버전 정보를 가져오지 못했습니다: {}", name, list.error().message()))
                               .causedBy(list.error()));
    if (list->empty())
        return fail(fmt::format("{} 버전 정보를 가져오지 못했습니다: {} 버전이 없습니다", name, cfg.mcVersion));
    return list->front().id;
}

// An old installer leaves no run script, only forge-<v>.jar (or neoforge-).
Result<std::vector<std::string>> installedJar(const fs::path& dir) {
    std::vector<std::string> jars;
    std::error_code ec;
    // If the folder cannot be read, ec is set and the loop sees nothing, which ends in the
    // not-found error.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = pathText(entry.path().filename());
        const std::string low = lowerAscii(name);
        // Names are matched in lowercase but kept as found, and jars whose names contain
        // "installer" are left out.
        if (low.ends_with(".jar") && (low.starts_with("forge-") || low.starts_with("neoforge-")) &&
            low.find("installer") == std::string::npos)
            jars.push_back(name);
    }
    if (jars.empty()) return fail("설치 결과에서 실행 방법을 찾지 못했습니다");
    // After the plain string sort, the lexically greatest matching name is the one launched.
    std::sort(jars.begin(), jars.end());
    return jarLaunch(jars.back());
}

}  // namespace

Result<InstallPlan> installForgeLike(InstallJob& job) {
    const std::string& type = job.cfg.type;
    const std::string& name = lookupType(type).name;
    auto v = chosenVersion(job.cfg);
    if (!v) return fail(v.error());
    const std::string installer = type + "-installer.jar";
    const std::string url = installerUrl(type, *v);
    // The checksum is fetched from Maven before downloading, so a failed lookup stops before any
    // file is written.
    auto expect = mavenChecksum(url);
    if (!expect) return fail(expect.error());
    if (auto got = fetchShown(job.server, name + " 설치기 " + *v, url, job.dir / installer, *expect); !got)
        return fail(got.error());
    job.server.setProgress("", -1);
    job.server.setProgress(name + " 설치 중… (라이브러리를 내려받아 몇 분 걸릴 수 있습니다)", 0.5);
    auto ran = runTool(job.server, job.dir, job.java, {"-jar", installer, "--installServer"});
    std::error_code ec;
    // The installer and its log are removed whether or not the run succeeded, and before its
    // result is checked.
    fs::remove(job.dir / installer, ec);
    fs::remove(job.dir / (installer + ".log"), ec);
    if (!ran) return fail(Error(fmt::format("{} 설치기 실행 실패: {}", name, ran.error().message())).causedBy(ran.error()));
    // A run script written by the installer is preferred. Without one, a forge- or neoforge- jar
    // in the folder is used.
    auto launch = parseRunScript(job.dir);
    if (!launch) launch = installedJar(job.dir);
    if (!launch) return fail(launch.error());
    // The stored version is the resolved one, including when it was taken from the list.
    return InstallPlan{std::move(*launch), *v, {}};
}

}  // namespace bv
