// Game-protocol peers written by others (npm packages in tests/web), started
// as node programs on a loopback port: a Java server that answers the status
// ping, and a RakNet responder that answers the unconnected ping.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace bv::test {

inline std::filesystem::path nodeModules() {
    return std::filesystem::path(BV_TESTS_SOURCE_DIR) / "web" / "node_modules";
}

// Empty when the peers can run; else why not, for GTEST_SKIP.
inline std::string peersMissing() {
    std::error_code ec;
    for (const char* pkg : {"minecraft-protocol", "jsp-raknet"})
        if (!std::filesystem::exists(nodeModules() / pkg / "package.json", ec))
            return std::string("npm package ") + pkg + " is not installed in tests/web/node_modules (run scripts/install-deps)";
    return {};
}

// One peer program: started by the constructor, ready() once it printed
// "ready", killed by the destructor (its input closing ends it too).
class Peer {
public:
    Peer(const std::string& script, std::vector<std::string> args) {
        args.insert(args.begin(), (std::filesystem::path(BV_TESTS_SOURCE_DIR) / "net" / "peers" / script).string());
        auto env = platform::currentEnvironment();
        platform::setVariable(env, "NODE_PATH", nodeModules().string());
        auto child = platform::spawnProcess({"node", args, {}, env});
        if (!child) {
            error_ = child.error().what;
            return;
        }
        child_.emplace(std::move(*child));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::array<char, 1024> buf{};
        while (std::chrono::steady_clock::now() < deadline && output_.find("ready") == std::string::npos) {
            auto n = child_->output().read(buf);
            if (!n || *n == 0) break;
            output_.append(buf.data(), *n);
        }
        ready_ = output_.find("ready") != std::string::npos;
        if (!ready_) error_ = "peer did not start: " + output_;
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    ~Peer() {
        if (!child_) return;
        (void)child_->terminate();
        (void)child_->wait();
    }
    bool ready() const { return ready_; }
    const std::string& error() const { return error_; }

private:
    std::optional<platform::ChildProcess> child_;
    std::string output_;
    std::string error_;
    bool ready_ = false;
};

// `node java_server.cjs <port> <motd> <maxPlayers> [nostatus]` and `node raknet_server.cjs <port>`.
inline Peer javaPeer(int port, int maxPlayers = 7, bool status = true) {
    return Peer("java_server.cjs", {std::to_string(port), "peer", std::to_string(maxPlayers), status ? "" : "nostatus"});
}
inline Peer rakNetPeer(int port) { return Peer("raknet_server.cjs", {std::to_string(port)}); }

}  // namespace bv::test
