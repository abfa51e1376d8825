// Running a system tool (a firewall's command, PowerShell) to read its
// answer: output collected on a thread of its own, the tool killed when it
// has not ended by a deadline.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace bv::platform {

struct ToolRun {
    enum class Kind { done, notInstalled, timedOut };
    Kind kind = Kind::done;
    int code = 0;         // the exit code, when done
    std::string output;   // standard output and errors together (or why it did not start)
};

ToolRun runTool(const std::filesystem::path& program, std::vector<std::string> args,
                std::chrono::steady_clock::time_point deadline);

}  // namespace bv::platform
