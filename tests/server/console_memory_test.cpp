// The program's memory while a server floods its console with long lines and
// a viewer is attached but reads nothing: the console holds a bounded number
// of bytes, and a new viewer's backlog costs no second copy of the buffer.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/fakes/fake_http_server.h"
#include "platform/platform.h"
#include "tests/fakes/app_process.h"
#include "tests/fakes/fake_game_server.h"
#include "tests/fakes/raw_http.h"
#include "tests/fakes/registry_files.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

TEST(ConsoleMemory, FloodOfLongLinesWithAViewerStaysBounded) {
    // Without the fake server jar the test is skipped, and the returned text gives the reason.
    const std::string missing = test::fakeGameServerMissing();
    if (!missing.empty()) GTEST_SKIP() << missing;
    test::TempDir dir;
    const std::vector<std::string> launch = {"-jar", BV_FAKE_GAME_SERVER_JAR};
    // The registry holds one paper server launched as java -jar with the fake jar, on a free port,
    // with a 64 to 256 heap.
    test::writeFile(dir / "data" / "manager.json",
                    test::registryFile({test::serverRecord("g", "paper",
                                                           {{"launch", launch},
                                                            {"javaPath", "java"},
                                                            {"javaMajor", 17},
                                                            {"port", test::unusedPort()},
                                                            {"minRam", 64},
                                                            {"maxRam", 256}})})
                        .dump());
    // The server directory is created before the start request so the launch has a working
    // directory.
    fs::create_directories(dir / "data" / "servers" / "g");
    test::AppProcess app(dir / "data");
    ASSERT_EQ(app.post("/api/servers/g/action/start", "")->status, 200);
    ASSERT_TRUE(app.waitStatus("g", "running"));
    // The API token travels as the t query parameter.
    const std::string consolePath = "/api/servers/g/console?t=" + app.token();
    const std::string host = fmt::format("127.0.0.1:{}", app.port());
    // A viewer that never reads: its queue fills and stays full.
    test::RawHttp stalled(app.port());
    // Only the request is sent, and this connection is never read, so its console queue fills up.
    ASSERT_TRUE(stalled.send(test::rawRequest("GET", consolePath, host)));

    // 4,000 lines of 30 KiB: 120 MiB of output.
    const int kLines = 4000;
    // The first and last numbers are the line count and the 30 KiB length (30720 bytes) from the
    // comment above.
    ASSERT_EQ(app.post("/api/servers/g/command", json{{"command", fmt::format("spam {} 2000 30720", kLines)}}.dump())
                  ->status,
              200);
    // The final line names the count, so finding it in a backlog shows the whole flood reached the
    // console.
    const std::string last = fmt::format("spam line {} w", kLines);
    // Each probe opens a fresh viewer, reads until the backlog event's header and its closing
    // blank line have arrived, then looks for the needle in it.
    const auto backlogHolds = [&](const std::string& needle) {
        test::RawHttp viewer(app.port());
        if (!viewer.send(test::rawRequest("GET", consolePath, host))) return false;
        const auto complete = [](const std::string& s) {
            const auto start = s.find("event: backlog\ndata: ");
            return start != std::string::npos && s.find("\n\n", start) != std::string::npos;
        };
        return viewer.readUntil(complete, 10s) && viewer.received().find(needle) != std::string::npos;
    };
    // Polls every 500 ms for up to 90 seconds while the fake server is still writing.
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (!backlogHolds(last) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(backlogHolds(last)) << "the last line never reached the console";

    // Memory is measured after the flood, while the stalled viewer is still connected.
    const auto rss = platform::processResidentBytes(app.pid());
    ASSERT_TRUE(rss);
    std::cout << "PERF console flood: 120 MiB of output, one stalled viewer, RSS " << (*rss >> 20) << " MiB\n";
    // 160u << 20 is 160 MiB for the whole process, so it covers the console buffer, the stalled
    // viewer's queue and every backlog taken.
    EXPECT_LT(*rss, 160u << 20);
}

}  // namespace
}  // namespace bv
