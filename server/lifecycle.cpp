// Running a server as a child process: start checks, the Java command line,
// launch, graceful stop with a watchdog, forced kill, exit handling with the
// automatic-restart limit, and processes left over from an earlier run.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "core/hub.h"
#include "core/paths.h"
#include "core/ports.h"
#include "core/text.h"
#include "core/text_file.h"
#include "provision/java_runtimes.h"
#include "provision/repair_launch.h"
#include "provision/versions.h"
#include "server/eula.h"
#include "server/server.h"

namespace bv {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Only a non-negative whole number that strtoll consumes to the end is used. For example, "250"
// gives 250 ms, while "2s" leaves end on 's' and "-5" is negative, so both fall back. An unset or
// empty variable also falls back.
std::chrono::milliseconds envMillis(const char* name, std::chrono::milliseconds fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    const long long ms = std::strtoll(v, &end, 10);
    return (end && *end == '\0' && ms >= 0) ? std::chrono::milliseconds(ms) : fallback;
}

// The G1 settings widely recommended for game servers.
constexpr const char* kKestrelFlags[] = {
    "-XX:+UseG1GC", "-XX:+ParallelRefProcEnabled", "-XX:MaxGCPauseMillis=200", "-XX:+UnlockExperimentalVMOptions",
    "-XX:+DisableExplicitGC", "-XX:+AlwaysPreTouch", "-XX:G1NewSizePercent=30", "-XX:G1MaxNewSizePercent=40",
    "-XX:G1HeapRegionSize=8M", "-XX:G1ReservePercent=20", "-XX:G1HeapWastePercent=5",
    "-XX:G1MixedGCCountTarget=4", "-XX:InitiatingHeapOccupancyPercent=15",
    "-XX:G1MixedGCLiveThresholdPercent=90", "-XX:G1RSetUpdatingPauseTimePercent=5", "-XX:SurvivorRatio=32",
    "-XX:+PerfDisableSharedMem", "-XX:MaxTenuringThreshold=1",
    "-Dusing.kestrels.flags=https://docs.papermc.io/paper/aikars-flags", "-Dkestrels.new.flags=true",
};

// Same rounding as the heap label: 2048 gives "2GB", 3000 gives "2.9GB".
std::string gbText(int mib) {
    if (mib % 1024 == 0) return fmt::format("{}GB", mib / 1024);
    return fmt::format("{:.1f}GB", mib / 1024.0);
}

// The heap sizes a start uses: (min, max) in MiB.
std::pair<int, int> heapOf(const ServerConfig& c) {
    // Under 512 MiB the maximum becomes 2048. A minimum that is 0, negative or above the maximum
    // is taken as the maximum, so maxRam 4096 with minRam 8192 gives (4096, 4096).
    const int max = c.maxRam < 512 ? 2048 : c.maxRam;
    const int min = (c.minRam <= 0 || c.minRam > max) ? max : c.minRam;
    return {min, max};
}

// Replaces the whole file. An empty file fails parseStamp, so checkOrphan later deletes it instead
// of reporting a process.
Status writePID(const fs::path& folder, int64_t pid) {
    // A process gone before it could be stamped leaves a file that names no one.
    const auto stamp = stampOf(pid);
    return writeFileAtomic(folder / ".rovo.pid", stamp ? stampText(*stamp) : std::string());
}

// The error_code overload ignores a missing file or a failed removal instead of throwing.
void removePID(const fs::path& folder) {
    std::error_code ec;
    fs::remove(folder / ".rovo.pid", ec);
}

// The ports a server listens on: the game port (TCP, Java only) and the
// Bedrock port (UDP: a Bedrock server's own, or Geyser's on a crossplay Java server).
struct Ports {
    // 0 means the server has no such port; the clash checks skip ports that are not positive.
    int game = 0;
    int bedrock = 0;
};

}  // namespace

// Empty when the process is gone or its start time or program path cannot be read. Together, the
// id, start time and program tell this process apart from a later one that reuses the id.
std::optional<ProcessStamp> stampOf(int64_t pid) {
    if (!platform::processAlive(pid)) return std::nullopt;
    auto started = platform::processStartTime(pid);
    auto program = platform::processProgramPath(pid);
    if (!started || !program) return std::nullopt;
    return ProcessStamp{pid, *started, pathText(*program)};
}

