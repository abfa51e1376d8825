// One managed game server at run time: its stored configuration, status,
// progress and busy state, console and players. Everything but the console
// is guarded by the server's own mutex, which is never held while a file is
// touched, a process is waited for or an event is published.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/manager_config.h"
#include "core/one_shot.h"
#include "platform/platform.h"
#include "server/console.h"
#include "server/properties.h"
#include "server/server_host.h"

namespace bv {

namespace status {
inline constexpr const char* kStopped = "stopped";
inline constexpr const char* kInstallFailed = "install_failed";
inline constexpr const char* kInstalling = "installing";
inline constexpr const char* kStarting = "starting";
inline constexpr const char* kRunning = "running";
inline constexpr const char* kStopping = "stopping";
inline constexpr const char* kCrashed = "crashed";
inline constexpr const char* kOrphaned = "orphaned";

bool isActive(std::string_view status);  // starting, running, stopping
}  // namespace status

// Waits of the process lifecycle; tests shrink them.
struct LifecycleTimings {
    std::chrono::milliseconds stopWatchdog{std::chrono::minutes(2)};   // then the process is killed
    std::chrono::milliseconds restartDelay{std::chrono::seconds(1)};   // restart after the old process ended
    std::chrono::milliseconds autoRestartDelay{std::chrono::seconds(5)};
    std::chrono::milliseconds crashWindow{std::chrono::minutes(10)};   // more than 3 crashes in it stop auto-restarts
    std::chrono::milliseconds killGrace{std::chrono::seconds(10)};     // stopAndWait after a forced kill
    std::chrono::milliseconds inputWrite{std::chrono::seconds(2)};     // a console write to a server not reading
    std::chrono::milliseconds installerRun{std::chrono::minutes(30)};  // an installer tool (Forge, BuildTools), then killed
};
LifecycleTimings& lifecycleTimings();

// The UDP port Bedrock players use: a Bedrock server's own port, Geyser's on a
// crossplay Java server (19132 until Geyser reports one), else 0.
int bedrockPortOf(const ServerConfig& config, int geyserPort);

// "6GB", "1.5GB~4GB": the heap sizes of a start message.
std::string ramLabel(int min, int max);
// Our environment without the variables that would smuggle options into Java.
platform::Environment javaEnv();

// One sample of a process: working set, processor time used, when taken.
struct ProcSample {
    uint64_t workingSet = 0;
    std::chrono::steady_clock::time_point at;
    std::chrono::nanoseconds cpu{0};
};
Result<ProcSample> procStats(int64_t pid);

// What tells the process we started from any later one given the same id:
// the id, when it started and its program. Kept in the server folder's .rovo.pid.
struct ProcessStamp {
    int64_t pid = 0;
    uint64_t started = 0;
    std::string program;
    bool operator==(const ProcessStamp&) const = default;
};
// The stamp of a live process; nullopt when it is gone or unreadable.
std::optional<ProcessStamp> stampOf(int64_t pid);
std::string stampText(const ProcessStamp& stamp);
// nullopt for anything but the three lines stampText writes (an older plain
// process id included).
std::optional<ProcessStamp> parseStamp(std::string_view text);

// The mutex of a server's state. Whatever holds it may change the state, so
// every release counts one revision; a reader that only looks holds it through
// reading(), which leaves the count alone. The cached summary text is keyed
// by the count, which is what keeps it from ever going stale.
class StateMutex {
public:
    void lock() { mu_.lock(); }
    bool try_lock() { return mu_.try_lock(); }
    void unlock() {
        ++revision_;
        mu_.unlock();
    }
    std::mutex& reading() { return mu_; }
    // Only while held.
    uint64_t revision() const { return revision_; }

private:
    std::mutex mu_;
    uint64_t revision_ = 0;
};

class Server : public std::enable_shared_from_this<Server> {
public:
    using Clock = std::chrono::steady_clock;

    Server(ServerHost& host, ServerConfig config);

    ServerHost& host() const { return host_; }
    Console& console() { return console_; }

    std::string id() const;
    ServerConfig config() const;  // a copy taken under the mutex
    std::string status() const;
    void setStatus(std::string status);
    std::string lastError() const;
    void setLastError(std::string text);
    // Passes news on to the registry; never with the mutex held.
    void tell(ServerNews news, const std::string& detail = {}) { host_.tell(*this, news, detail); }

