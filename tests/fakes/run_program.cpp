#include "tests/fakes/run_program.h"

#include <optional>

#include "platform/platform.h"

namespace bv::test {

ProgramRun runProgram(const std::filesystem::path& program, std::vector<std::string> args,
                      const std::filesystem::path& workingFolder) {
    ProgramRun result;
    auto child = platform::spawnProcess({program, std::move(args), workingFolder, std::nullopt});
    if (!child) return result;
    child->input().close();
    char buffer[4096];
    for (;;) {
        auto n = child->output().read(buffer);
        if (!n || *n == 0) break;
        result.output.append(buffer, *n);
    }
    auto code = child->wait();
    result.code = code ? *code : -1;
    return result;
}

}  // namespace bv::test
