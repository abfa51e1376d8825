// Runs a program to its end and keeps what it printed (output and errors
// together), for tests that use real tools such as tar, zip, java or node.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace bv::test {

struct ProgramRun {
    int code = -1;  // -1 when it could not be started
    std::string output;
    bool timedOut = false;  // killed (with its process group) after the time limit
};

// `environment` absent: ours. `timeout` zero: no limit.
ProgramRun runProgram(const std::filesystem::path& program, std::vector<std::string> args,
                      const std::filesystem::path& workingFolder = {},
                      std::optional<platform::Environment> environment = std::nullopt,
                      std::chrono::milliseconds timeout = {});

}  // namespace bv::test
