// Fuzz harness for the reading of a Bedrock server's console output. The
// input is a stretch of output; each line is cleaned as the console shows it
// and handed to the Bedrock player rules and diagnoses.
//
// A player's name is never empty and never starts or ends with white space;
// a name from a list never holds the list's comma; a remembered join always
// has a name and an XUID of digits; the list capture lasts exactly one line.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/text.h"
#include "server/bedrock_output.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using bv::fuzz::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view output = bv::fuzz::asText(data, size);
    bv::PlayerTable players;
    bool capture = false;
    while (!output.empty()) {
        const std::size_t lf = output.find('\n');
        const std::string line = bv::cleanLine(output.substr(0, lf));
        output.remove_prefix(lf == std::string_view::npos ? output.size() : lf + 1);

        const bool wasCapturing = capture;
        const auto change = bv::applyBedrockPlayerLine(players, capture, line, std::chrono::system_clock::now());
        if (wasCapturing) check(!capture, "the list capture outlived its line");
        if (!change.joinedXuid.empty()) {
            check(!change.joinedName.empty(), "an XUID remembered without a name");
            check(change.joinedXuid.find_first_not_of("0123456789") == std::string::npos, "an XUID that is not digits");
        }
        for (const auto& [name, joined] : players) {
            check(!name.empty(), "an empty player name");
            check(bv::trimSpace(name) == name, "a player name starts or ends with white space");
        }
        for (const auto& name : bv::splitBedrockNames(line)) {
            check(!name.empty() && name.find(',') == std::string::npos, "a listed name holds the separator");
        }
        (void)bv::diagnoseBedrockLine(line, true, 19132);
    }
    return 0;
}
