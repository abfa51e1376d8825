// Fuzz harness for reading the launch arguments out of a server folder's run
// script. The first byte picks the script's name (run.sh or run.bat), the rest
// is its text.
//
// A launch that is found is never empty, is valid UTF-8 and holds none of the
// arguments the program supplies itself or drops (nogui, the argument-passing
// placeholders, the JVM argument file), nor the Windows argument file's name.
// Each line's arguments, written back with quotes around each, split into the
// same arguments again.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/text.h"
#include "server/run_script.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

namespace fs = std::filesystem;
using bv::fuzz::check;

void checkLaunch(const std::vector<std::string>& launch) {
    check(!launch.empty(), "a found launch is empty");
    for (const std::string& arg : launch) {
        check(bv::fuzz::isValidUtf8(arg), "a launch argument is not valid UTF-8");
        const std::string lowered = bv::lowerAscii(arg);
        for (std::string_view dropped : {"nogui", "--nogui", "%*", "$@", "@user_jvm_args.txt"})
            check(lowered != dropped, "a launch keeps an argument that is always dropped");
        check(arg.find("win_args.txt") == std::string::npos, "a launch still names win_args.txt");
    }
}

// Quotes each argument with a quote character it does not hold; false when
// one holds both kinds and cannot be written back this way.
bool quoteBack(const std::vector<std::string>& args, std::string& out) {
    for (const std::string& arg : args) {
        const char quote = arg.find('"') == std::string::npos ? '"' : '\'';
        if (arg.find(quote) != std::string::npos) return false;
        out += quote + arg + quote + ' ';
    }
    return true;
}

void checkSplit(std::string_view line) {
    const std::vector<std::string> args = bv::splitArgs(line);
    for (const std::string& arg : args) check(bv::fuzz::isValidUtf8(arg), "a split argument is not valid UTF-8");
    std::string written;
    if (!quoteBack(args, written)) return;
    check(bv::splitArgs(written) == args, "quoted arguments do not split back into themselves");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view script = bv::fuzz::asText(data + 1, size - 1);
    const fs::path folder = bv::fuzz::workFolder() / "server";
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    bv::fuzz::writeBytes(folder / ((data[0] & 1) ? "run.bat" : "run.sh"), script);

    if (auto launch = bv::parseRunScript(folder)) checkLaunch(*launch);

    for (std::size_t start = 0; start <= script.size();) {
        const std::size_t lf = script.find('\n', start);
        const std::size_t end = lf == std::string_view::npos ? script.size() : lf;
        checkSplit(script.substr(start, end - start));
        start = end + 1;
    }
    return 0;
}
