// A stand-in for the desktop's opener (BV_OPENER) or an editor: a script
// that writes down the arguments of each call instead of opening anything.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fakes/temp_dir.h"

namespace bv::test {

class RecordingOpener {
public:
    RecordingOpener();
    const std::filesystem::path& program() const { return program_; }
    // One entry per call, each argument written as "<argument>".
    std::vector<std::string> calls() const;
    // The calls once there are at least `count` (fewer after the time-out).
    std::vector<std::string> waitCalls(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

private:
    TempDir dir_;
    std::filesystem::path program_;
};

// The lines of a log such scripts write, once there are at least `count`
// (fewer after the time-out).
std::vector<std::string> logLines(const std::filesystem::path& log);
std::vector<std::string> waitLogLines(const std::filesystem::path& log, size_t count, std::chrono::milliseconds timeout);

}  // namespace bv::test
