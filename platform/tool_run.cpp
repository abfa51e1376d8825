/*
 * Runs a program until it ends or a deadline passes, returning its combined output and exit code.
 * A reader thread drains the output pipe into shared state under a mutex, then signals the end
 * through the condition variable that the caller waits on.
 */
#include "platform/tool_run.h"

#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/platform.h"

namespace bv::platform {

ToolRun runTool(const std::filesystem::path& program, std::vector<std::string> args,
                std::chrono::steady_clock::time_point deadline) {
    auto child = spawnProcess({program, std::move(args), {}, std::nullopt});
    if (!child) return {ToolRun::Kind::notInstalled, 0, child.error().what};
    child->input().close();
    struct Shared {
        std::mutex mu;
        std::condition_variable cv;
        std::string output;
        bool ended = false;
    } shared;
    // The thread holds references to shared and to the pipe, so it must be joined before either
    // goes away.
    std::thread reader([&shared, &pipe = child->output()] {
        std::array<char, 4096> buf{};
        for (;;) {
            auto n = pipe.read(buf);
            if (!n || *n == 0) break;
            std::lock_guard lock(shared.mu);
            shared.output.append(buf.data(), *n);
        }
        std::lock_guard lock(shared.mu);
        shared.ended = true;
        shared.cv.notify_all();
    });
    bool ended;
    {
        std::unique_lock lock(shared.mu);
        ended = shared.cv.wait_until(lock, deadline, [&] { return shared.ended; });
    }
    // Killing the child ends its output, so the reader's blocked read returns and the join that
    // follows can finish.
    if (!ended) (void)child->terminate();
    reader.join();
    const auto code = child->wait();
    if (!ended) return {ToolRun::Kind::timedOut, 0, std::move(shared.output)};
    // A failed wait reports -1 as the exit code.
    return {ToolRun::Kind::done, code ? *code : -1, std::move(shared.output)};
}

}  // namespace bv::platform
