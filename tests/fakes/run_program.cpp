/*
 * Spawns a program, closes its input, and reads its output to the end before it collects the exit
 * code. With a positive timeout, a watchdog thread ends the program if the limit passes first and
 * marks the run as timed out.
 */
#include "tests/fakes/run_program.h"

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace bv::test {

ProgramRun runProgram(const std::filesystem::path& program, std::vector<std::string> args,
                      const std::filesystem::path& workingFolder, std::optional<platform::Environment> environment,
                      std::chrono::milliseconds timeout) {
    ProgramRun result;
    auto child = platform::spawnProcess({program, std::move(args), workingFolder, std::move(environment)});
    if (!child) {
        result.output = child.error().what;
        return result;
    }
    child->input().close();
    std::jthread watchdog;
    if (timeout.count() > 0) {
        watchdog = std::jthread([&result, timeout, pid = child->pid()](std::stop_token stop) {
            std::mutex mu;
            std::condition_variable_any wake;
            std::unique_lock lock(mu);
            // The condition never holds, so the wait ends only when the time limit passes or a
            // stop is requested.
            wake.wait_for(lock, stop, timeout, [] { return false; });
            if (stop.stop_requested()) return;
            result.timedOut = true;
            (void)platform::terminateProcess(pid);
        });
    }
    char buffer[4096];
    for (;;) {
        auto n = child->output().read(buffer);
        // A failed read or a zero-byte read ends the loop.
        if (!n || *n == 0) break;
        result.output.append(buffer, *n);
    }
    auto code = child->wait();
    watchdog = {};  // stops and joins the watchdog before `result` is read
    result.code = code ? *code : -1;
    return result;
}

}  // namespace bv::test
