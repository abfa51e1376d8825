/*
 * Runs the fake game server jar under the machine's `java` and wraps one run of it for tests.
 * fakeGameServerMissing probes once per process for the jar and a working `java`, so tests can
 * skip early. FakeGame spawns the process and, when collecting, starts a reader thread that
 * appends the child's output to a buffer under `mu_` and wakes waiters on `cv_`. waitFor blocks on
 * that buffer, and send writes lines to the child's input. The destructor kills a still-running
 * child, then joins the reader, then reaps the child, in that order.
 */
#include "tests/fakes/fake_game_server.h"

namespace bv::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string fakeGameServerMissing() {
    // The lambda runs only on the first call; later calls return the cached reason, so `java
    // -version` is spawned at most once per process.
    static const std::string missing = [] {
        if (!fs::exists(BV_FAKE_GAME_SERVER_JAR)) return std::string("the fake game server jar was not built (no JDK?)");
        auto probe = platform::spawnProcess({"java", {"-version"}, {}, std::nullopt});
        if (!probe) return "java is not on PATH; install a JDK (scripts/install-deps): " + probe.error().what;
        char buffer[4096];
        // Drains the probe's output to its end before waiting, so the child is not left blocked
        // writing into a pipe nobody reads.
        while (true) {
            auto n = probe->output().read(buffer);
            if (!n || *n == 0) break;
        }
        auto code = probe->wait();
        return code && *code == 0 ? std::string() : std::string("java -version failed");
    }();
    return missing;
}

platform::OsResult<platform::ChildProcess> spawnFakeGameServer(const std::vector<std::string>& switches,
                                                               const fs::path& folder) {
    std::vector<std::string> args = {"-jar", BV_FAKE_GAME_SERVER_JAR};
    args.insert(args.end(), switches.begin(), switches.end());
    args.push_back("nogui");
    return platform::spawnProcess({"java", std::move(args), folder, std::nullopt});
}

FakeGame::FakeGame(const std::vector<std::string>& switches, bool collect) {
    auto child = spawnFakeGameServer(switches);
    if (!child) {
        startError_ = child.error().what;
        return;
    }
    child_.emplace(std::move(*child));
    if (!collect) return;
    // The thread reads `child_` without locking, so `child_` must stay set until the destructor
    // has joined it.
    reader_ = std::thread([this] {
        char buffer[65536];
        while (true) {
            auto n = child_->output().read(buffer);
            // A read error or end of file (the child closed its output) ends the thread.
            if (!n || *n == 0) return;
            std::lock_guard lock(mu_);
            output_.append(buffer, *n);
            cv_.notify_all();
        }
    });
}

FakeGame::~FakeGame() {
    if (!child_) return;
    // waitExit(0ms) checks only once. The child is killed before the join because the reader only
    // returns once the child's output closes.
    if (!waitExit(0ms)) platform::terminateProcess(child_->pid());
    if (reader_.joinable()) reader_.join();
    (void)child_->wait();
}

bool FakeGame::send(std::string_view command) {
    return child_->input().writeAll(std::string(command) + "\n").has_value();
}

bool FakeGame::waitFor(const std::string& needle, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    // The predicate is checked under the lock before any waiting, so text that has already been
    // collected returns true at once.
    return cv_.wait_for(lock, timeout, [&] { return output_.find(needle) != std::string::npos; });
}

std::string FakeGame::output() {
    std::lock_guard lock(mu_);
    return output_;
}

std::optional<int> FakeGame::waitExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        auto code = child_->tryWait();
        // A failed tryWait is reported as exit code -1 rather than as still running.
        if (!code) return -1;
        // The outer optional is the call's success; the inner one holds the exit code once the
        // child has ended.
        if (*code) return **code;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

}  // namespace bv::test
