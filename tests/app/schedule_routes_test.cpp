// A server's schedules and idle stop through the program's API: what is
// stored in manager.json, what survives a restart of the program, what is
// refused, and a run that was due while the program was off.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include <nlohmann/json.hpp>

#include "automation/schedule.h"
#include "tests/fakes/app_process.h"
#include "tests/fakes/registry_files.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test writes a manager.json holding one paper server "g", starts its own program on that
// data folder, and then rereads the file to see what the program stored.
class ScheduleRoutes : public ::testing::Test {
protected:
    fs::path data() const { return dir / "data"; }
    // Call this before an AppProcess is made, because the program reads manager.json when it
    // starts; `extra` becomes the record's settings.
    void writeServer(json extra = json::object()) {
        test::writeFile(data() / "manager.json", test::registryFile({test::serverRecord("g", "paper", extra)}).dump());
    }
    // The file is parsed again on every call, so each check sees what the program wrote last; [0]
    // relies on "g" staying the only server.
    json record() const { return json::parse(test::readFile(data() / "manager.json"))["servers"][0]; }
    static json body(const httplib::Result& answer) { return json::parse(answer->body); }

    test::TempDir dir;
};

TEST_F(ScheduleRoutes, ListIsStoredWithIdsAndNextRunsAndSurvivesARestart) {
    writeServer();
    json saved;
    {
        test::AppProcess app(data());
        EXPECT_FALSE(record().contains("schedules"));
        // Three shapes of schedule: daily at a time on listed weekdays, every N hours, and one
        // that is switched off.
        const json list = {{{"action", "restart"}, {"time", "04:30"}, {"weekdays", {"mon", "fri"}}},
                           {{"action", "backup"}, {"backup", "full"}, {"everyHours", 6}},
                           {{"action", "command"}, {"command", "say hi"}, {"everyHours", 2}, {"enabled", false}}};
        // Taken before the PUT and floored to whole seconds, so a nextRun stored without fractions
        // still compares at or after it plus six hours.
        const auto before = std::chrono::system_clock::now();
        auto answer = app.put("/api/servers/g/schedules", json{{"schedules", list}}.dump());
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 200) << answer->body;
        saved = body(answer)["schedules"];
        ASSERT_EQ(saved.size(), 3u);
        EXPECT_EQ(saved[0]["action"], "restart");
        EXPECT_EQ(saved[0]["weekdays"], json({"mon", "fri"}));
        EXPECT_EQ(saved[1]["backup"], "full");
        EXPECT_NE(saved[0]["id"], saved[1]["id"]);
        // Six hours of real time from when it was made; a switched-off one has none.
        const auto next = parseUtcText(saved[1]["nextRun"].get<std::string>());
        ASSERT_TRUE(next);
        EXPECT_GE(*next, std::chrono::floor<std::chrono::seconds>(before) + 6h);
        EXPECT_LE(*next, std::chrono::system_clock::now() + 6h);
        EXPECT_TRUE(saved[0].contains("nextRun"));
        EXPECT_FALSE(saved[2].contains("nextRun"));
        // The PUT has already reached manager.json by the time it answers.
        EXPECT_EQ(record()["schedules"].size(), 3u);
    }
    // The first program ended with the block above, and its leftover file is removed before a
    // second one starts on the same folder.
    fs::remove(data() / ".rovo-url");  // left by the killed program
    test::AppProcess again(data());
    auto answer = again.get("/api/servers/g/schedules");
    ASSERT_TRUE(answer);
    const json listed = body(answer)["schedules"];
    ASSERT_EQ(listed.size(), 3u);
    // Order and ids come back unchanged after the restart.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(listed[i]["id"], saved[i]["id"]);
    // The anchor was kept, so the next run did not move with the restart.
    EXPECT_EQ(listed[1]["nextRun"], saved[1]["nextRun"]);

    // Editing keeps an id; leaving a schedule out deletes it.
    json edited = listed[1];
    // A copy that keeps its id and nextRun, with the interval changed from 6 to 12 hours.
    edited["everyHours"] = 12;
    answer = again.put("/api/servers/g/schedules", json{{"schedules", {edited}}}.dump());
    ASSERT_EQ(answer->status, 200) << answer->body;
    // A PUT replaces the whole list, so the two schedules that were not sent are gone.
    ASSERT_EQ(record()["schedules"].size(), 1u);
    EXPECT_EQ(record()["schedules"][0]["id"], saved[1]["id"]);
    EXPECT_EQ(record()["schedules"][0]["everyHours"], 12);
    // An empty list removes the key rather than storing [].
    answer = again.put("/api/servers/g/schedules", R"({"schedules":[]})");
    ASSERT_EQ(answer->status, 200);
    EXPECT_FALSE(record().contains("schedules"));
}

