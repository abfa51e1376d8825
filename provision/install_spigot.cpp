// Spigot is not distributed as a jar: BuildTools compiles it, one build at a
// time in the whole program.
#include <fmt/format.h>

#include "core/paths.h"
#include "core/settings.h"
#include "platform/platform.h"
#include "provision/build_tools.h"
#include "provision/install_steps.h"
#include "provision/java_runtimes.h"
#include "provision/run_tool.h"
#include "provision/versions.h"

namespace bv {

namespace {

// The lock is tried without blocking first, so the waiting message appears only when another build
// really holds it. The returned lock moves into InstallPlan and stays held after installSpigot
// returns, until the installation ends.
std::unique_lock<std::mutex> takeBuildLock(Server& server) {
    std::unique_lock lock(spigotBuildMutex(), std::try_to_lock);
    if (lock.owns_lock()) return lock;
    // The empty text with -1 clears the previous bar before the waiting text is set.
    server.setProgress("", -1);
    server.setProgress("다른 Spigot 서버의 빌드가 끝나기를 기다리는 중…", 0.02);
    server.sys("다른 Spigot 서버를 빌드하고 있습니다. 그 빌드가 끝나면 이어서 시작합니다.");
    lock.lock();
    return lock;
}

// BuildTools compiles, so it needs a JDK rather than the server's runtime.
Result<fs::path> buildJava(InstallJob& job) {
    // When the server's own Java has javac beside it, it also serves for the build and nothing is
    // downloaded; otherwise a JDK for the game version's Java major is ensured, with its progress
    // and console lines shown on this server.
    if (hasJavac(job.java)) return job.java;
    job.server.setProgress("", -1);
    Server& s = job.server;
    return ensureRuntime(
        s.host().base(), javaForMC(job.cfg.mcVersion), true,
        [&s](std::string text, double fraction) { s.setProgress(std::move(text), fraction); },
        [&s](std::string line) { s.console().add("sys", std::move(line)); });
}

}  // namespace

Result<InstallPlan> installSpigot(InstallJob& job) {
    Server& s = job.server;
    // The build lock is taken before any download or folder work, so the shared build folder is
    // used by one installation at a time.
    InstallPlan plan{jarLaunch("spigot.jar"), job.cfg.loaderVersion, takeBuildLock(s)};
    auto folder = buildToolsDir(s.host().base());
    if (!folder) return fail(folder.error());
    auto jdk = buildJava(job);
    if (!jdk) return fail(jdk.error());
    if (*folder != defaultBuildToolsDir(s.host().base()))
        s.sys("데이터 폴더 경로에 BuildTools가 허용하지 않는 문자(공백, 괄호, 한글 등)가 있어서 {} 에서 빌드합니다. "
              "완성된 파일은 서버 폴더로 옮깁니다.",
              pathText(*folder));
    const std::string url =
        setting(Setting::SpigotHubUrl) + "/jenkins/job/BuildTools/lastSuccessfulBuild/artifact/target/BuildTools.jar";
    if (auto got = fetchShown(s, "BuildTools", url, *folder / "BuildTools.jar"); !got) return fail(got.error());
    s.setProgress("", -1);
    s.setProgress("Spigot 빌드 중… (5~15분, 콘솔에서 진행 상황 확인)", 0.5);
    s.sys("Spigot을 직접 빌드합니다. 컴퓨터에 따라 5~15분 걸립니다.");

    // The output folder is wiped and recreated for every build, so a spigot.jar left by an earlier
    // or failed build cannot pass for this build's result.
    const fs::path out = *folder / "out";
    std::error_code ec;
    platform::removeAll(out, ec);
    fs::create_directories(out, ec);
    if (ec) return fail(fmt::format("빌드 폴더를 만들지 못했습니다 ({}): {}", ec.message(), pathText(out)));
    fs::permissions(out, fs::perms(0755), ec);
    auto built = runTool(s, *folder, *jdk,
                         {"-Djava.awt.headless=true", "-Xmx1024M", "-jar", "BuildTools.jar", "--rev", job.cfg.mcVersion,
                          "--output-dir", pathText(out), "--final-name", "spigot.jar"});
    if (!built) return fail(wrap("Spigot 빌드 실패: {}", built.error()));
    // A successful exit of the tool is not taken alone as proof: the jar must exist.
    if (!fs::is_regular_file(out / "spigot.jar", ec)) return fail("빌드는 끝났지만 spigot.jar가 생기지 않았습니다");
    if (auto moved = moveFile(out / "spigot.jar", job.dir / "spigot.jar"); !moved)
        return fail(wrap("빌드한 spigot.jar를 서버 폴더로 옮기지 못했습니다: {}", moved.error()));
    // Errors are ignored here because the jar has already been moved.
    platform::removeAll(out, ec);
    return plan;
}

}  // namespace bv
