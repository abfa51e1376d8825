// The save hold: the file list the server names, read from its answer, and a
// running fake Bedrock server held, answering, silent and stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "bedrock/save_hold.h"
#include "server/server.h"
#include "tests/fakes/fake_bedrock.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_server_host.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Pieces are split on commas into a path and a length, split at the last colon. A leading
// bracketed log prefix is dropped, backslashes become '/', and a space after the colon is allowed.
// A missing, negative or trailing-junk length, or an empty path, gives nothing. So does text with
// no list, and, as the test expects, a list of only levelname.txt and world_icon.jpeg.
TEST(SaveList, ParsedOnlyWhenEveryPieceIsAFileAndALength) {
    struct Case {
        std::string text;
        std::optional<SaveList> want;
    };
    const Case cases[] = {
        {"Bedrock level/db/000005.ldb:1234, Bedrock level/level.dat:2048",
         SaveList{{"Bedrock level/db/000005.ldb", 1234}, {"Bedrock level/level.dat", 2048}}},
        {"[2026-01-01 10:00:00:000 INFO]  w\\db\\CURRENT:16 ", SaveList{{"w/db/CURRENT", 16}}},
        {"C:/odd name/level.dat: 7", SaveList{{"C:/odd name/level.dat", 7}}},
        {"w/db/000005.ldb:1234, w/level.dat", std::nullopt},
        {"w/db/000005.ldb:-1", std::nullopt},
        {"w/db/000005.ldb:12x", std::nullopt},
        {":12, w/level.dat:1", std::nullopt},
        {"w/levelname.txt:5, w/world_icon.jpeg:9", std::nullopt},
        {"", std::nullopt},
        {"Saving...", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseBedrockSaveList(c.text), c.want) << c.text;
}

class SaveHoldRun : public ::testing::Test {
protected:
    SaveHoldRun() {
        const fs::path folder = dir.path() / "servers" / "b";
        // The fake Bedrock files are written into the server's folder, so the server counts as
        // installed without a download.
        for (const auto& item : test::fakeBedrockItems("1.21.50.07")) {
            test::writeFile(folder / item.name, item.content);
            // Each file keeps its listed mode, so the fake server binary can be executed.
            fs::permissions(folder / item.name, fs::perms(item.mode));
        }
        ServerConfig c;
        c.id = "b";
        c.name = "b";
        c.type = "bedrock";
        c.installed = true;
        c.dir = "servers/b";
        c.mcVersion = "1.21.50.07";
        c.port = test::FakeHttpServer().port();  // free again once the probe is gone
        server = std::make_shared<Server>(host, c);
        world = folder / "worlds" / "Bedrock level";
        // The timings are shared by the whole process; this copy is restored in the destructor, so
        // a test's changes do not leak into later tests.
        saved = saveHoldTimings();
    }
    ~SaveHoldRun() override {
        saveHoldTimings() = saved;
        // The server is stopped before the temporary folder goes away.
        server->stopAndWait(10s);
    }
    void start() {
        ASSERT_TRUE(server->Start()) << server->summary()["lastError"];
        // The status is polled every 20ms for up to 20s, and then running is required.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (server->status() != status::kRunning && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        ASSERT_EQ(server->status(), status::kRunning);
    }
    bool consoleHas(const std::string& kind, const std::string& text) {
        for (const auto& l : server->console().lines())
            if (l.k == kind && l.s.find(text) != std::string::npos) return true;
        return false;
    }

    test::TempDir dir;
    test::TestServerHost host{dir.path()};
    std::shared_ptr<Server> server;
    fs::path world;
    SaveHoldTimings saved;
};

TEST_F(SaveHoldRun, TheServerNamesItsFilesAfterQuietQueries) {
    // These files exist before the start, so the fake server names them with their sizes of 100
    // and 20 bytes.
    test::writeFile(world / "db" / "000003.log", std::string(100, 'x'));
    test::writeFile(world / "level.dat", std::string(20, 'l'));
    saveHoldTimings() = {.tick = 100ms, .deadline = 10s};
    start();
    const SaveHold hold = bedrockSaveHold(*server);
    EXPECT_TRUE(hold.held);
    ASSERT_TRUE(hold.files);
    EXPECT_EQ(*hold.files, (SaveList{{"Bedrock level/db/000003.log", 100}, {"Bedrock level/level.dat", 20}}));
    // "save hold" appears as a command line in the console, while "save query" must not, since the
    // queries are sent without showing.
    EXPECT_TRUE(consoleHas("cmd", "> save hold"));
    EXPECT_FALSE(consoleHas("cmd", "save query"));
    EXPECT_TRUE(consoleHas("sys", "월드 저장 완료, 백업을 시작합니다"));
}

TEST_F(SaveHoldRun, AnAnswerWithoutWorldFilesRunsOutTheTimeStillHeld) {
    // The test expects a hold with no file list, so the wait runs until the 1500ms deadline.
    fs::create_directories(world);  // nothing in it: the server names no file
    saveHoldTimings() = {.tick = 100ms, .deadline = 1500ms};
    start();
    const auto began = std::chrono::steady_clock::now();
    const SaveHold hold = bedrockSaveHold(*server);
    // The wait ends only at the deadline, so it lasts at least that long.
    EXPECT_GE(std::chrono::steady_clock::now() - began, 1500ms);
    EXPECT_FALSE(hold.files);
    EXPECT_TRUE(hold.held) << "the caller still owes save resume";
    EXPECT_TRUE(consoleHas("err", "저장 완료 메시지를 받지 못했습니다. 저장을 멈춘 상태로 백업을 계속합니다"));
}

TEST_F(SaveHoldRun, AServerThatStopsEndsTheWaitNotHeld) {
    fs::create_directories(world);
    // The deadline is 60s and the stop comes after 500ms, so it is the stop that ends the wait.
    saveHoldTimings() = {.tick = 100ms, .deadline = 60s};
    start();
    std::thread stopper([&] {
        std::this_thread::sleep_for(500ms);
        (void)server->Stop();
    });
    const SaveHold hold = bedrockSaveHold(*server);
    // The thread is joined before the checks, so the stop has finished.
    stopper.join();
    EXPECT_FALSE(hold.files);
    // The server stopped, so nothing is held and no resume is owed.
    EXPECT_FALSE(hold.held);
    EXPECT_TRUE(consoleHas("sys", "서버가 꺼져서 저장된 월드로 백업합니다"));
}

}  // namespace
}  // namespace bv
