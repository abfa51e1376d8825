// The real brightvane program started on a temporary data folder, with an
// HTTP client that carries its token. For tests that must see the program
// from the outside: start-up, shutdown, files on disk, the API over loopback.
#pragma once

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace bv::test {

class AppProcess {
public:
    // Starts the program with `-data <dataDir>` plus `extraArgs`, then waits
    // for its .rovo-url (unless `waitForAddress` is false).
    // Every outside service address points at a closed loopback port;
    // `extraEnv` sets variables on top (e.g. BV_PAPER_API_URL of a fake).
    explicit AppProcess(std::filesystem::path dataDir, std::vector<std::string> extraArgs = {},
                        bool waitForAddress = true, std::map<std::string, std::string> extraEnv = {});
    ~AppProcess();  // kills the program if it still runs

    const std::filesystem::path& data() const { return data_; }
    int port() const { return port_; }
    const std::string& token() const { return token_; }
    int64_t pid() const;

    // A client for 127.0.0.1:<port> sending X-Token.
    httplib::Client client() const;
    httplib::Result get(const std::string& path) const;
    httplib::Result post(const std::string& path, const std::string& json = "{}") const;
    httplib::Result put(const std::string& path, const std::string& json) const;
    httplib::Result del(const std::string& path) const;

    // Waits for the program to end; its exit code, or nullopt after the time-out.
    std::optional<int> waitExit(std::chrono::milliseconds timeout);
    // Everything the program printed so far.
    std::string output();
    // True once the program has printed `needle`.
    bool waitOutput(const std::string& needle, std::chrono::milliseconds timeout);
    // True once GET /api/servers/<id> reports `status`.
    bool waitStatus(const std::string& id, const std::string& status,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

    // Game servers started by the program are killed with it unless this is
    // called (a test of what a next start finds).
    void leaveGameServersRunning() { leaveGameServers_ = true; }

private:
    void killLeftoverGameServers();

    std::filesystem::path data_;
    std::optional<platform::ChildProcess> child_;
    std::thread reader_;
    mutable std::mutex mu_;
    std::string output_;
    int port_ = 0;
    std::string token_;
    bool leaveGameServers_ = false;
};

}  // namespace bv::test
