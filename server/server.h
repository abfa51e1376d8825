// One managed game server at run time: its stored configuration, status,
// progress and busy state, console and players. Everything but the console
// is guarded by the server's own mutex, which is never held while a file is
// touched, a process is waited for or an event is published.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/error.h"
#include "app/manager_config.h"
#include "app/one_shot.h"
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

    nlohmann::ordered_json summary() const;
    void publish();

    void setProgress(std::string text, double fraction);
    bool setBusy(std::string label);
    void setBusyText(std::string label);
    std::string busy() const;

    // ---- process lifecycle (lifecycle.cpp)
    Status Start();
    Status Stop();
    Status Restart();
    Status Kill();
    void stopAndWait(std::chrono::milliseconds timeout);
    Status Send(std::string command);
    void checkOrphan();
    std::vector<std::string> buildArgs() const;
    Result<std::filesystem::path> javaPath();
    Status preflight();
    // The UDP port Bedrock players use: a Bedrock server's port, Geyser's on
    // a crossplay Java server, else 0.
    int bedrockPort() const;
    // Marks a start that failed: stopped, the error as lastError and on the console.
    void failStart(const Error& error);

    // ---- output and statistics (output.cpp, stats.cpp)
    // Body of the reader thread: every output line to the console and the parser.
    void readOutput(platform::PipeReader& reader);
    void parseLine(const std::string& line);
    // Fires at the next world-saved line.
    std::shared_ptr<OneShot> waitSaved();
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
    std::filesystem::path dirLocked() const;
    void onExit(int exitCode);
    Status launch();
    Status checkPorts();
    Status writeInput(const std::string& text);
    void startReaderAndWaiter(std::shared_ptr<platform::ChildProcess> child, std::shared_ptr<OneShot> exited);

    ServerHost& host_;
    Console console_;
    mutable std::mutex mu_;
    mutable std::mutex filesMu_;
    ServerConfig cfg_;
    std::string status_;
    std::map<std::string, std::chrono::system_clock::time_point> players_;
    double progress_ = -1;
    std::string progressText_;
    Clock::time_point startedAt_{};
    std::string lastError_;
    int memMB_ = 0;
    double cpu_ = 0;
    int64_t orphanPID_ = 0;
    // The running process, shared with its waiter thread; stdin writes are
    // serialised by stdinMu_, never under mu_.
    std::shared_ptr<platform::ChildProcess> cmd_;
    std::mutex stdinMu_;
    std::shared_ptr<OneShot> exited_;
    bool stopReq_ = false;
    bool restartReq_ = false;
    std::vector<std::chrono::steady_clock::time_point> crashTimes_;
    std::optional<ProcSample> cpuPrev_;
    std::vector<std::shared_ptr<OneShot>> saveWait_;
    std::string busy_;
    int bePort_ = 0;
    int beUDP_ = 0;
    std::string beSignal_;
    bool oldTransport_ = false;
    bool netherNet_ = false;
};

}  // namespace bv