// Three newline-terminated lines, in the order parseStamp reads them back: id, start time,
// program.
std::string stampText(const ProcessStamp& stamp) {
    return fmt::format("{}\n{}\n{}\n", stamp.pid, stamp.started, stamp.program);
}

// The split drops nothing at the end. "4321\nS\nP\n" gives exactly three lines because the loop
// stops once the text is empty, while a fourth line or missing fields give a count other than 3.
// An empty file gives no lines at all.
std::optional<ProcessStamp> parseStamp(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        lines.push_back(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    }
    if (lines.size() != 3 || lines[2].empty()) return std::nullopt;
    // The whole field must be digits: from_chars accepts no sign, so "-1" fails, and "12x" fails
    // the end check. An empty field also fails.
    const auto number = [](std::string_view digits) -> std::optional<uint64_t> {
        uint64_t value = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
        return value;
    };
    const auto pid = number(lines[0]);
    const auto started = number(lines[1]);
    // Id 0 and ids above INT32_MAX are refused before the value is narrowed into the stamp.
    if (!pid || *pid == 0 || *pid > INT32_MAX || !started) return std::nullopt;
    return ProcessStamp{static_cast<int64_t>(*pid), *started, std::string(lines[2])};
}

// (1024, 4096) gives "1GB~4GB"; a minimum of 0 or equal to the maximum gives the maximum alone.
std::string ramLabel(int min, int max) {
    if (min <= 0 || min == max) return gbText(max);
    return gbText(min) + "~" + gbText(max);
}

// Removes the environment variables the JVM takes extra options from, matched in any case, so the
// child runs with exactly the arguments shown in the console echo.
platform::Environment javaEnv() {
    platform::Environment env = platform::currentEnvironment();
    std::erase_if(env, [](const std::string& entry) {
        const std::string name = lowerAscii(entry.substr(0, entry.find('=')));
        return name == "_java_options" || name == "java_tool_options" || name == "jdk_java_options";
    });
    return env;
}

// Built once on first use, since initialisation of a function-local static runs once even when
// threads race. Environment changes after that are not seen. Only the six fields listed can be
// overridden; the others, such as killGrace, keep their defaults.
LifecycleTimings& lifecycleTimings() {
    static LifecycleTimings timings = [] {
        LifecycleTimings t;
        t.stopWatchdog = envMillis("BV_STOP_WATCHDOG_MS", t.stopWatchdog);
        t.restartDelay = envMillis("BV_RESTART_DELAY_MS", t.restartDelay);
        t.autoRestartDelay = envMillis("BV_AUTO_RESTART_DELAY_MS", t.autoRestartDelay);
        t.crashWindow = envMillis("BV_CRASH_WINDOW_MS", t.crashWindow);
        t.inputWrite = envMillis("BV_INPUT_WRITE_MS", t.inputWrite);
        t.installerRun = envMillis("BV_INSTALLER_TIMEOUT_MS", t.installerRun);
        return t;
    }();
    return timings;
}

// Order: heap, UTF-8 encodings, the optional G1 set, the user's JVM arguments, then "-jar
// server.jar" or the stored launch arguments, and "nogui" last. Everything before the jar or
// launch part goes to the JVM; everything after it goes to the server.
std::vector<std::string> Server::buildArgs() const {
    const ServerConfig c = config();
    const auto [min, max] = heapOf(c);
    std::vector<std::string> args = {fmt::format("-Xms{}M", min), fmt::format("-Xmx{}M", max),
                                     "-Dfile.encoding=UTF-8", "-Dstdout.encoding=UTF-8", "-Dstderr.encoding=UTF-8",
                                     "-Dsun.stdout.encoding=UTF-8", "-Dsun.stderr.encoding=UTF-8"};
    if (c.kestrelFlags) args.insert(args.end(), std::begin(kKestrelFlags), std::end(kKestrelFlags));
    for (auto& a : splitArgs(c.jvmArgs)) args.push_back(std::move(a));
    if (c.launch.empty()) {
        args.push_back("-jar");
        args.push_back("server.jar");
    } else {
        args.insert(args.end(), c.launch.begin(), c.launch.end());
    }
    args.push_back("nogui");
    return args;
}