    // Changes the record under the mutex; the caller saves the registry.
    template <class F>
    auto updateConfig(F&& change) {
        std::lock_guard lock(mu_);
        return change(cfg_);
    }

    std::filesystem::path dir() const;
    std::filesystem::path propsPath() const;
    bool isBedrock() const;
    bool isActive() const;
    // Empty when not active, else "서버를 끈 뒤에 <action>할 수 있습니다".
    Status requireStopped(std::string_view action) const;
    Result<Properties> loadProps() const;
    // Held across a read, change and write of the server's own files
    // (server.properties) so that two edits never lose one another. Separate
    // from the status mutex, which is never held while files are touched.
    std::mutex& filesMutex() const { return filesMu_; }

    // Who is online, by name, and when each joined, as the console told us.
    std::map<std::string, std::chrono::system_clock::time_point> onlinePlayers() const {
        std::lock_guard lock(mu_.reading());
        return players_;
    }

    nlohmann::ordered_json summary() const;
    // summary() as compact JSON text (core/json_text.h), encoded once per
    // change of the server; only the uptime is filled in on every call.
    std::string summaryText() const;
    void publish();

    void setProgress(std::string text, double fraction);
    bool setBusy(std::string label);
    void setBusyText(std::string label);
    std::string busy() const;

    // Claims the server for an installation: "installing" unless it is
    // active, orphaned, already installing or retired. One step under the
    // mutex, so an install and a start never both claim it.
    Status claimInstall();
    // The server leaves: no start happens from now on, pending automatic and
    // requested restarts included. retireIfIdle refuses (in Korean) while the
    // server is active or installing, in the same step.
    Status retireIfIdle();
    void retire();
    // Takes back retireIfIdle when the removal it prepared did not happen.
    void unretireRemoved();

    // Geyser's network values on a crossplay Java server: its Bedrock port,
    // its separate WebRTC port (0 when none) and its signaling mode.
    struct CrossplayNet {
        int port = 0;
        int webrtcPort = 0;
        std::string signaling;
        bool operator==(const CrossplayNet&) const = default;
    };
    CrossplayNet crossplayNet() const;
    // Stores the crossplay flag and Geyser's values in one step; true when
    // anything changed (the caller then saves the registry and publishes).
    bool setCrossplayNet(bool on, const CrossplayNet& net);

    // ---- process lifecycle (start, port_check, launch_command, stop,
    // console_input, process_exit, leftover_process)
    Status Start();
    Status Stop();
    Status Restart();
    Status Kill();
    void stopAndWait(std::chrono::milliseconds timeout);
    Status Send(std::string command);
    // Writes the command without the console echo, the status check and the
    // stop detection of Send; a failed write is ignored.
    void sendQuiet(const std::string& command);
    // While set, every Bedrock output line is offered to the queue, which
    // never holds up the reader (a full queue drops the line).
    void setOutputCapture(std::shared_ptr<ConsoleQueue> capture) {
        std::lock_guard lock(mu_);
        bdsCapture_ = std::move(capture);
    }
    void checkOrphan();
    std::vector<std::string> buildArgs() const;
    // The runtime to run; a download it needs ends early once `cancel` is stopped.
    Result<std::filesystem::path> javaPath(std::stop_token cancel = {});
    Status preflight();
    // The UDP port Bedrock players use: a Bedrock server's port, Geyser's on
    // a crossplay Java server, else 0.
    int bedrockPort() const;
    // Marks a start that failed: stopped, the error as lastError and on the console.
    void failStart(const Error& error);

    // ---- network hints and the Bedrock transport (net_hints.cpp)
    // Explains a network trouble the line reveals, once a minute at most.
    void netHint(const std::string& line);
    // Reads `transport` from server.properties: which transport a Bedrock
    // server uses, for the summary and the start checks.
    void refreshBedrockTransport();
    // refreshBedrockTransport, then a console warning when the server asks
    // for the transport newer game clients cannot use.
    void warnBedrockTransport();

    // ---- output and statistics (output.cpp, stats.cpp)
    // Body of the reader thread: every output line to the console and the parser.
    void readOutput(platform::PipeReader& reader);
    void parseLine(const std::string& line);
    // Fires at the next world-saved line.
    std::shared_ptr<OneShot> waitSaved();
    // Closes when the process last started ends; null before any start.
    std::shared_ptr<OneShot> exitSignal() const {
        std::lock_guard lock(mu_);
        return exited_;
    }
    void updateStats();

