// Fuzz harness for the reading of a Java server's console output. The input
// is a stretch of output; each line is cleaned as the console shows it and
// handed to a starting server, line by line.
//
// Cleaning always yields valid UTF-8 and leaves ordinary text (valid UTF-8
// with no escape sequence or colour code) as it was. The server's players
// and its last error must follow exactly what the plain rule functions say
// for the same lines, and a player's name is never empty, never holds the
// list's comma and never starts or ends with white space.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/text.h"
#include "server/output.h"
#include "server/server.h"
#include "tests/fakes/test_server_host.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using bv::fuzz::check;
using bv::fuzz::isValidUtf8;

constexpr int kPort = 25570;

// An installed Java server, the kind whose output these rules read.
bv::ServerConfig javaServer() {
    bv::ServerConfig config;
    config.id = "fuzz";
    config.name = "fuzz";
    config.type = "paper";
    config.dir = "servers/fuzz";
    config.installed = true;
    config.port = kPort;
    return config;
}

void checkClean(std::string_view raw, const std::string& clean) {
    check(isValidUtf8(clean), "a cleaned line is not valid UTF-8");
    check(clean.size() <= 3 * raw.size(), "cleaning grew a line past one replacement per byte");
    const bool ordinary = isValidUtf8(raw) && raw.find('\x1b') == std::string_view::npos &&
                          raw.find("\xC2\xA7") == std::string_view::npos;
    if (!ordinary) return;
    std::string_view want = raw;
    while (!want.empty() && (want.back() == '\r' || want.back() == '\n')) want.remove_suffix(1);
    check(clean == want, "cleaning changed ordinary text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view output = bv::fuzz::asText(data, size);
    bv::test::TestServerHost host;
    bv::Server server(host, javaServer());
    server.setStatus(bv::status::kStarting);
    bv::PlayerTable players;
    std::string lastError;

    while (!output.empty()) {
        const std::size_t lf = output.find('\n');
        const std::string_view raw = output.substr(0, lf);
        output.remove_prefix(lf == std::string_view::npos ? output.size() : lf + 1);

        const std::string line = bv::cleanLine(raw);
        checkClean(raw, line);

        const bool starting = server.status() == bv::status::kStarting;
        bv::applyPlayerLine(players, line, std::chrono::system_clock::now());
        if (auto found = bv::diagnoseLine(line, starting, kPort)) lastError = *found;
        server.parseLine(line);

        check(server.lastError() == lastError, "the server's last error differs from the rule's diagnosis");
        const auto listed = server.summary()["players"];
        check(listed.size() == players.size(), "the server's players differ from the rules' table");
        auto want = players.begin();
        for (const auto& name : listed) {
            const std::string text = name.get<std::string>();
            check(text == want->first, "the server's players differ from the rules' table");
            check(!text.empty(), "an empty player name");
            check(text.find(',') == std::string::npos, "a player name holds the list's separator");
            check(bv::trimSpace(text) == text, "a player name starts or ends with white space");
            check(isValidUtf8(text), "a player name is not valid UTF-8");
            ++want;
        }
    }
    return 0;
}
