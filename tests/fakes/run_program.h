// Runs a program to its end and keeps what it printed (output and errors
// together), for tests that use real tools such as tar, zip or java.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace bv::test {

struct ProgramRun {
    int code = -1;  // -1 when it could not be started
    std::string output;
};

ProgramRun runProgram(const std::filesystem::path& program, std::vector<std::string> args,
                      const std::filesystem::path& workingFolder = {});

}  // namespace bv::test
