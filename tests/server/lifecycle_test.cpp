// A real game server (our fake, run by the real java) started, watched,
// stopped, crashed and killed through the program's HTTP API.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <functional>
#include <thread>

#include "core/ports.h"
#include "tests/fakes/app_process.h"
#include "server/server.h"
#include "tests/fakes/event_stream_reader.h"
#include "tests/fakes/fake_game_server.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/registry_files.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_server_host.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// Drives the real program as a child process through its HTTP API. Each test calls startManager,
// or writes the registry itself, before any request, because app stays empty until then.
class Lifecycle : public ::testing::Test {
protected:
    // One server "g" running the fake game server with the given switches;
    // `record` and `env` add to or replace the defaults.
    void startManager(std::vector<std::string> switches, bool autoRestart = false, json record = json::object(),
                      std::map<std::string, std::string> env = {}) {
        // A free port for the game server, kept in port so a test can later check that it is free
        // again or block it.
        port = test::unusedPort();
        json extra = fakeRecord(switches, port, autoRestart);
        // update lets record override any default, so {"javaPath": ""} replaces "java" and forces
        // a managed runtime.
        extra.update(record);
        test::writeFile(dir / "data" / "manager.json", test::registryFile({test::serverRecord("g", "paper", extra)}).dump());
        fs::create_directories(dir / "data" / "servers" / "g");
        // try_emplace keeps a delay the caller passed, such as 1500 ms; otherwise auto restarts
        // wait only 100 ms.
        env.try_emplace("BV_AUTO_RESTART_DELAY_MS", "100");
        app.emplace(dir / "data", std::vector<std::string>{}, true, env);
    }
    // The record fields of a server running the fake game server.
    static json fakeRecord(const std::vector<std::string>& switches, int gamePort, bool autoRestart) {
        // The switches come after the jar, so the fake game server receives them rather than the
        // JVM.
        std::vector<std::string> launch = {"-jar", BV_FAKE_GAME_SERVER_JAR};
        launch.insert(launch.end(), switches.begin(), switches.end());
        // A minRam of 64 is what makes the first Java argument -Xms64M in
        // StartRunPlayersCommandsAndStop.
        return {{"launch", launch}, {"javaPath", "java"}, {"javaMajor", 17},          {"port", gamePort},
                {"minRam", 64},     {"maxRam", 512},      {"autoRestart", autoRestart}};
    }
    json summary() { return json::parse(app->get("/api/servers/g")->body)["summary"]; }
    // Polls the summary every 50 ms until the status matches or the timeout, 20 s by default, runs
    // out.
    bool waitStatus(const std::string& want, std::chrono::milliseconds timeout = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (summary()["status"] == want) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    bool waitPlayers(const json& want) {
        // 100 polls 50 ms apart give the players list about 5 s to match; it is compared as a
        // whole, order included.
        for (int i = 0; i < 100; ++i) {
            if (summary()["players"] == want) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // Returns only the HTTP status, so callers learn whether the action was accepted, not how it
    // ended.
    int action(const std::string& what) { return app->post("/api/servers/g/action/" + what, "")->status; }
    httplib::Result command(const std::string& text) {
        return app->post("/api/servers/g/command", json{{"command", text}}.dump());
    }
    std::string pidFile() { return test::readFile(dir / "data" / "servers" / "g" / ".rovo.pid"); }

    // Declared before app, so on teardown app is destroyed first and its process ends before the
    // temporary folder is removed.
    test::TempDir dir;
    int port = 0;
    std::optional<test::AppProcess> app;
};

TEST_F(Lifecycle, StartRunPlayersCommandsAndStop) {
    startManager({});
    test::EventStreamReader events(app->port(), "/api/events?t=" + app->token());
    // The retry line opens the event stream. Waiting for it means the subscription is live before
    // the start, so no event is missed.
    ASSERT_TRUE(events.waitFor("retry: 2000", 5s));
    ASSERT_EQ(action("start"), 200);
    ASSERT_TRUE(waitStatus("running")) << summary().dump();
    EXPECT_TRUE(events.waitFor("\"status\":\"running\"", 5s));
    EXPECT_FALSE(pidFile().empty());
    EXPECT_TRUE(fs::exists(dir / "data" / "servers" / "g" / "eula.txt"));

    ASSERT_EQ(command("join steve")->status, 200);
    ASSERT_EQ(command("join alex")->status, 200);
    // The players list comes back sorted, alex before steve, whatever the join order.
    EXPECT_TRUE(waitPlayers(json({"alex", "steve"})));
    ASSERT_EQ(command("leave steve")->status, 200);
    EXPECT_TRUE(waitPlayers(json({"alex"})));
    // A blank command is accepted without error.
    EXPECT_EQ(command("   ")->status, 200);

    const json detail = json::parse(app->get("/api/servers/g")->body);
    EXPECT_EQ(detail["javaArgs"][0], "-Xms64M");

    ASSERT_EQ(action("stop"), 200);
    ASSERT_TRUE(waitStatus("stopped"));
    EXPECT_EQ(summary()["players"], json::array());
    EXPECT_EQ(summary()["lastError"], "");
    // A clean stop clears the players and lastError and removes the pid file.
    EXPECT_FALSE(fs::exists(dir / "data" / "servers" / "g" / ".rovo.pid"));
    auto notRunning = command("list");
    EXPECT_EQ(notRunning->status, 400);
    EXPECT_EQ(json::parse(notRunning->body)["error"], "서버가 실행 중이 아닙니다");
    // An unknown action name is refused with 400.
    EXPECT_EQ(action("dance"), 400);
}

// GET /api/state answers from each server's kept summary text: it follows
// every change and ticks the uptime of a running server.
TEST_F(Lifecycle, StateFollowsTheServer) {
    startManager({});
    auto listed = [&] { return json::parse(app->get("/api/state")->body)["servers"][0]; };
    auto sameAsDetail = [&] {
        // uptime is dropped from both because the two requests may fall on either side of a
        // one-second tick.
        json a = listed(), b = summary();
        a.erase("uptime");
        b.erase("uptime");
        return a == b;
    };
    EXPECT_EQ(listed()["status"], "stopped");
    ASSERT_EQ(action("start"), 200);
    ASSERT_TRUE(waitStatus("running"));
    EXPECT_TRUE(sameAsDetail());
    ASSERT_EQ(command("join steve")->status, 200);
    ASSERT_TRUE(waitPlayers(json({"steve"})));
    EXPECT_EQ(listed()["players"], json({"steve"}));
    const int uptime = listed()["uptime"];
    // Waiting over a second makes sure the running uptime has ticked at least once.
    std::this_thread::sleep_for(1100ms);
    EXPECT_GT(listed()["uptime"].get<int>(), uptime);

    ASSERT_EQ(action("stop"), 200);
    ASSERT_TRUE(waitStatus("stopped"));
    EXPECT_TRUE(sameAsDetail());
    EXPECT_EQ(listed()["players"], json::array());
    EXPECT_EQ(listed()["uptime"], 0);
    // A config change made while stopped must show in the listed summary too.
    ASSERT_EQ(app->put("/api/servers/g/config", R"({"maxRam": 1024, "name": "새 이름"})")->status, 200);
    EXPECT_EQ(listed()["maxRam"], 1024);
    EXPECT_EQ(listed()["name"], "새 이름");
    EXPECT_TRUE(sameAsDetail());
}

TEST_F(Lifecycle, TypedStopIsAStopNotACrash) {
    startManager({});
    ASSERT_EQ(action("start"), 200);
    ASSERT_TRUE(waitStatus("running"));
    // A second line would slip a stop past its detection.
    for (const char* sneaky : {"say hi\nstop", "say hi\rstop", "list\r\nSTOP"}) {
        // Each kind of line break, alone or paired, is refused with the same error.
        auto refused = command(sneaky);
        EXPECT_EQ(refused->status, 400) << sneaky;
        EXPECT_EQ(json::parse(refused->body)["error"], "명령은 한 줄씩 보내 주세요. 줄바꿈이 들어간 명령은 보낼 수 없습니다");
    }
    // This gives a smuggled stop, had one got through, time to change the status.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(summary()["status"], "running");
    // A leading slash and upper case still count as a typed stop, so the server ends stopped with
    // no error rather than crashed.
    ASSERT_EQ(command("/STOP")->status, 200);
    ASSERT_TRUE(waitStatus("stopped"));
    EXPECT_EQ(summary()["lastError"], "");
}

TEST_F(Lifecycle, CrashesRestartThreeTimesThenGiveUp) {
    // The game crashes 0.3 s after starting, auto restart is on, and restarts wait the 100 ms that
    // startManager sets.
    startManager({"--crash-after", "0.3"}, true);
    ASSERT_EQ(action("start"), 200);
    test::EventStreamReader console(app->port(), "/api/servers/g/console?t=" + app->token());
    ASSERT_TRUE(console.waitFor("10분 안에 3번 넘게 꺼져서 자동 재시작을 멈췄습니다", 60s)) << console.text();
    const std::string text = console.text();
    // Each of the three restarts announces its count, and a fourth is never announced.
    for (const char* n : {"(1/3)", "(2/3)", "(3/3)"})
        EXPECT_NE(text.find(std::string("자동 재시작: 5초 뒤 다시 시작합니다 ") + n), std::string::npos) << n;
    EXPECT_EQ(text.find("(4/3)"), std::string::npos);
    std::this_thread::sleep_for(500ms);
    // After giving up, the server stays crashed and lastError carries exit code 1 from the last
    // crash.
    EXPECT_EQ(summary()["status"], "crashed");
    EXPECT_TRUE(summary()["lastError"].get<std::string>().starts_with("서버가 예기치 않게 종료되었습니다 (종료 코드 1)"));
}

TEST_F(Lifecycle, CrashWhileStartingKeepsTheDiagnosisAndIsNotRestarted) {
    startManager({"--fail-with", "Error: Could not reserve enough space for object heap"}, true);
    ASSERT_EQ(action("start"), 200);
    ASSERT_TRUE(waitStatus("crashed"));
    EXPECT_EQ(summary()["lastError"], "설정한 메모리를 확보하지 못했습니다. 실행 설정 탭에서 최대 메모리를 줄여 주세요");
    // This is well past the 100 ms restart delay. A failure while starting is not restarted
    // despite autoRestart, and its diagnosis stays as lastError.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(summary()["status"], "crashed");
}

TEST_F(Lifecycle, DeletedDuringTheRestartDelayNeverStartsAgain) {
    // A longer 1500 ms delay leaves room to delete the server between the crash and the restart
    // that was due.
    startManager({"--crash-after", "0.3"}, true, json::object(), {{"BV_AUTO_RESTART_DELAY_MS", "1500"}});
    ASSERT_EQ(action("start"), 200);
    test::EventStreamReader console(app->port(), "/api/servers/g/console?t=" + app->token());
    ASSERT_TRUE(console.waitFor("자동 재시작: 5초 뒤 다시 시작합니다 (1/3)", 30s)) << console.text();
    ASSERT_EQ(app->del("/api/servers/g")->status, 200);
    // 2500 ms outlasts the 1500 ms delay, so a restart that survived the delete would have run by
    // now.
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(app->get("/api/servers/g")->status, 404);
    // A start would have recorded its process here and taken the port.
    EXPECT_FALSE(fs::exists(dir / "data" / "servers" / "g" / ".rovo.pid"));
    EXPECT_TRUE(freePort(port));
}

// Quitting while "g" waits out its restart delay and "h" takes longer than
// that delay to stop: "g" is not started again behind the quitting program.
TEST_F(Lifecycle, QuitCancelsAPendingRestart) {
    // Skipped when the fake game server jar is not available.
    if (const std::string why = test::fakeGameServerMissing(); !why.empty()) GTEST_SKIP() << why;
    port = test::unusedPort();
    const int otherPort = test::unusedPort();
    test::writeFile(dir / "data" / "manager.json",
                    test::registryFile({test::serverRecord("g", "paper", fakeRecord({"--crash-after", "0.3"}, port, true)),
                                        test::serverRecord("h", "paper", fakeRecord({"--ignore-stop"}, otherPort, false))})
                        .dump());
    for (const char* id : {"g", "h"}) fs::create_directories(dir / "data" / "servers" / id);
    // g waits 1000 ms before restarting. h ignores stop, so only the 3000 ms stop watchdog ends
    // it, and the quit takes about 3 s.
    app.emplace(dir / "data", std::vector<std::string>{}, true,
                std::map<std::string, std::string>{{"BV_AUTO_RESTART_DELAY_MS", "1000"}, {"BV_STOP_WATCHDOG_MS", "3000"}});
    // h is started first so the quit has something slow to wait for.
    ASSERT_EQ(app->post("/api/servers/h/action/start", "")->status, 200);
    ASSERT_TRUE(app->waitStatus("h", "running"));
    ASSERT_EQ(action("start"), 200);
    test::EventStreamReader console(app->port(), "/api/servers/g/console?t=" + app->token());
    ASSERT_TRUE(console.waitFor("자동 재시작: 5초 뒤 다시 시작합니다 (1/3)", 30s)) << console.text();
    test::EventStreamReader events(app->port(), "/api/events?t=" + app->token());
    ASSERT_TRUE(events.waitFor("retry: 2000", 5s));

    const auto quitAt = std::chrono::steady_clock::now();
    ASSERT_EQ(app->post("/api/quit", "")->status, 200);
    ASSERT_EQ(app->waitExit(30s), 0);
    // The quit outlasted g's 1000 ms delay, so a restart that was not cancelled would have fired
    // during it.
    ASSERT_GT(std::chrono::steady_clock::now() - quitAt, 1500ms) << "the quit ended before the restart was due";
    const std::string stream = events.text();
    EXPECT_NE(stream.find("\"stopping\""), std::string::npos) << stream;
    constexpr std::string_view kHead = "event: server\ndata: ";
    // Walks every server event, with at + 1 moving the search past the current match. Each data
    // line holds one JSON summary ended by a newline. Every summary for g must read crashed, never
    // starting or running.
    for (auto at = stream.find(kHead); at != std::string::npos; at = stream.find(kHead, at + 1)) {
        const auto begin = at + kHead.size();
        const json summary = json::parse(stream.substr(begin, stream.find('\n', begin) - begin));
        if (summary["id"] == "g") EXPECT_EQ(summary["status"], "crashed") << stream;
    }
    EXPECT_FALSE(fs::exists(dir / "data" / "servers" / "g" / ".rovo.pid"));
}

TEST_F(Lifecycle, ADeafServerHoldsUpNeitherCommandsNorStop) {
    // The --deaf game never reads its input. Each write to it gives up after 300 ms, and the stop
    // watchdog kills it after 1500 ms.
    startManager({"--deaf"}, false, json::object(), {{"BV_INPUT_WRITE_MS", "300"}, {"BV_STOP_WATCHDOG_MS", "1500"}});
    ASSERT_EQ(action("start"), 200);
    ASSERT_TRUE(waitStatus("running"));
    // Far more than the input pipe holds: later commands find it full.
    const std::string text = "say " + std::string(8000, 'x');
    int refused = 0;
    for (int i = 0; i < 20; ++i) {
        const auto before = std::chrono::steady_clock::now();
        auto sent = command(text);
        ASSERT_TRUE(sent) << "request " << i << " got no answer";
        // Each command is answered within 3 s, whether it was written or refused.
        EXPECT_LT(std::chrono::steady_clock::now() - before, 3s) << i;
        if (sent->status == 400) {
            ++refused;
            EXPECT_EQ(json::parse(sent->body)["error"],
                      "서버가 입력을 받지 않아 명령을 보내지 못했습니다. 서버가 멈춘 것 같으면 '강제 종료'를 눌러 주세요");
        }
    }
    // At least one command found the pipe full.
    EXPECT_GT(refused, 0);
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(action("stop"), 200);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
    // The stop is answered at once, and because the stop command goes unread the server remains
    // stopping.
    EXPECT_EQ(summary()["status"], "stopping");
    ASSERT_TRUE(waitStatus("stopped", 15s)) << summary().dump();  // the watchdog's kill
}

// A Java 17 runtime download that trickles for many minutes.
void serveTricklingRuntime(test::FakeHttpServer& adoptium) {
    test::FakeReply trickle;
    trickle.generatedSize = 50'000'000;
    trickle.chunkSize = 2048;
    trickle.chunkDelay = 100ms;
    adoptium.reply("/pkg/jre.tar.gz", trickle);
    // An asset list in the shape served for major 17. Its link points back at the trickling file,
    // so the download never finishes within a test.
    const json asset = {{"binary",
                         {{"package",
                           {{"name", "OpenJDK17U-jre_x64_linux_hotspot_17.0.12_7.tar.gz"},
                            {"link", adoptium.url("/pkg/jre.tar.gz")},
                            {"checksum", std::string(64, 'a')},
                            {"size", 50'000'000}}},
                          {"image_type", "jre"}}},
                        {"release_name", "jdk-17.0.12+7"}};
    adoptium.replyJSON("/v3/assets/latest/17/hotspot", json::array({asset}).dump());
}

// Checks up to 200 times, 50 ms apart (about 10 s), then returns one last check.
bool waitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 200 && !condition(); ++i) std::this_thread::sleep_for(50ms);
    return condition();
}

TEST_F(Lifecycle, StopAndRestartWhileTheRuntimeDownloads) {
    test::FakeHttpServer adoptium;
    serveTricklingRuntime(adoptium);
    // An empty javaPath makes the start fetch Java 17 from the local adoptium server; restarts
    // wait 100 ms.
    startManager({}, false, {{"javaPath", ""}}, {{"BV_ADOPTIUM_API_URL", adoptium.base()}, {"BV_RESTART_DELAY_MS", "100"}});
    const auto downloading = [&] {
        return summary()["progressText"].get<std::string>().starts_with("Java 17 다운로드 중");
    };

    ASSERT_EQ(action("start"), 200);
    ASSERT_TRUE(waitFor(downloading)) << summary().dump();
    EXPECT_EQ(summary()["status"], "starting");
    EXPECT_EQ(summary()["uptime"], 0);  // nothing runs yet to count from

    ASSERT_EQ(action("restart"), 200);
    // The restart drops the first download and begins a second: two requests for the package, and
    // the progress text shows a download again.
    ASSERT_TRUE(waitFor([&] { return adoptium.hits("/pkg/jre.tar.gz") == 2 && downloading(); })) << summary().dump();
    EXPECT_EQ(summary()["status"], "starting");

    ASSERT_EQ(action("stop"), 200);
    // Stopping in the middle of a download ends the start within 5 s, with no error and progress
    // reset to -1.
    ASSERT_TRUE(waitStatus("stopped", 5s)) << summary().dump();
    EXPECT_EQ(summary()["lastError"], "");
    EXPECT_EQ(summary()["progress"], -1);
    // Half a second later the server has not been started again and no third download has begun.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(summary()["status"], "stopped");
    EXPECT_EQ(adoptium.hits("/pkg/jre.tar.gz"), 2);
    // The partial download file is removed, not left in the cache.
    EXPECT_FALSE(fs::exists(dir / "data" / "cache" / "OpenJDK17U-jre_x64_linux_hotspot_17.0.12_7.tar.gz.part"));
}

// Quitting while a server still downloads its runtime stops that start
// too: left alone it would launch the server behind the quitting program.
TEST_F(Lifecycle, QuitStopsAStartStillPreparingItsRuntime) {
    test::FakeHttpServer adoptium;
    serveTricklingRuntime(adoptium);
    startManager({}, false, {{"javaPath", ""}}, {{"BV_ADOPTIUM_API_URL", adoptium.base()}});
    ASSERT_EQ(action("start"), 200);
    ASSERT_TRUE(waitFor([&] { return summary()["progressText"].get<std::string>().starts_with("Java 17 다운로드 중"); }))
        << summary().dump();
    test::EventStreamReader events(app->port(), "/api/events?t=" + app->token());
    ASSERT_TRUE(events.waitFor("retry: 2000", 5s));

    ASSERT_EQ(app->post("/api/quit", "")->status, 200);
    ASSERT_EQ(app->waitExit(30s), 0);
    // Before it exits with code 0, the quitting program reports the preparing server as stopped.
    EXPECT_NE(events.text().find("\"status\":\"stopped\""), std::string::npos) << events.text();
    EXPECT_FALSE(fs::exists(dir / "data" / "cache" / "OpenJDK17U-jre_x64_linux_hotspot_17.0.12_7.tar.gz.part"));
    EXPECT_FALSE(fs::exists(dir / "data" / "servers" / "g" / ".rovo.pid"));
}

TEST_F(Lifecycle, KillAndRestart) {
    // --ignore-stop leaves only a kill to end the game.
    startManager({"--ignore-stop"});
    ASSERT_EQ(action("start"), 200);
    ASSERT_TRUE(waitStatus("running"));
    const std::string firstPid = pidFile();
    ASSERT_EQ(action("restart"), 200);
    // The restart waits in stopping because the game ignored the stop.
    EXPECT_EQ(summary()["status"], "stopping");
    ASSERT_EQ(action("kill"), 200);  // the fake ignores stop; the restart follows the kill
    ASSERT_TRUE(waitStatus("running"));
    // A different pid file means a new process.
    EXPECT_NE(pidFile(), firstPid);
    ASSERT_EQ(action("kill"), 200);
    ASSERT_TRUE(waitStatus("stopped"));
    // With nothing running, kill is refused.
    EXPECT_EQ(action("kill"), 400);
}

TEST_F(Lifecycle, PortInUseRefusesTheStart) {
    startManager({});
    httplib::Server blocker;
    // Holding the game port on all interfaces makes the start fail its port check.
    ASSERT_TRUE(blocker.bind_to_port("0.0.0.0", port));
    test::EventStreamReader events(app->port(), "/api/events?t=" + app->token());
    ASSERT_TRUE(events.waitFor("retry: 2000", 5s));
    // The start is answered with 200. The refusal comes later as an error toast naming the port,
    // while the status stays stopped and lastError holds the same text.
    ASSERT_EQ(action("start"), 200);
    const std::string message = "포트 " + std::to_string(port) +
                                "번을 다른 프로그램이 쓰고 있습니다. 다른 서버나 프로그램을 끄거나 포트를 바꿔 주세요";
    EXPECT_TRUE(events.waitFor("event: toast\ndata: {\"text\":\"" + message + "\",\"type\":\"error\"}", 10s))
        << events.text();
    EXPECT_EQ(summary()["status"], "stopped");
    EXPECT_EQ(summary()["lastError"], message);
}

TEST_F(Lifecycle, OrphanAfterTheManagerIsKilled) {
    // --stay-after-eof keeps the game alive when its input closes, as happens when the manager
    // dies.
    startManager({"--stay-after-eof"});
    ASSERT_EQ(action("start"), 200);
    ASSERT_TRUE(waitStatus("running"));
    const int64_t gamePid = std::stoll(pidFile());
    // Ends the manager but not the game it started.
    ASSERT_TRUE(platform::terminateProcess(app->pid()));
    ASSERT_TRUE(app->waitExit(10s));
    EXPECT_TRUE(platform::processAlive(gamePid));
    fs::remove(dir / "data" / ".rovo-url");
    app->leaveGameServersRunning();
    // A second manager on the same data finds the game through the pid file and reports it
    // orphaned.
    app.emplace(dir / "data");
    EXPECT_EQ(summary()["status"], "orphaned");
    auto install = app->post("/api/servers/g/action/install", "");
    // Install is refused outright while the orphan lives.
    EXPECT_EQ(install->status, 400);
    EXPECT_EQ(json::parse(install->body)["error"],
              "이전에 실행된 서버 프로세스가 아직 살아 있어 설치할 수 없습니다. 먼저 '강제 종료'를 눌러 주세요");
    test::EventStreamReader events(app->port(), "/api/events?t=" + app->token());
    ASSERT_TRUE(events.waitFor("retry: 2000", 5s));
    EXPECT_EQ(action("start"), 200);  // answered at once, refused in the background
    EXPECT_TRUE(events.waitFor("이전에 실행된 서버 프로세스가 아직 살아 있습니다", 5s)) << events.text();
    // Kill ends the orphan: the status reads stopped as soon as kill is answered. The process is
    // then polled for up to 5 s until it is gone, and the pid file is removed.
    ASSERT_EQ(action("kill"), 200);
    EXPECT_EQ(summary()["status"], "stopped");
    for (int i = 0; i < 100 && platform::processAlive(gamePid); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(platform::processAlive(gamePid));
    EXPECT_FALSE(fs::exists(dir / "data" / "servers" / "g" / ".rovo.pid"));
}

// A .rovo.pid naming a live Java program that is not the one we started: an
// id given to someone else, or a file from before start times were recorded.
TEST(LeftoverProcess, OnlyTheRecordedIdStartTimeAndProgramTogetherMakeAnOrphan) {
    if (auto missing = test::fakeGameServerMissing(); !missing.empty()) GTEST_SKIP() << missing;
    test::TempDir dir;
    test::TestServerHost host(dir.path());
    test::FakeGame game({});
    ASSERT_TRUE(game.started()) << game.startError();
    ASSERT_TRUE(game.waitFor("Done (", 20s));
    const int64_t pid = game.child().pid();
    // stampOf reads the pid's start time and program, which together with the pid are what an
    // orphan must match.
    const auto stamp = stampOf(pid);
    ASSERT_TRUE(stamp);

    ServerConfig config;
    config.id = "o";
    config.type = "paper";
    config.installed = true;
    config.dir = dir.path().string();
    // Each stranger differs from the live game in one fact: a plain id with no stamp, a start time
    // one unit later, or another Java program.
    const struct {
        const char* what;
        std::string file;
    } strangers[] = {
        {"a plain id", std::to_string(pid) + "\n"},
        {"another start time", stampText({pid, stamp->started + 1, stamp->program})},
        {"another program", stampText({pid, stamp->started, "/usr/lib/jvm/other/bin/java"})},
    };
    for (const auto& c : strangers) {
        test::writeFile(dir.path() / ".rovo.pid", c.file);
        auto server = std::make_shared<Server>(host, config);
        server->checkOrphan();
        // A mismatch is treated as a stale file: the server stays stopped, the file is deleted and
        // Kill finds nothing to kill.
        EXPECT_EQ(server->status(), "stopped") << c.what;
        EXPECT_FALSE(fs::exists(dir.path() / ".rovo.pid")) << c.what;
        EXPECT_FALSE(server->Kill()) << c.what;
    }
    // The game is still alive after 200 ms of waiting, so no stranger case touched it.
    EXPECT_FALSE(game.waitExit(200ms)) << "a stranger was killed";

    test::writeFile(dir.path() / ".rovo.pid", stampText(*stamp));
    auto server = std::make_shared<Server>(host, config);
    server->checkOrphan();
    ASSERT_EQ(server->status(), "orphaned");
    ASSERT_TRUE(server->Kill());
    EXPECT_EQ(server->status(), "stopped");
    // The exact stamp makes the game an orphan that Kill ends. Its exit code is the signal base
    // plus 9, the code of a process ended by SIGKILL.
    EXPECT_EQ(game.waitExit(10s), platform::kSignalExitBase + 9);
}

}  // namespace
}  // namespace bv
