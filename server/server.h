// One managed game server at run time: its stored configuration, status,
// progress and busy state, console and players. Everything but the console
// is guarded by the server's own mutex, which is never held while a file is
// touched, a process is waited for or an event is published.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/error.h"
#include "app/manager_config.h"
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

class Server {
public:
    using Clock = std::chrono::steady_clock;

    Server(ServerHost& host, ServerConfig config);

    ServerHost& host() const { return host_; }
    Console& console() { return console_; }

    std::string id() const;
    ServerConfig config() const;  // a copy taken under the mutex
    std::string status() const;
    void setStatus(std::string status);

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

    nlohmann::ordered_json summary() const;
    void publish();

    void setProgress(std::string text, double fraction);
    bool setBusy(std::string label);
    void setBusyText(std::string label);
    std::string busy() const;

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

    ServerHost& host_;
    Console console_;
    mutable std::mutex mu_;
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
    std::string busy_;
    int bePort_ = 0;
    int beUDP_ = 0;
    std::string beSignal_;
    bool oldTransport_ = false;
    bool netherNet_ = false;
};

}  // namespace bv
