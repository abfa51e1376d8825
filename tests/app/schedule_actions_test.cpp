// Schedules doing their work on the fake game server through the real
// program: a restart that warns the players in the minutes before its time
// and happens at that time, a stop deleted during its countdown that does
// not happen, a console command, a world backup kept to the server's
// retention, and idle stop after the last player leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <utility>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tests/fakes/app_process.h"
#include "tests/fakes/event_stream_reader.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/registry_files.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

class ScheduleActions : public ::testing::Test {
protected:
    fs::path data() const { return dir / "data"; }
    json gameServer(const std::string& id, json extra = json::object()) {
        json record = test::serverRecord(id, "paper", test::fakeGameServerSettings(test::unusedPort()));
        record.update(extra);
        fs::create_directories(data() / "servers" / id);
        return record;
    }
    void start(const std::vector<json>& servers, std::map<std::string, std::string> env) {
        test::writeFile(data() / "manager.json", test::registryFile(servers).dump());
        env.emplace("TZ", "UTC");
        app.emplace(data(), std::vector<std::string>{}, true, env);
    }
    std::string status(const std::string& id) {
        return json::parse(app->get("/api/servers/" + id)->body)["summary"]["status"];
    }
    // The next whole minute at least `ahead` from now, as HH:MM in UTC.
    static std::pair<std::string, std::chrono::system_clock::time_point> soonMinute(std::chrono::seconds ahead) {
        using namespace std::chrono;
        const auto at = ceil<minutes>(system_clock::now() + ahead);
        const hh_mm_ss hms{at - floor<days>(at)};
        return {fmt::format("{:02}:{:02}", hms.hours().count(), hms.minutes().count()), at};
    }

    test::TempDir dir;
    std::optional<test::AppProcess> app;
};

