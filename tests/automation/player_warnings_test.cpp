#include "automation/player_warnings.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(PlayerWarnings, CountdownMarksForTheTimeLeft) {
    struct Case {
        int left;
        std::vector<int> points;
    };
    const Case cases[] = {
        {300, {300, 60, 10}},  // on time
        {301, {300, 60, 10}},  // woken a moment early: the first mark waits
        {298, {300, 60, 10}},  // woken a moment late: still the five-minute warning
        {296, {296, 60, 10}},
        {200, {200, 60, 10}},  // started inside the lead: the time left first
        {58, {60, 10}},
        {60, {60, 10}},
        {45, {45, 10}},
        {10, {10}},
        {3, {10}},    // late: players still get ten seconds
        {-90, {10}},  // the due time already passed
    };
    for (const auto& c : cases) EXPECT_EQ(warningPoints(c.left), c.points) << c.left;
}

TEST(PlayerWarnings, KoreanTimeLeft) {
    EXPECT_EQ(timeLeftText(300), "5분");
    EXPECT_EQ(timeLeftText(200), "3분 20초");
    EXPECT_EQ(timeLeftText(10), "10초");
    EXPECT_EQ(playerWarning(ScheduleAction::stop, 60), "[예약 작업] 1분 뒤에 서버가 종료됩니다. 안전한 곳에서 기다려 주세요");
}

}  // namespace
}  // namespace bv
