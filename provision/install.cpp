/*
 * Runs a server's installation. A claim marks the server as installing. doInstall then picks a
 * step for the type (bedrock takes its own path), and the step downloads into the folder and
 * returns an InstallPlan. commonEnd writes the EULA, stores the plan's launch arguments and loader
 * version, and then applies a waiting modpack and crossplay. runClaimedInstall turns the resulting
 * Status into either installed and stopped or install_failed, saves the host and publishes.
 * Install runs on the caller's thread, while InstallInBackground claims first and then detaches a
 * thread.
 */
#include "provision/install.h"

#include <fmt/format.h>

#include <thread>

#include "core/download.h"
#include "core/settings.h"
#include "core/text.h"
#include "server/catalogue.h"
#include "provision/bedrock_hook.h"
#include "provision/crossplay_hook.h"
#include "provision/install_steps.h"
#include "provision/modpack.h"
#include "provision/versions.h"
#include "server/eula.h"

namespace bv {

namespace {

using Step = Result<InstallPlan> (*)(InstallJob&);

// Maps a type string to its step. An unknown type such as "custom" gives null, which doInstall
// reports as unsupported. Forge and NeoForge share one step, and the three Arclight variants share
// another.
Step stepFor(const std::string& type) {
    if (type == "paper") return installPaper;
    if (type == "purpur") return installPurpur;
    if (type == "vanilla") return installVanilla;
    if (type == "fabric") return installFabric;
    if (type == "forge" || type == "neoforge") return installForgeLike;
    if (type == "arclight-forge" || type == "arclight-fabric" || type == "arclight-neoforge") return installArclight;
    if (type == "spigot") return installSpigot;
    return nullptr;
}

// The pack waiting in the folder, then crossplay when it was asked for; a
// crossplay failure leaves a server for Java players only, which still counts
// as installed.
Status finishExtras(InstallJob& job, bool crossplay) {
    Server& s = job.server;
    // A modpack failure is returned and so fails the whole installation. The message tells the
    // user that pressing install again restarts the pack from the beginning.
    if (auto applied = applyModpack(s); !applied) {
        s.sys("'설치' 버튼을 누르면 모드팩 적용을 처음부터 다시 시도합니다. 계속 실패하면 다른 버전의 모드팩을 골라 "
              "주세요.");
        return applied;
    }
    if (crossplay) {
        s.setProgress("베드락 동시 접속(Geyser) 설치 중…", 0.97);
        if (auto enabled = enableCrossplayOn(s); !enabled) {
            s.errf("베드락 동시 접속 설치 실패: {}", enabled.error().message());
            s.sys("서버는 자바 에디션 전용으로 설치했습니다. 나중에 실행 설정 탭에서 다시 켤 수 있습니다.");
        }
    }
    // Runs whether or not crossplay was asked for or enabled, and does nothing when no refresh
    // hook is set.
    refreshCrossplayOf(s);
    return {};
}

Status commonEnd(InstallJob& job, InstallPlan& plan) {
    if (auto eula = ensureEula(job.dir); !eula) return eula;
    // The plan is written in the same update that reads crossplay. The flag therefore comes from
    // the config as it is now, not from job.cfg, which was copied before the step ran.
    const bool crossplay = job.server.updateConfig([&](ServerConfig& c) {
        c.launch = plan.launch;
        c.loaderVersion = plan.loaderVersion;
        return c.crossplay;
    });
    if (auto extras = finishExtras(job, crossplay); !extras) return extras;
    job.server.setProgress("완료", 1);
    return {};
}

}  // namespace

Status fetchShown(Server& server, std::string_view name, std::string_view url, const fs::path& dest,
                  std::string_view expect) {
    server.sys("다운로드: {}", name);
    const std::string shown(name);
    // shown is copied into the callback because name is only a view. Known totals give a fraction,
    // e.g. 5 MB of 20 MB shows 0.25; with no total, progress sits at 0.5.
    return downloadFileH(url, dest, expect, {}, [&server, shown](int64_t done, int64_t total) {
        if (total > 0)
            server.setProgress(fmt::format("{} 다운로드 중 {} / {}", shown, humanSize(done), humanSize(total)),
                               static_cast<double>(done) / static_cast<double>(total));
        else
            server.setProgress(fmt::format("{} 다운로드 중 {}", shown, humanSize(done)), 0.5);
    });
}

std::vector<std::string> jarLaunch(std::string file) { return {"-jar", std::move(file)}; }


Status doInstall(Server& server) {
    ServerConfig cfg = server.config();
    if (cfg.type == "bedrock") return installBedrockServer(server);
    const fs::path dir = server.dir();
    server.sys("{} {} 서버 설치를 시작합니다", lookupType(cfg.type).name, cfg.mcVersion);
    server.setProgress("버전 정보 확인 중…", 0);
    // The major version is derived from the Minecraft version only when no Java path is set. It is
    // stored before server.javaPath() is asked.
    if (cfg.javaPath.empty()) {
        const int major = javaForMC(cfg.mcVersion);
        server.updateConfig([major](ServerConfig& c) { c.javaMajor = major; });
    }
    const Step step = stepFor(cfg.type);
    if (!step) return fail("이 서버 종류는 설치를 지원하지 않습니다");
    auto java = server.javaPath();
    if (!java) return fail(java.error());
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(fmt::format("서버 폴더를 만들지 못했습니다 ({}). 폴더 권한을 확인해 주세요", ec.message()));
    // job takes a fresh config() so that it includes the javaMajor just stored, which cfg lacks.
    InstallJob job{server, server.config(), dir, *java};
    auto plan = step(job);
    if (!plan) return fail(plan.error());
    return commonEnd(job, *plan);
}

namespace {

// Install after a successful claim.
void runClaimedInstall(const std::shared_ptr<Server>& server) {
    const Status done = doInstall(*server);
    // Progress is reset to empty text and -1 before the outcome is recorded, on both success and
    // failure.
    server->setProgress("", -1);
    if (!done) {
        server->setStatus(status::kInstallFailed);
        server->setLastError("설치 실패: " + done.error().message());
        server->errf("설치 실패: {}", done.error().message());
    } else {
        server->updateConfig([](ServerConfig& c) { c.installed = true; });
        server->setStatus(status::kStopped);
        server->sys("설치가 끝났습니다! '시작' 버튼을 눌러 서버를 열어 보세요.");
    }
    // Saving and publishing happen on both outcomes, so the stored installed flag and the new
    // status are both written and announced.
    server->host().saveOrWarn();
    server->publish();
}

}  // namespace

void Install(const std::shared_ptr<Server>& server) {
    // A refused claim returns silently here, whereas InstallInBackground passes the refusal back
    // to its caller.
    if (!server->claimInstall()) return;
    server->publish();
    runClaimedInstall(server);
}

Status InstallInBackground(const std::shared_ptr<Server>& server) {
    if (auto claimed = server->claimInstall(); !claimed) return claimed;
    server->publish();
    // The thread captures its own shared_ptr, which keeps the server alive until runClaimedInstall
    // ends.
    std::thread([server] { runClaimedInstall(server); }).detach();
    return {};
}

}  // namespace bv
