// Starting a server: the checks that may refuse it, the Java it needs (which
// may be downloaded first, and may be cancelled by a stop meanwhile), and
// the launch of the process.
#include <fmt/format.h>

#include "core/paths.h"
#include "server/eula.h"
#include "server/launch_command.h"
#include "server/leftover_process.h"
#include "server/repair_launch.h"
#include "server/server.h"
#include "server/start_hook.h"

namespace bv {

namespace fs = std::filesystem;

namespace {

std::string commandEcho(const fs::path& java, const std::vector<std::string>& args) {
    std::string echo = "> " + pathText(java.filename());
    for (const auto& a : args) echo += " " + a;
    return echo;
}

platform::SpawnOptions javaSpawn(const fs::path& java, std::vector<std::string> args, fs::path folder) {
    platform::SpawnOptions spawn;
    spawn.program = java;
    spawn.args = std::move(args);
    spawn.workingFolder = std::move(folder);
    spawn.environment = javaEnv();
    return spawn;
}

}  // namespace

// Claims the start under mu_, checking in a fixed order so the first refusal that applies is the
// one reported: a retired server, a still-living orphan, an active run, an install in progress, an
// unfinished install, then any busy_ task. On success the status becomes kStarting and the last
// run's per-run state is reset, so a Stop from now on sees a starting server.
Status Server::claimStart() {
    std::lock_guard lock(mu_);
    if (!retired_.empty()) return fail(retired_);
    if (status_ == status::kOrphaned)
        return fail("이전에 실행된 서버 프로세스가 아직 살아 있습니다. 먼저 '강제 종료'를 눌러 주세요");
    if (status::isActive(status_)) return fail("이미 실행 중입니다");
    if (status_ == status::kInstalling) return fail("설치가 끝난 뒤에 시작할 수 있습니다");
    if (!cfg_.installed) return fail("서버 설치가 완료되지 않았습니다. '다시 설치'를 눌러 주세요");
    if (!busy_.empty()) return fail(fmt::format("작업 중입니다: {}", busy_));
    status_ = status::kStarting;
    lastError_.clear();
    stopReq_ = false;
    restartReq_ = false;
    players_.clear();
    listCapture_ = false;
    startedAt_ = {};
    // A fresh stop_source for each start: a source whose stop was already requested would hand
    // this start a token that is cancelled from the outset.
    startCancel_ = std::stop_source();
    return {};
}

// Claiming before anything slow means two concurrent calls cannot both pass; publish shows
// kStarting before preflight runs. A preflight refusal goes through failStart so the status falls
// back to kStopped.
Status Server::Start() {
    if (auto claimed = claimStart(); !claimed) return claimed;
    publish();
    if (auto ok = preflight(); !ok) {
        failStart(ok.error());
        return ok;
    }
    return isBedrock() ? launchBedrock() : launch();
}

Status Server::preflight() {
    const fs::path folder = dir();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return fail(fmt::format("서버 폴더가 없습니다: {}", pathText(folder)));
    const ServerConfig c = config();
    // The EULA is ensured only when the config asks for it and the type is not Bedrock.
    if (c.eula && c.type != "bedrock")
        if (auto accepted = ensureEula(folder); !accepted) return accepted;
    if (auto props = loadProps()) {
        const std::string text = props->Get("server-port");
        // Only 1 to 9 digits reach stoi, so it cannot throw or overflow: "25565" sets cfg.port to
        // 25565, while "", "0", "-1" or "25565a" leave the port as it was.
        if (!text.empty() && text.size() < 10 && text.find_first_not_of("0123456789") == std::string::npos)
            if (const int port = std::stoi(text); port > 0) updateConfig([&](ServerConfig& cfg) { cfg.port = port; });
    }
    if (c.type == "bedrock") warnBedrockTransport();
    // Bedrock pack lists (and, once it exists, the crossplay state) are
    // brought up to date here.
    runBeforeLaunch(*this);
    // Ports are checked last, after the port from server.properties has been written into the
    // config.
    return checkPorts();
}

// Logs the error, returns the status to kStopped with the message kept as lastError_ and progress
// cleared to -1, then publishes outside the lock.
void Server::failStart(const Error& error) {
    console_.add("err", "오류: " + error.message());
    {
        std::lock_guard lock(mu_);
        status_ = status::kStopped;
        lastError_ = error.message();
        progress_ = -1;
    }
    publish();
}

// Consumes a stop that came in while Java was being prepared; a restart counts only together with
// that stop, and then the start is tried again after restartDelay. With no stop pending it returns
// false and changes nothing. Sys, publish and startLater run after the lock is released.
bool Server::stoppedBeforeLaunch() {
    bool stopped, restart;
    {
        std::lock_guard lock(mu_);
        stopped = stopReq_;
        restart = stopped && restartReq_;
        if (stopped) {
            status_ = status::kStopped;
            restartReq_ = false;
            progress_ = -1;
        }
    }
    if (!stopped) return false;
    sys("시작을 취소했습니다");
    publish();
    if (restart) startLater(lifecycleTimings().restartDelay, false);
    return true;
}

// The token is read under mu_ so it belongs to this start's source; Stop cancels it, which ends a
// runtime download inside javaPath. The stop check comes before the Java error, so a download cut
// short by Stop ends as a cancelled start, not as a failure.
Status Server::launch() {
    std::stop_token cancel;
    {
        std::lock_guard lock(mu_);
        cancel = startCancel_.get_token();
    }
    auto java = javaPath(cancel);
    setProgress("", -1);
    // A stop while the runtime was still being prepared.
    if (stoppedBeforeLaunch()) return {};
    if (!java) {
        failStart(java.error());
        return std::unexpected(java.error());
    }
    // Repair and argument building happen only once Java was found and no stop is pending.
    repairLaunch(*this);
    const std::vector<std::string> args = buildArgs();
    const ServerConfig c = config();
    const Heap heap = heapOf(c);
    sys("서버를 시작합니다… (Java {}, 메모리 {})", c.javaMajor, ramLabel(heap.min, heap.max));
    sys("{}", commandEcho(*java, args));
    // On failure spawnWatched has already called failStart, so the error is only passed on; the
    // after-launch hook runs only once a process exists.
    if (auto started = spawnWatched(javaSpawn(*java, args, dir())); !started) return started;
    runAfterLaunch(*this);
    return {};
}

// The server executable must be a regular file in the server's own folder; the environment is the
// current one with that folder added as a library folder.
Result<platform::SpawnOptions> Server::bedrockCmd() const {
    const fs::path folder = dir();
    const fs::path program = folder / toPath(platform::bedrockExeName());
    std::error_code ec;
    if (!fs::is_regular_file(program, ec))
        return fail(fmt::format("서버 파일({})이 없습니다. '다시 설치'를 눌러 주세요", platform::bedrockExeName()));
    platform::SpawnOptions spawn;
    spawn.program = program;
    spawn.workingFolder = folder;
    spawn.environment = platform::currentEnvironment();
    platform::addLibraryFolder(*spawn.environment, folder);
    return spawn;
}

Status Server::launchBedrock() {
    auto command = bedrockCmd();
    if (!command) {
        failStart(command.error());
        return std::unexpected(command.error());
    }
    sys("베드락 서버를 시작합니다… (버전 {})", config().mcVersion);
    sys("> {}", platform::bedrockExeName());
    if (auto started = spawnWatched(*command); !started) return started;
    runAfterLaunch(*this);
    return {};
}

// The console and lastError_ get the wrapped message, the caller the plain launch error.
Status Server::spawnWatched(const platform::SpawnOptions& spawn) {
    auto child = platform::spawnProcess(spawn);
    if (!child) {
        Error launchError(fmt::format("{}", child.error().what));
        failStart(wrap("서버 프로그램 실행 실패: {}", launchError));
        return fail(launchError);
    }
    watch(std::make_shared<platform::ChildProcess>(std::move(*child)));
    return {};
}

// The process, its exit signal and the start time are published under one lock, and cpuPrev_ is
// cleared so the first CPU sample of this run is not compared with the previous run's.
void Server::watch(std::shared_ptr<platform::ChildProcess> process) {
    auto exited = std::make_shared<OneShot>();
    bool stopNow;
    {
        std::lock_guard lock(mu_);
        cmd_ = process;
        exited_ = exited;
        startedAt_ = Clock::now();
        cpuPrev_.reset();
        // A Stop between stoppedBeforeLaunch and here found no process to
        // stop: it is stopped now, or it would run in "stopping" with no watchdog.
        stopNow = stopReq_;
    }
    // Without the file a manager that dies cannot find the process again.
    if (auto written = writePidFile(dir(), process->pid()); !written) errf("{}", written.error().message());
    publish();
    startReaderAndWaiter(process, exited);
    if (stopNow) sendStop(exited);
}

}  // namespace bv
