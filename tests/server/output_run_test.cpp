// A server started for real (the fake game server run by java) inside the
// test: the parser's state across a whole run, and the statistics samples.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "core/ports.h"
#include "server/server.h"
#include "tests/fakes/fake_game_server.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_server_host.h"

namespace bv {
namespace {

using namespace std::chrono_literals;

// Starts a real Server over a test host and stops it after each test, so no java is left running
// between tests. SetUp skips the test when the fake game server jar is unavailable.
class Run : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = test::fakeGameServerMissing(); !missing.empty()) GTEST_SKIP() << missing;
    }
    void TearDown() override {
        if (server) server->stopAndWait(10s);
    }

    // Server "g" running the fake game server with these switches.
    void create(std::vector<std::string> switches) {
        ServerConfig c;
        c.id = "g";
        c.name = "g";
        c.type = "paper";
        c.installed = true;
        c.dir = "servers/g";
        c.javaPath = "java";
        c.javaMajor = 17;
        c.minRam = 32;
        c.maxRam = 128;
        // The temporary FakeHttpServer only picks a free port. It is destroyed at the end of this
        // statement, which frees the port for the game.
        c.port = test::FakeHttpServer().port();  // free again once the probe is gone
        c.launch = {"-jar", BV_FAKE_GAME_SERVER_JAR};
        c.launch.insert(c.launch.end(), switches.begin(), switches.end());
        // The run folder is created before any Start.
        std::filesystem::create_directories(dir / "servers" / "g");
        server = std::make_shared<Server>(host, c);
    }
    bool waitStatus(const std::string& want, std::chrono::milliseconds timeout = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // Polls every 20 ms and fails once the deadline has passed.
        while (server->status() != want)
            if (std::chrono::steady_clock::now() > deadline) return false;
            else std::this_thread::sleep_for(20ms);
        return true;
    }

    test::TempDir dir;
    test::TestServerHost host{dir.path()};
    std::shared_ptr<Server> server;
};

TEST_F(Run, AStartFailureDiagnosisOutlivesTheCrash) {
    create({"--fail-with", "Error: Could not reserve enough space for 2097152KB object heap"});
    // Start succeeds; the failure only shows later, when the process exits.
    ASSERT_TRUE(server->Start()) << server->summary()["lastError"];
    ASSERT_TRUE(waitStatus(status::kCrashed)) << server->status();
    // The start failure's diagnosis stays as lastError once the crash is recorded.
    EXPECT_EQ(server->summary()["lastError"],
              "설정한 메모리를 확보하지 못했습니다. 실행 설정 탭에서 최대 메모리를 줄여 주세요");
    bool sawLine = false;
    // The raw line is still shown in the console as output.
    for (const auto& l : server->console().lines())
        sawLine = sawLine || (l.k == "out" && l.s == "Error: Could not reserve enough space for 2097152KB object heap");
    EXPECT_TRUE(sawLine);
}

TEST_F(Run, StatisticsSampleTheRunningProcess) {
    create({});
    server->updateStats();  // nothing runs: no sample, no change
    EXPECT_EQ(server->summary()["memMB"], 0);

    ASSERT_TRUE(server->Start());
    ASSERT_TRUE(waitStatus(status::kRunning)) << server->status();
    server->updateStats();
    auto s = server->summary();
    EXPECT_GT(s["memMB"].get<int>(), 10) << "a JVM holds more than 10 MiB";
    EXPECT_EQ(s["cpu"], 0.0) << "the first sample gives memory only";

    // Gives the game work between two samples so the second yields a CPU share, which must be a
    // finite percentage from 0 to 100.
    EXPECT_TRUE(server->Send("say busy"));
    std::this_thread::sleep_for(300ms);
    server->updateStats();
    const double cpu = server->summary()["cpu"];
    EXPECT_TRUE(std::isfinite(cpu));
    EXPECT_GE(cpu, 0.0);
    EXPECT_LE(cpu, 100.0);

    server->stopAndWait(10s);
    ASSERT_EQ(server->status(), status::kStopped);
    server->updateStats();
    EXPECT_EQ(server->summary()["memMB"], 0) << "no samples after the run";
}

TEST(ProcStats, SamplesALiveProcessAndFailsForAMissingOne) {
    const auto before = std::chrono::steady_clock::now();
    auto self = procStats(platform::currentProcessId());
    ASSERT_TRUE(self) << self.error().message();
    // 1u << 20 is 1,048,576 bytes, which any live test process exceeds.
    EXPECT_GT(self->workingSet, 1u << 20);
    EXPECT_GE(self->at, before);
    // volatile keeps the 20 million additions from being optimised away, so measurable processor
    // time passes.
    volatile double spin = 0;
    for (int i = 0; i < 20'000'000; ++i) spin = spin + i;
    auto later = procStats(platform::currentProcessId());
    ASSERT_TRUE(later);
    EXPECT_GT(later->cpu, self->cpu) << "processor time grows while we work";

    // An id far beyond any live process fails, and the error names that id.
    auto missing = procStats(999'999'999);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message().find("999999999"), std::string::npos) << missing.error().message();
}

}  // namespace
}  // namespace bv
