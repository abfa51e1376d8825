// A scheduled stop of a Bedrock server through the real program: the
// players are warned with `say` counting down to the time set, and the
// server stops at that time. The countdown starts late here (the schedule is
// made inside its lead time), so the first warning names the time left.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include <fmt/format.h>

#include "tests/fakes/app_process.h"
#include "tests/fakes/fake_bedrock.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

std::vector<std::string> linesOf(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(BedrockSchedule, StopWarnsWithSayAndStopsAtTheTimeSet) {
    test::TempDir dir;
    test::FakeBedrockService fake;
    fake.publish("1.21.50.07");
    auto env = fake.env();
    // A countdown second of 250 ms: the lead is 75 s, so a stop set for the
    // next minute is handed out at once.
    env["BV_SCHEDULE_SECOND_MS"] = "250";
    env["TZ"] = "UTC";
    test::AppProcess app(dir / "data", std::vector<std::string>{}, true, env);
    auto created = app.post("/api/servers", json{{"name", "베드락"}, {"type", "bedrock"}, {"mcVersion", "1.21.50.07"},
                                                 {"eula", true}, {"port", test::unusedPort()}}
                                                .dump());
    ASSERT_EQ(created->status, 200) << created->body;
    const std::string id = json::parse(created->body)["id"];
    ASSERT_TRUE(app.waitStatus(id, "stopped", 30s));
    const fs::path folder = json::parse(app.get("/api/servers/" + id)->body)["summary"]["dir"].get<std::string>();
    ASSERT_EQ(app.post("/api/servers/" + id + "/action/start")->status, 200);
    ASSERT_TRUE(app.waitStatus(id, "running", 20s));

    // At least 20 s ahead, so the one-minute warning (15 s before) is still to come.
    const auto due = ceil<minutes>(system_clock::now() + 20s);
    const hh_mm_ss hms{due - floor<days>(due)};
    const std::string at = fmt::format("{:02}:{:02}", hms.hours().count(), hms.minutes().count());
    auto answer = app.put("/api/servers/" + id + "/schedules",
                          json{{"schedules", {{{"action", "stop"}, {"time", at}}}}}.dump());
    ASSERT_EQ(answer->status, 200) << answer->body;

    ASSERT_TRUE(app.waitStatus(id, "stopped", 90s));
    EXPECT_GE(system_clock::now(), due);
    const auto said = linesOf(folder / "said.txt");
    ASSERT_EQ(said.size(), 3u) << testing::PrintToString(said);
    EXPECT_TRUE(said[0].starts_with("[예약 작업] ") && said[0].ends_with("뒤에 서버가 종료됩니다. 안전한 곳에서 기다려 주세요"))
        << said[0];
    EXPECT_EQ(said[1], "[예약 작업] 1분 뒤에 서버가 종료됩니다. 안전한 곳에서 기다려 주세요");
    EXPECT_EQ(said[2], "[예약 작업] 10초 뒤에 서버가 종료됩니다. 안전한 곳에서 기다려 주세요");
}

}  // namespace
}  // namespace bv