TEST_F(ScheduleActions, RestartWarnsFirstCommandRunsAndWorldBackupKeepsRetention) {
    // "b" is stopped with a world and two old automatic backups beside a manual one.
    test::writeFile(data() / "servers" / "b" / "world" / "level.dat", "level");
    const fs::path backups = data() / "backups" / "b";
    int age = 3;
    for (const char* name : {"world_20200101-000000_auto.zip", "world_20200102-000000_auto.zip", "world_20200103-000000.zip"}) {
        test::writeFile(backups / name, "old");
        fs::last_write_time(backups / name, fs::file_time_type::clock::now() - std::chrono::hours(24 * age--));
    }
    start({gameServer("g"), gameServer("c"), test::serverRecord("b", "paper", {{"autoBackupKeep", 1}})},
          {{"BV_SCHEDULE_SECOND_MS", "20"}, {"BV_RESTART_DELAY_MS", "100"}});
    ASSERT_EQ(app->post("/api/servers/g/action/start")->status, 200);
    ASSERT_EQ(app->post("/api/servers/c/action/start")->status, 200);
    ASSERT_TRUE(app->waitStatus("g", "running"));
    ASSERT_TRUE(app->waitStatus("c", "running"));

    // A countdown second of 20 ms: the first warning comes 6 s ahead of the minute.
    const auto [at, due] = soonMinute(8s);
    auto answer = app->put("/api/servers/g/schedules", json{{"schedules", {{{"action", "restart"}, {"time", at}}}}}.dump());
    ASSERT_EQ(answer->status, 200) << answer->body;
    // "c" gets a command and a stop that is deleted during its countdown.
    answer = app->put("/api/servers/c/schedules",
                      json{{"schedules", {{{"action", "command"}, {"command", "say 예약된 인사"}, {"time", at}},
                                          {{"action", "stop"}, {"time", at}}}}}
                          .dump());
    ASSERT_EQ(answer->status, 200) << answer->body;
    json commandOnly = json::parse(answer->body)["schedules"][0];
    commandOnly.erase("nextRun");
    answer = app->put("/api/servers/b/schedules",
                      json{{"schedules", {{{"action", "backup"}, {"backup", "world"}, {"time", at}}}}}.dump());
    ASSERT_EQ(answer->status, 200) << answer->body;

    test::EventStreamReader console(app->port(), "/api/servers/g/console?t=" + app->token());
    test::EventStreamReader other(app->port(), "/api/servers/c/console?t=" + app->token());
    ASSERT_TRUE(console.waitFor("5분 뒤에 서버가 재시작됩니다", 75s)) << console.text();
    EXPECT_LT(std::chrono::system_clock::now(), due);
    ASSERT_TRUE(other.waitFor("5분 뒤에 서버가 종료됩니다", 5s)) << other.text();
    answer = app->put("/api/servers/c/schedules", json{{"schedules", {commandOnly}}}.dump());
    ASSERT_EQ(answer->status, 200) << answer->body;
    // The restart itself comes at the time set, not after the countdown.
    ASSERT_TRUE(console.waitFor("예약된 재시작을(를) 시작합니다", 10s)) << console.text();
    EXPECT_GE(std::chrono::system_clock::now(), due);
    // Stopping is published before its console line, so running from here on is the new start.
    ASSERT_TRUE(console.waitFor("서버를 안전하게 종료하는 중", 5s));
    ASSERT_TRUE(app->waitStatus("g", "running"));
    const std::string text = console.text();
    const auto five = text.find("[Server] [예약 작업] 5분 뒤에 서버가 재시작됩니다");
    const auto one = text.find("[Server] [예약 작업] 1분 뒤에 서버가 재시작됩니다");
    const auto ten = text.find("[Server] [예약 작업] 10초 뒤에 서버가 재시작됩니다");
    const auto restart = text.find("예약된 재시작을(를) 시작합니다");
    ASSERT_NE(five, std::string::npos) << text;
    EXPECT_LT(five, one);
    EXPECT_LT(one, ten);
    EXPECT_LT(ten, restart);
    EXPECT_TRUE(other.waitFor("[Server] 예약된 인사", 5s)) << other.text();
    EXPECT_TRUE(other.waitFor("예약이 꺼지거나 지워져서 예약된 종료을(를) 하지 않습니다", 5s)) << other.text();
    EXPECT_EQ(status("c"), "running");

    // The new automatic backup and the manual one are left.
    json list;
    for (int i = 0; i < 100; ++i) {
        list = json::parse(app->get("/api/servers/b/backups")->body);
        if (list.dump().find("_auto.zip") != std::string::npos && list.dump().find("20200102") == std::string::npos)
            break;
        std::this_thread::sleep_for(100ms);
    }
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(backups)) files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u) << list.dump();
    EXPECT_EQ(files[0], "world_20200103-000000.zip");
    EXPECT_TRUE(files[1].ends_with("_auto.zip"));
    EXPECT_EQ(files[1].find("2020"), std::string::npos);
}

TEST_F(ScheduleActions, IdleStopWaitsForTheLastPlayerToLeave) {
    // An idle minute of 1.5 s, looked at every 50 ms.
    start({gameServer("g", {{"idleStopMinutes", 1}})}, {{"BV_IDLE_MINUTE_MS", "1500"}, {"BV_IDLE_CHECK_MS", "50"}});
    test::EventStreamReader console(app->port(), "/api/servers/g/console?t=" + app->token());
    ASSERT_EQ(app->post("/api/servers/g/action/start")->status, 200);
    ASSERT_TRUE(app->waitStatus("g", "running"));
    ASSERT_EQ(app->post("/api/servers/g/command", R"({"command":"join alice"})")->status, 200);
    ASSERT_TRUE(console.waitFor("alice joined the game", 5s));
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(status("g"), "running");
    ASSERT_EQ(app->post("/api/servers/g/command", R"({"command":"leave alice"})")->status, 200);
    const auto left = std::chrono::steady_clock::now();
    ASSERT_TRUE(app->waitStatus("g", "stopped", 10s)) << console.text();
    EXPECT_GE(std::chrono::steady_clock::now() - left, 1400ms);
    EXPECT_TRUE(console.waitFor("접속한 플레이어가 1분 동안 없어서 서버를 안전하게 종료합니다", 5s)) << console.text();
}

}  // namespace
}  // namespace bv
