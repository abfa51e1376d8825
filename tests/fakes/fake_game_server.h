// The fake game server (tests/fakes/FakeGameServer.java, built into a jar
// with the tests) run by the machine's real `java`.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace bv::test {

// Empty when the jar and java are there; else why not, for GTEST_SKIP.
std::string fakeGameServerMissing();

// `java -jar <jar> <switches...> nogui`, in `folder` when given.
platform::OsResult<platform::ChildProcess> spawnFakeGameServer(const std::vector<std::string>& switches,
                                                               const std::filesystem::path& folder = {});

// One run of the fake game server. Its output is collected on a thread of
// its own unless the test reads the pipe itself (`collect` false).
class FakeGame {
public:
    explicit FakeGame(const std::vector<std::string>& switches, bool collect = true);
    ~FakeGame();  // kills it if it still runs
    FakeGame(const FakeGame&) = delete;
    FakeGame& operator=(const FakeGame&) = delete;

    bool started() const { return child_.has_value(); }
    const std::string& startError() const { return startError_; }
    platform::ChildProcess& child() { return *child_; }

    // Writes the command and a line break to its input.
    bool send(std::string_view command);
    // True once the collected output contains `needle`.
    bool waitFor(const std::string& needle, std::chrono::milliseconds timeout);
    std::string output();
    // The exit code, or nullopt while it still runs after `timeout`.
    std::optional<int> waitExit(std::chrono::milliseconds timeout);

private:
    std::optional<platform::ChildProcess> child_;
    std::string startError_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::string output_;
    std::thread reader_;
};

}  // namespace bv::test