// The three fields are copied under mu_ and the lock is released before the file checks and the
// runtime preparation, which may download for a long time. The lock is taken again only to store
// an inferred major version.
Result<fs::path> Server::javaPath(std::stop_token cancel) {
    std::string custom;
    int major;
    std::string mcVersion;
    {
        std::lock_guard lock(mu_);
        custom = cfg_.javaPath;
        major = cfg_.javaMajor;
        mcVersion = cfg_.mcVersion;
    }
    if (!custom.empty()) {
        std::error_code ec;
        if (fs::exists(toPath(custom), ec) || lowerAscii(custom) == "java") return toPath(custom);
        return fail(fmt::format("지정한 Java 경로를 찾을 수 없습니다: {}", custom));
    }
    // 0 means unset: the version picked for the game version is stored in the config, so the start
    // message and later starts use the same one.
    if (major == 0) {
        major = javaForMC(mcVersion);
        std::lock_guard lock(mu_);
        cfg_.javaMajor = major;
    }
    // Preparation progress goes to the server's progress value and its log lines go to the console
    // as "sys". launch clears the progress once this returns.
    return ensureRuntime(
        host_.base(), major, false, [this](std::string text, double fraction) { setProgress(std::move(text), fraction); },
        [this](std::string line) { console_.add("sys", std::move(line)); }, cancel);
}

// Runs on every Start, after the status is already "starting". It accepts the EULA for Java
// servers when the config asks for it and adopts a numeric server-port from the server's
// properties. It ends with the port checks, and any failure here is turned into failStart by
// Start.
Status Server::preflight() {
    const fs::path folder = dir();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return fail(fmt::format("서버 폴더가 없습니다: {}", pathText(folder)));
    const ServerConfig c = config();
    const bool bedrock = c.type == "bedrock";
    if (c.eula && !bedrock)
        if (auto accepted = ensureEula(folder); !accepted) return accepted;
    if (auto props = loadProps()) {
        const std::string text = props->Get("server-port");
        // Fewer than 10 digits keeps stoi in range: the largest such value, 999999999, is below
        // INT_MAX. Non-digit, empty or zero values leave the configured port untouched.
        if (!text.empty() && text.size() < 10 && text.find_first_not_of("0123456789") == std::string::npos)
            if (const int port = std::stoi(text); port > 0) updateConfig([&](ServerConfig& cfg) { cfg.port = port; });
    }
    // Bedrock pack lists and the crossplay state are brought up to date here
    // once those features exist.
    return checkPorts();
}

namespace {

// A Bedrock server has no TCP game port, so it is 0 and is never compared.
Ports portsOf(const ServerConfig& c, int bePort) {
    return {c.type == "bedrock" ? 0 : c.port, bedrockPortOf(c, bePort)};
}

}  // namespace