    template <class... Args>
    void sys(fmt::format_string<Args...> format, Args&&... args) {
        console_.add("sys", fmt::format(format, std::forward<Args>(args)...));
    }
    template <class... Args>
    void errf(fmt::format_string<Args...> format, Args&&... args) {
        console_.add("err", fmt::format(format, std::forward<Args>(args)...));
    }

private:
    // Polls until the server is no longer starting, running or stopping.
    bool waitInactive(std::chrono::milliseconds timeout);
    std::filesystem::path dirLocked() const;
    nlohmann::ordered_json summaryLocked() const;
    int64_t uptimeLocked() const;
    void onExit(int exitCode);
    // A Bedrock server's lines: ready, players with their XUIDs, diagnoses.
    void parseBedrockLine(const std::string& line);
    Status launch();
    // The Bedrock server program, started from its folder with the
    // libraries beside it found.
    Result<platform::SpawnOptions> bedrockCmd() const;
    Status launchBedrock();
    Status checkPorts();
    Status writeInput(const std::string& text);
    // Stops the launched process: the watchdog is armed before "stop" is written.
    void sendStop(std::shared_ptr<OneShot> exited);
    // Start() after `delay` on a thread of its own, if `when` still holds then.
    void startLater(std::chrono::milliseconds delay, bool onlyIfCrashed);
    void startReaderAndWaiter(std::shared_ptr<platform::ChildProcess> child, std::shared_ptr<OneShot> exited);
    // "starting" when the state allows a start, else why not; one step under the mutex.
    Status claimStart();
    // True (and the start wound up) when a stop came while the start prepared.
    bool stoppedBeforeLaunch();
    // Takes the launched process in: recorded, its output read, its exit awaited.
    // Starts the program and watches it; a failure to start is the start's failure.
    Status spawnWatched(const platform::SpawnOptions& spawn);
    void watch(std::shared_ptr<platform::ChildProcess> process);
    struct ExitFacts;
    ExitFacts recordExit(int exitCode);
    void restartAfterCrash();
    Status killOrphan(const ProcessStamp& orphan);

    ServerHost& host_;
    Console console_;
    mutable StateMutex mu_;
    mutable std::mutex filesMu_;
    // summaryText() around its uptime, as of revision `revision`; under mu_.
    struct EncodedSummary {
        uint64_t revision = UINT64_MAX;
        std::string head;
        std::string tail;
    };
    mutable EncodedSummary encoded_;
    ServerConfig cfg_;
    std::string status_;
    std::map<std::string, std::chrono::system_clock::time_point> players_;
    // The next Bedrock output line is the name list of a player count.
    bool listCapture_ = false;
    std::shared_ptr<ConsoleQueue> bdsCapture_;
    double progress_ = -1;
    std::string progressText_;
    Clock::time_point startedAt_{};
    std::string lastError_;
    int memMB_ = 0;
    double cpu_ = 0;
    std::optional<ProcessStamp> orphan_;
    // Non-empty once the server was removed or the program is quitting: why it may not start.
    std::string retired_;
    // Stopped by Stop while a start still prepares (a runtime download).
    std::stop_source startCancel_;
    // The running process, shared with its waiter thread; stdin writes are
    // serialised by stdinMu_, never under mu_.
    std::shared_ptr<platform::ChildProcess> cmd_;
    std::mutex stdinMu_;
    std::shared_ptr<OneShot> exited_;
    bool stopReq_ = false;
    bool restartReq_ = false;
    std::vector<std::chrono::steady_clock::time_point> crashTimes_;
    // The start under way is the automatic one after a crash.
    bool crashRestart_ = false;
    std::optional<ProcSample> cpuPrev_;
    std::vector<std::shared_ptr<OneShot>> saveWait_;
    std::string busy_;
    int bePort_ = 0;
    int beUDP_ = 0;
    std::string beSignal_;
    bool oldTransport_ = false;
    bool netherNet_ = false;
    std::string beTransport_;  // `transport` of a Bedrock server's properties, lower case
    std::map<std::string, std::chrono::steady_clock::time_point> netHints_;  // hint key -> last seen
};

}  // namespace bv
