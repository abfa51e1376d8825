/*
 * Writes a shell script that adds one line per call to a log beside itself (its own path plus
 * ".log"), and reads that log back for tests. Each argument is wrapped in angle brackets, so a
 * call with "a b" and "c" logs "<a b><c>".
 */
#include "tests/fakes/recording_opener.h"

#include <sstream>
#include <thread>

namespace bv::test {

namespace fs = std::filesystem;

RecordingOpener::RecordingOpener() : program_(dir_ / "opener") {
    // The line is written in one go, so a reader never sees half a call.
    writeFile(program_,
              "#!/bin/sh\n"
              "line=''\n"
              "for a in \"$@\"; do line=\"$line<$a>\"; done\n"
              "printf '%s\\n' \"$line\" >> \"$0.log\"\n");
    // Makes the script executable so it can be started as a program.
    fs::permissions(program_, fs::perms(0755));
}

std::vector<std::string> logLines(const fs::path& log) {
    std::vector<std::string> out;
    std::istringstream in(readFile(log));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Re-reads the whole log every 10 ms. A missing log reads as empty, so there are no lines until
// the first call.
std::vector<std::string> waitLogLines(const fs::path& log, size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto seen = logLines(log);
    while (seen.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        seen = logLines(log);
    }
    return seen;
}

std::vector<std::string> RecordingOpener::calls() const { return logLines(program_.string() + ".log"); }

std::vector<std::string> RecordingOpener::waitCalls(size_t count, std::chrono::milliseconds timeout) const {
    return waitLogLines(program_.string() + ".log", count, timeout);
}

}  // namespace bv::test