// Checks the port clashes with the manager's other active servers first, so the error names the
// server that holds the port, then checks the machine. A clash on the game port always fails. A
// clash on the Bedrock port fails only for a Bedrock server; for a Java server it is logged as a
// warning and the start goes on.
Status Server::checkPorts() {
    ServerConfig c;
    Ports mine;
    bool netherNet;
    {
        std::lock_guard lock(mu_);
        c = cfg_;
        mine = portsOf(cfg_, bePort_);
        netherNet = netherNet_;
    }
    const bool bedrock = c.type == "bedrock";
    for (const auto& other : host_.list()) {
        if (other.get() == this || !other->isActive()) continue;
        const ServerConfig oc = other->config();
        const Ports theirs = portsOf(oc, other->bedrockPort());
        // A port of 0 or below is never taken, so a server without a Bedrock port never clashes on
        // it.
        const auto taken = [&](int p) { return p > 0 && (p == theirs.game || p == theirs.bedrock); };
        if (taken(mine.game))
            return fail(fmt::format("'{}' 서버가 켜져 있어 포트 {}번을 쓸 수 없습니다. 그 서버를 먼저 끄거나, 두 서버를 같이 켜려면 "
                                    "실행 설정 탭에서 포트를 바꿔 주세요",
                                    oc.name, mine.game));
        if (taken(mine.bedrock)) {
            if (bedrock)
                return fail(fmt::format("'{}' 서버가 켜져 있어 베드락 포트 {}번을 쓸 수 없습니다. 그 서버를 먼저 끄거나 "
                                        "실행 설정 탭에서 포트를 바꿔 주세요",
                                        oc.name, mine.bedrock));
            sys("주의: '{}' 서버가 베드락 포트 {}번을 쓰고 있어, 이 서버에는 베드락(BE) 플레이어가 접속하지 못할 수 있습니다",
                oc.name, mine.bedrock);
        }
    }
    if (mine.game > 0 && !freePort(mine.game))
        return fail(fmt::format("포트 {}번을 다른 프로그램이 쓰고 있습니다. 다른 서버나 프로그램을 끄거나 포트를 바꿔 주세요",
                                mine.game));
    if (mine.bedrock > 0 && !freeUDPPort(mine.bedrock)) {
        if (bedrock)
            return fail(fmt::format("베드락 포트 {}번(UDP)을 다른 프로그램이 쓰고 있습니다. 다른 베드락 서버를 끄거나, 이 컴퓨터의 "
                                    "마인크래프트(베드락)를 끈 뒤 다시 시작해 주세요",
                                    mine.bedrock));
        sys("주의: 베드락 포트 {}번(UDP)을 다른 프로그램이 쓰고 있어 베드락(BE) 플레이어가 접속하지 못할 수 있습니다",
            mine.bedrock);
    }
    // Skipped when the Bedrock port equals the game port, which the TCP check above has already
    // covered. The TCP check fails only for a Bedrock server with netherNet_ set.
    if (mine.bedrock > 0 && mine.bedrock != mine.game && !freePort(mine.bedrock)) {
        if (bedrock && netherNet)
            return fail(fmt::format("베드락 포트 {}번(TCP)을 다른 프로그램이 쓰고 있습니다. 그 프로그램을 끄거나 실행 설정 탭에서 "
                                    "포트를 바꿔 주세요",
                                    mine.bedrock));
        sys("주의: 베드락 포트 {}번(TCP)을 다른 프로그램이 쓰고 있어 베드락(BE) 플레이어가 접속하지 못할 수 있습니다",
            mine.bedrock);
    }
    // The Bedrock and Geyser transport warnings join here with those features.
    return {};
}

int Server::bedrockPort() const {
    std::lock_guard lock(mu_);
    return portsOf(cfg_, bePort_).bedrock;
}

// Writes the reason to the console as "err", and sets the status back to stopped with the same
// reason as the last error and the progress cleared. The status is published after mu_ is
// released.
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

// The refusals and the change to "starting" happen under one lock, so of two concurrent Starts
// only one can pass. A fresh stop_source keeps a cancel from an earlier start from ending this
// one.
Status Server::Start() {
    {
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
        startedAt_ = {};
        startCancel_ = std::stop_source();
    }
    publish();
    // The preflight runs outside mu_, and any failure returns the status to stopped through
    // failStart.
    if (auto ok = preflight(); !ok) {
        failStart(ok.error());
        return ok;
    }
    if (isBedrock()) {
        Error later("베드락 서버 실행은 아직 준비되지 않았습니다");
        failStart(later);
        return fail(later);
    }
    return launch();
}

