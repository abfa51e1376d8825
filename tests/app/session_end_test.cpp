// The real program under a fake logind on a bus of the test's own: the end
// of the desktop session stops every server, saves and quits, and the
// program holds the session's end up only while something runs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server/server.h"
#include "tests/fakes/app_process.h"
#include "tests/fakes/fake_game_server.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/fake_logind.h"
#include "tests/fakes/private_bus.h"
#include "tests/fakes/registry_files.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

class SessionEndApp : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::haveDbusDaemon()) GTEST_SKIP() << "no dbus-daemon";
        if (auto missing = test::fakeGameServerMissing(); !missing.empty()) GTEST_SKIP() << missing;
        bus.emplace();
        ASSERT_TRUE(bus->running());
        logind.emplace(bus->address());
    }

    // Servers running the fake game server, not started. They outlive the
    // program unless told to `stop`.
    void startManager(const std::vector<std::string>& ids) {
        std::vector<json> records;
        for (const auto& id : ids) {
            json settings = test::fakeGameServerSettings(test::unusedPort());
            settings["launch"].push_back("--stay-after-eof");
            records.push_back(test::serverRecord(id, "paper", settings));
            fs::create_directories(data() / "servers" / id);
        }
        test::writeFile(data() / "manager.json", test::registryFile(records).dump());
        app.emplace(data(), std::vector<std::string>{}, true,
                    std::map<std::string, std::string>{{"DBUS_SYSTEM_BUS_ADDRESS", bus->address()}});
    }
    void startServer(const std::string& id) {
        ASSERT_EQ(app->post("/api/servers/" + id + "/action/start", "")->status, 200);
        ASSERT_TRUE(app->waitStatus(id, "running"));
    }
    int64_t serverPid(const std::string& id) {
        const auto stamp = parseStamp(test::readFile(data() / "servers" / id / ".rovo.pid"));
        return stamp ? stamp->pid : 0;
    }
    fs::path data() const { return dir.path() / "data"; }

    test::TempDir dir;
    std::optional<test::PrivateBus> bus;
    std::optional<test::FakeLogind> logind;
    std::optional<test::AppProcess> app;
};

TEST_F(SessionEndApp, ShutdownStopsEveryServerSavesAndQuits) {
    startManager({"g", "h"});
    ASSERT_NO_FATAL_FAILURE(startServer("g"));
    ASSERT_NO_FATAL_FAILURE(startServer("h"));
    const int64_t pids[] = {serverPid("g"), serverPid("h")};
    ASSERT_TRUE(logind->waitHeld(1, 10s));
    EXPECT_EQ(logind->inhibitions().size(), 1u);

    ASSERT_EQ(app->put("/api/servers/g/config", R"({"name": "세션 끝 전에 바꾼 이름"})")->status, 200);
    // Only a save at the session's end can bring the file back.
    fs::remove(data() / "manager.json");

    logind->prepareForShutdown(true);
    ASSERT_EQ(app->waitExit(40s), 0);
    for (const int64_t pid : pids) {
        ASSERT_GT(pid, 0);
        EXPECT_FALSE(platform::processAlive(pid)) << pid;
    }
    for (const char* id : {"g", "h"}) EXPECT_FALSE(fs::exists(data() / "servers" / id / ".rovo.pid")) << id;
    EXPECT_EQ(logind->held(), 0);

    const json saved = json::parse(test::readFile(data() / "manager.json"));
    ASSERT_EQ(saved["servers"].size(), 2u);
    for (const auto& server : saved["servers"])
        if (server["id"] == "g") EXPECT_EQ(server["name"], "세션 끝 전에 바꾼 이름");
}

// The lock comes with the first running server and goes with the last.
TEST_F(SessionEndApp, LockOnlyWhileSomethingRuns) {
    startManager({"g"});
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(logind->inhibitions().empty());

    ASSERT_NO_FATAL_FAILURE(startServer("g"));
    ASSERT_TRUE(logind->waitHeld(1, 10s));
    ASSERT_EQ(app->post("/api/servers/g/action/stop", "")->status, 200);
    ASSERT_TRUE(app->waitStatus("g", "stopped"));
    EXPECT_TRUE(logind->waitHeld(0, 10s));
    EXPECT_EQ(logind->inhibitions().size(), 1u);

    logind->prepareForShutdown(true);
    EXPECT_EQ(app->waitExit(20s), 0);
}

}  // namespace
}  // namespace bv