TEST_F(ScheduleRoutes, BadInputIsRefusedInKoreanAndChangesNothing) {
    writeServer();
    test::AppProcess app(data());
    // Stored first so that every refused PUT below can be checked against it.
    const json good = {{"action", "stop"}, {"time", "23:59"}};
    ASSERT_EQ(app.put("/api/servers/g/schedules", json{{"schedules", {good}}}.dump())->status, 200);
    const json stored = record()["schedules"];

    // Times must be 00:00 to 23:59, so 24:00 and 7:60 fail; everyHours must be 1 to 168, so 0 and
    // 169 fail. In the fourth case the first entry is valid, yet the list is refused and the
    // message names the 2nd entry.
    const struct {
        json schedules;
        std::string says;
    } cases[] = {
        {json::array({{{"action", "stop"}, {"time", "24:00"}}}), "00:00부터 23:59"},
        {json::array({{{"action", "stop"}, {"time", "7:60"}}}), "00:00부터 23:59"},
        {json::array({{{"action", "stop"}, {"time", "07:00"}, {"weekdays", json::array()}}}), "요일을 하나 이상"},
        {json::array({good, {{"action", "start"}, {"everyHours", 0}}}), "2번째 예약 작업"},
        {json::array({{{"action", "start"}, {"everyHours", 169}}}), "1부터 168"},
        {json::array({{{"action", "command"}, {"everyHours", 1}}}), "콘솔 명령어를 입력"},
        {json::array({{{"action", "reboot"}, {"everyHours", 1}}}), "알 수 없는 작업"},
        {json::array({{{"id", "a"}, {"action", "stop"}, {"everyHours", 1}}, {{"id", "a"}, {"action", "stop"}, {"everyHours", 2}}}),
         "id가 앞의 것과 같습니다"},
        {json("not a list"), "배열로"},
    };
    for (const auto& c : cases) {
        auto answer = app.put("/api/servers/g/schedules", json{{"schedules", c.schedules}}.dump());
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 400) << c.schedules.dump();
        EXPECT_NE(body(answer)["error"].get<std::string>().find(c.says), std::string::npos) << answer->body;
    }
    // No refusal wrote anything, not even the one whose first entry was valid.
    EXPECT_EQ(record()["schedules"], stored);
    EXPECT_EQ(app.put("/api/servers/nobody/schedules", R"({"schedules":[]})")->status, 404);
}

TEST_F(ScheduleRoutes, IdleStopMinutesAreStoredAndCheckedAndOffLeavesNoKey) {
    writeServer();
    test::AppProcess app(data());
    auto answer = app.put("/api/servers/g/idle-stop", R"({"minutes":30})");
    ASSERT_EQ(answer->status, 200) << answer->body;
    EXPECT_EQ(body(answer)["idleStopMinutes"], 30);
    EXPECT_EQ(record()["idleStopMinutes"], 30);
    EXPECT_EQ(body(app.get("/api/servers/g/schedules"))["idleStopMinutes"], 30);
    // Negative, over 1440, a number sent as a string, and a missing field all give the same range
    // message.
    for (const char* bad : {R"({"minutes":-1})", R"({"minutes":1441})", R"({"minutes":"10"})", R"({})"}) {
        answer = app.put("/api/servers/g/idle-stop", bad);
        EXPECT_EQ(answer->status, 400) << bad;
        EXPECT_NE(body(answer)["error"].get<std::string>().find("0(끔)부터 1440분"), std::string::npos) << bad;
    }
    EXPECT_EQ(record()["idleStopMinutes"], 30);
    ASSERT_EQ(app.put("/api/servers/g/idle-stop", R"({"minutes":0})")->status, 200);
    // Zero turns idle stop off and removes the key.
    EXPECT_FALSE(record().contains("idleStopMinutes"));
}

// A daily schedule that last ran three days ago was due twice while the
// program was off: it is not made up, the record says when it was missed.
TEST_F(ScheduleRoutes, ARunDueWhileTheProgramWasOffIsRecordedAsMissed) {
    // Floored to whole seconds so that the utcText round trip at the end compares equal.
    const auto threeDaysAgo = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() - 72h);
    writeServer({{"schedules",
                  {{{"id", "s1"}, {"action", "stop"}, {"time", "00:00"}, {"lastRun", utcText(threeDaysAgo)}}}}});
    test::AppProcess app(data());
    // Polls for up to about 5 s (100 × 50 ms) for the program to write lastMissed.
    std::optional<SystemTime> missed;
    for (int i = 0; i < 100 && !missed; ++i) {
        const json s = record()["schedules"][0];
        if (s.contains("lastMissed")) missed = parseUtcText(s["lastMissed"].get<std::string>());
        else std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(missed);
    EXPECT_GT(*missed, threeDaysAgo);
    EXPECT_LE(*missed, std::chrono::system_clock::now());
    // lastRun is untouched, so the missed stop was only recorded and never carried out.
    EXPECT_EQ(record()["schedules"][0]["lastRun"], utcText(threeDaysAgo));
}

}  // namespace
}  // namespace bv