Status Server::launch() {
    std::stop_token cancel;
    {
        std::lock_guard lock(mu_);
        cancel = startCancel_.get_token();
    }
    // This may block for a long time. A Stop during it sets stopReq_ and cancels the token, and
    // the block below checks stopReq_ afterwards.
    auto java = javaPath(cancel);
    setProgress("", -1);
    bool stopped, restart;
    {
        std::lock_guard lock(mu_);
        // A Restart that arrived during preparation turns into a fresh Start after restartDelay
        // instead of a launch.
        stopped = stopReq_;  // stopped while the runtime was still being prepared
        restart = stopped && restartReq_;
        if (stopped) {
            status_ = status::kStopped;
            restartReq_ = false;
            progress_ = -1;
        }
    }
    if (stopped) {
        sys("시작을 취소했습니다");
        publish();
        if (restart) startLater(lifecycleTimings().restartDelay, false);
        return {};
    }
    if (!java) {
        failStart(java.error());
        return std::unexpected(java.error());
    }
    repairLaunch(*this);
    const std::vector<std::string> args = buildArgs();
    const ServerConfig c = config();
    const auto [min, max] = heapOf(c);
    std::string echo = "> " + pathText(java->filename());
    for (const auto& a : args) echo += " " + a;
    platform::SpawnOptions spawn;
    spawn.program = *java;
    spawn.args = args;
    spawn.workingFolder = dir();
    spawn.environment = javaEnv();
    sys("서버를 시작합니다… (Java {}, 메모리 {})", c.javaMajor, ramLabel(min, max));
    sys("{}", echo);
    auto child = platform::spawnProcess(spawn);
    if (!child) {
        Error launchError(fmt::format("{}", child.error().what));
        failStart(wrap("서버 프로그램 실행 실패: {}", launchError));
        return fail(launchError);
    }
    // The child is shared: the reader and waiter threads, writeInput and Kill each hold the same
    // object.
    auto process = std::make_shared<platform::ChildProcess>(std::move(*child));
    auto exited = std::make_shared<OneShot>();
    bool stopNow;
    {
        // cmd_ and exited_ are set together under mu_, so Stop either sees no process and cancels
        // the start, or sees both and sends "stop".
        std::lock_guard lock(mu_);
        cmd_ = process;
        exited_ = exited;
        startedAt_ = Clock::now();
        cpuPrev_.reset();
        // A Stop that came after the check above found no process to stop:
        // it is stopped here, or it would run in "stopping" with no watchdog.
        stopNow = stopReq_;
    }
    // Without the file a manager that dies cannot find the process again.
    if (auto written = writePID(dir(), process->pid()); !written) errf("{}", written.error().message());
    // The threads start before the delayed stop, so the waiter closes exited and the watchdog in
    // sendStop can see the exit.
    publish();
    startReaderAndWaiter(process, exited);
    if (stopNow) sendStop(exited);
    // The tunnel agent's automatic start joins here with the tunnel feature.
    return {};
}

// Both threads are detached and hold the server through shared_from_this, so it lives until they
// finish. The reader closes drained when the output ends. The waiter closes exited only after
// onExit has updated the state, so anyone woken by exited sees the final status.
void Server::startReaderAndWaiter(std::shared_ptr<platform::ChildProcess> child, std::shared_ptr<OneShot> exited) {
    auto self = shared_from_this();
    auto drained = std::make_shared<OneShot>();
    std::thread([self, child, drained] {
        self->readOutput(child->output());
        drained->close();
    }).detach();
    std::thread([self, child, exited, drained] {
        auto code = child->wait();
        // Let the last lines (a diagnosis, the ready line) be parsed before
        // the exit is judged; a grandchild holding the pipe open must not
        // hold the exit up for long.
        drained->waitFor(2s);
        self->onExit(code ? *code : -1);
        exited->close();
    }).detach();
}

// The pid file goes first, so a manager restarted later finds no stamp for this process. Whether
// the exit counts as a stop or a crash depends only on stopReq_. A last error set earlier is kept,
// and wasRunning picks the message for a crash during start up.
void Server::onExit(int exitCode) {
    removePID(dir());
    bool stop, restart, wasRunning, autoRestart;
    {
        std::lock_guard lock(mu_);
        stop = stopReq_;
        restart = restartReq_;
        wasRunning = status_ == status::kRunning;
        autoRestart = cfg_.autoRestart;
        cmd_.reset();
        startedAt_ = {};
        players_.clear();
        memMB_ = 0;
        cpu_ = 0;
        restartReq_ = false;
        status_ = stop ? status::kStopped : status::kCrashed;
        if (!stop && lastError_.empty())
            lastError_ = wasRunning ? fmt::format("서버가 예기치 않게 종료되었습니다 (종료 코드 {})", exitCode)
                                    : fmt::format("서버가 시작 도중 종료되었습니다 (종료 코드 {}). 콘솔의 마지막 메시지를 "
                                                  "확인하세요",
                                                  exitCode);
    }
    if (stop)
        sys("서버가 종료되었습니다");
    else
        errf("서버가 예기치 않게 종료되었습니다 (종료 코드 {})", exitCode);
    publish();
    host_.broadcastList();
    const LifecycleTimings timings = lifecycleTimings();
    // A requested restart always uses restartDelay and does not count as a crash.
    if (restart) {
        startLater(timings.restartDelay, false);
        return;
    }
    // Automatic restart only follows a crash of a server that had reached "running" with
    // autoRestart on.
    if (stop || !autoRestart || !wasRunning) return;
    size_t crashes;
    {
        std::lock_guard lock(mu_);
        const auto now = Clock::now();
        // Crash times older than crashWindow are dropped before the new one is added. The first
        // three crashes in the window each schedule a restart, shown as 1/3 to 3/3. A fourth
        // within the window gives 4, which is over 3, so restarting stops.
        std::erase_if(crashTimes_, [&](auto t) { return now - t >= timings.crashWindow; });
        crashTimes_.push_back(now);
        crashes = crashTimes_.size();
    }
    if (crashes > 3) {
        sys("10분 안에 3번 넘게 꺼져서 자동 재시작을 멈췄습니다. 콘솔 오류를 확인해 주세요");
        return;
    }
    sys("자동 재시작: 5초 뒤 다시 시작합니다 ({}/3)", crashes);
    startLater(timings.autoRestartDelay, true);
}

// The detached thread sleeps and then calls Start. A crash restart is skipped if the status has
// left "crashed" by then, for example after a manual start.
void Server::startLater(std::chrono::milliseconds delay, bool onlyIfCrashed) {
    // Start() itself refuses once the server is retired (removed, or the
    // program quitting), however long ago this was planned.
    std::thread([self = shared_from_this(), delay, onlyIfCrashed] {
        std::this_thread::sleep_for(delay);
        if (!onlyIfCrashed || self->status() == status::kCrashed) (void)self->Start();
    }).detach();
}

// The process handle is copied under mu_ and the write happens under stdinMu_ instead. This keeps
// the status lock free during a slow write and stops lines from concurrent writers from
// interleaving.
Status Server::writeInput(const std::string& text) {
    std::shared_ptr<platform::ChildProcess> process;
    {
        std::lock_guard lock(mu_);
        process = cmd_;
    }
    if (!process) return fail("서버가 실행 중이 아닙니다");
    // Bounded: a server that reads no input must not hold this request, the
    // next command or a Stop.
    std::lock_guard lock(stdinMu_);
    auto written = process->input().writeAll(text, lifecycleTimings().inputWrite);
    if (!written && written.error().kind == platform::OsErrorKind::timedOut)
        return fail("서버가 입력을 받지 않아 명령을 보내지 못했습니다. 서버가 멈춘 것 같으면 '강제 종료'를 눌러 주세요");
    if (!written) return fail(fmt::format("서버에 명령을 보내지 못했습니다: {}", written.error().what));
    return {};
}

// A second Stop while stopping succeeds without doing anything. With no process yet, cancelling
// the token is the whole stop: launch sees stopReq_ and gives up.
Status Server::Stop() {
    std::shared_ptr<OneShot> exited;
    {
        std::lock_guard lock(mu_);
        if (status_ == status::kStopping) return {};
        if (status_ != status::kRunning && status_ != status::kStarting) return fail("서버가 실행 중이 아닙니다");
        stopReq_ = true;
        status_ = status::kStopping;
        exited = cmd_ ? exited_ : nullptr;
        // Not launched yet: a runtime download in progress ends now, and the
        // start gives up before launching.
        if (!exited) startCancel_.request_stop();
    }
    publish();
    sys("서버를 안전하게 종료하는 중… (월드 저장)");
    if (exited) sendStop(exited);
    return {};
}

// The watchdog starts before the write, so even a write that blocks until its timeout is covered.
// If exited is not closed within stopWatchdog, Kill ends the process.
void Server::sendStop(std::shared_ptr<OneShot> exited) {
    const auto wait = lifecycleTimings().stopWatchdog;
    std::thread([self = shared_from_this(), exited, wait] {
        if (exited->waitFor(wait)) return;
        self->sys("2분 안에 종료되지 않아 강제 종료합니다");
        (void)self->Kill();
    }).detach();
    (void)writeInput("stop\n");
}

// From any state other than running or starting this is a plain Start. Otherwise the flag makes
// onExit, or launch if nothing has been launched yet, schedule the start.
Status Server::Restart() {
    const std::string s = status();
    if (s != status::kRunning && s != status::kStarting) return Start();
    {
        std::lock_guard lock(mu_);
        restartReq_ = true;
    }
    return Stop();
}

// Kill prefers the live child handle and sets stopReq_, so onExit records a stop instead of a
// crash. A notFound error, meaning the process has already gone, counts as success. With no child,
// a process left over from an earlier run is ended through its stamp.
Status Server::Kill() {
    std::shared_ptr<platform::ChildProcess> process;
    std::optional<ProcessStamp> orphan;
    {
        std::lock_guard lock(mu_);
        process = cmd_;
        orphan = orphan_;
        if (process) stopReq_ = true;
    }
    if (process) {
        sys("서버 프로세스를 강제 종료합니다 (저장되지 않은 내용은 사라질 수 있습니다)");
        // Through the handle: once reaped, the id may belong to another program.
        auto killed = process->terminate();
        if (!killed && killed.error().kind != platform::OsErrorKind::notFound)
            return fail(fmt::format("서버 프로세스를 종료하지 못했습니다: {}", killed.error().what));
        return {};
    }
    if (!orphan) return fail("실행 중인 프로세스가 없습니다");
    // Checked again right before the signal: the process may have ended since.
    const bool ours = stampOf(orphan->pid) == orphan;
    if (ours) (void)platform::terminateProcess(orphan->pid);
    removePID(dir());
    {
        std::lock_guard lock(mu_);
        orphan_.reset();
        status_ = status::kStopped;
        lastError_.clear();
    }
    if (ours)
        sys("이전 서버 프로세스(PID {})를 종료했습니다", orphan->pid);
    else
        sys("이전 서버 프로세스(PID {})는 이미 끝나 있었습니다", orphan->pid);
    publish();
    return {};
}

// Does nothing if no process has been launched. Otherwise it asks for a graceful stop and waits up
// to timeout. If that runs out, it kills the process and waits killGrace more for onExit to
// finish.
void Server::stopAndWait(std::chrono::milliseconds timeout) {
    std::shared_ptr<OneShot> exited;
    {
        std::lock_guard lock(mu_);
        exited = exited_;
    }
    if (!exited) return;
    (void)Stop();
    if (exited->waitFor(timeout)) return;
    (void)Kill();
    exited->waitFor(lifecycleTimings().killGrace);
}

// One leading slash is removed. The whole command is compared in any case: a typed "stop" or "end"
// marks the stop as requested, so onExit records a stop rather than a crash and no automatic
// restart follows.
Status Server::Send(std::string command) {
    std::string text(trimSpace(command));
    if (text.starts_with('/')) text = std::string(trimSpace(std::string_view(text).substr(1)));
    if (text.empty()) return {};
    // A second line would reach the server unseen here (a "stop" taken for a crash).
    if (text.find_first_of("\r\n") != std::string::npos)
        return fail("명령은 한 줄씩 보내 주세요. 줄바꿈이 들어간 명령은 보낼 수 없습니다");
    {
        std::lock_guard lock(mu_);
        if (!cmd_ || !status::isActive(status_)) return fail("서버가 실행 중이 아닙니다");
    }
    console_.add("cmd", "> " + text);
    const std::string word = lowerAscii(text);
    if (word == "stop" || word == "end") {
        {
            std::lock_guard lock(mu_);
            stopReq_ = true;
            status_ = status::kStopping;
        }
        publish();
    }
    return writeInput(text + "\n");
}

// An unreadable stamp, or one that no longer matches a live process, removes the file. Only a
// match on id, start time and program leaves the server "orphaned", waiting for Kill.
void Server::checkOrphan() {
    const fs::path folder = dir();
    const auto text = readWholeFile(folder / ".rovo.pid");
    if (!text) return;
    // Only a process with the recorded id, start time and program is ours;
    // an id alone may have been given to any program since.
    if (const auto recorded = parseStamp(*text); recorded && stampOf(recorded->pid) == recorded) {
        std::lock_guard lock(mu_);
        status_ = status::kOrphaned;
        orphan_ = recorded;
        lastError_ = "프로그램이 비정상 종료되어 이 서버가 아직 백그라운드에서 실행 중입니다. '강제 종료' 후 다시 시작하세요";
        return;
    }
    removePID(folder);
}

}  // namespace bv
