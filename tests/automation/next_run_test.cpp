#include "automation/next_run.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/automation/fake_clock.h"

namespace bv {
namespace {

using namespace std::chrono;

SystemTime at(std::string_view text) {
    const auto t = parseUtcText(text);
    EXPECT_TRUE(t) << text;
    return t.value_or(SystemTime{});
}

struct DueCase {
    const char* name;
    const char* zone;  // a fixed offset such as "+09:00", or a zone of the system's database
    const char* schedule;
    const char* after;
    const char* due;  // and, when set, the one after it
    const char* thenDue = nullptr;
};

// Instants are written with the zone's offset where it helps to read them.
const DueCase kCases[] = {
    {"daily, later today", "+09:00", R"({"action":"restart","time":"07:30"})", "2026-12-16T00:00:00+09:00",
     "2026-12-16T07:30:00+09:00", "2026-12-17T07:30:00+09:00"},
    {"daily, exactly at the time is tomorrow", "+09:00", R"({"action":"restart","time":"07:30"})",
     "2026-12-16T07:30:00+09:00", "2026-12-17T07:30:00+09:00"},
    {"Mondays only, from a Wednesday", "+09:00", R"({"action":"stop","time":"07:30","weekdays":["mon"]})",
     "2026-12-16T08:00:00+09:00", "2026-12-21T07:30:00+09:00", "2026-12-28T07:30:00+09:00"},
    {"weekend, from Saturday after the time", "+09:00",
     R"({"action":"stop","time":"07:30","weekdays":["sat","sun"]})", "2026-12-19T08:00:00+09:00",
     "2026-12-20T07:30:00+09:00", "2026-12-26T07:30:00+09:00"},
    {"weekday of the local date, not the UTC one", "-05:00",
     R"({"action":"start","time":"23:00","weekdays":["wed"]})", "2026-12-17T01:00:00Z", "2026-12-16T23:00:00-05:00",
     "2026-12-23T23:00:00-05:00"},
    {"midnight", "+09:00", R"({"action":"restart","time":"00:00","weekdays":["thu"]})",
     "2026-12-16T23:59:59+09:00", "2026-12-17T00:00:00+09:00"},
    {"every 6 hours from creation", "+09:00",
     R"({"action":"backup","everyHours":6,"created":"2026-12-16T00:00:00Z"})", "2026-12-16T05:59:59Z",
     "2026-12-16T06:00:00Z", "2026-12-16T12:00:00Z"},
    {"every 6 hours from the last run", "+09:00",
     R"({"action":"backup","everyHours":6,"created":"2026-12-16T00:00:00Z","lastRun":"2026-12-16T03:00:00Z"})",
     "2026-12-16T04:00:00Z", "2026-12-16T09:00:00Z"},
    {"every 168 hours, long after the anchor", "+09:00",
     R"({"action":"restart","everyHours":168,"created":"2026-11-01T10:00:00Z"})", "2026-12-16T00:00:00Z",
     "2026-12-20T10:00:00Z"},
    {"every 5 hours before its anchor (clock set back)", "+09:00",
     R"({"action":"restart","everyHours":5,"lastRun":"2026-12-16T12:00:00Z"})", "2026-12-16T01:30:00Z",
     "2026-12-16T02:00:00Z"},
    // Berlin: 02:00 CET becomes 03:00 CEST on 29 March, 03:00 CEST becomes
    // 02:00 CET on 25 October.
    {"skipped time runs at the end of the gap, once", "Europe/Berlin", R"({"action":"restart","time":"02:30"})",
     "2026-03-28T12:00:00Z", "2026-03-29T03:00:00+02:00", "2026-03-30T02:30:00+02:00"},
    {"time at the start of the gap", "Europe/Berlin", R"({"action":"restart","time":"02:00"})",
     "2026-03-28T12:00:00Z", "2026-03-29T03:00:00+02:00", "2026-03-30T02:00:00+02:00"},
    {"repeated time runs at its first passing only", "Europe/Berlin", R"({"action":"restart","time":"02:30"})",
     "2026-10-24T12:00:00Z", "2026-10-25T02:30:00+02:00", "2026-10-26T02:30:00+01:00"},
    {"after the first passing of a repeated time", "Europe/Berlin", R"({"action":"restart","time":"02:30"})",
     "2026-10-25T02:45:00+02:00", "2026-10-26T02:30:00+01:00"},
    {"ordinary time on the spring-forward day", "Europe/Berlin", R"({"action":"restart","time":"09:00"})",
     "2026-03-28T12:00:00Z", "2026-03-29T09:00:00+02:00", "2026-03-30T09:00:00+02:00"},
    {"every 24 hours is real time across the change", "Europe/Berlin",
     R"({"action":"backup","everyHours":24,"created":"2026-03-28T09:00:00+01:00"})", "2026-03-29T00:00:00Z",
     "2026-03-29T10:00:00+02:00", "2026-03-30T10:00:00+02:00"},
    // New York: 02:00 EST becomes 03:00 EDT on 8 March, 02:00 EDT becomes
    // 01:00 EST on 1 November.
    {"New York, skipped time", "America/New_York", R"({"action":"restart","time":"02:30","weekdays":["sun"]})",
     "2026-03-07T12:00:00Z", "2026-03-08T03:00:00-04:00", "2026-03-15T02:30:00-04:00"},
    {"New York, repeated time", "America/New_York", R"({"action":"restart","time":"01:30"})",
     "2026-10-31T12:00:00Z", "2026-11-01T01:30:00-04:00", "2026-11-02T01:30:00-05:00"},
};

void PrintTo(const DueCase& c, std::ostream* out) { *out << c.name; }

class NextDue : public testing::TestWithParam<DueCase> {};

TEST_P(NextDue, FirstDueTimeAfter) {
    const DueCase& c = GetParam();
    std::unique_ptr<test::ZoneGuard> guard;
    std::unique_ptr<TimeZone> zone;
    const std::string zoneName = c.zone;
    if (zoneName[0] == '+' || zoneName[0] == '-') {
        const auto offset = at(std::string("1970-01-01T00:00:00") + c.zone) - SystemTime{};
        zone = std::make_unique<FixedOffsetZone>(duration_cast<seconds>(-offset));
    } else {
        guard = std::make_unique<test::ZoneGuard>(zoneName);
        zone = std::make_unique<SystemTimeZone>();
    }
    const auto schedule = scheduleFromJSON(nlohmann::json::parse(c.schedule));
    ASSERT_TRUE(schedule) << schedule.error().message();

    const auto due = nextDueAfter(*schedule, at(c.after), *zone);
    ASSERT_TRUE(due);
    EXPECT_EQ(utcText(*due), utcText(at(c.due)));
    if (c.thenDue) {
        const auto then = nextDueAfter(*schedule, *due, *zone);
        ASSERT_TRUE(then);
        EXPECT_EQ(utcText(*then), utcText(at(c.thenDue)));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, NextDue, testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (const char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

TEST(NextDue, NoWeekdayIsNeverDue) {
    Schedule s;
    s.timing = DailyAt{7, 30, 0};
    EXPECT_FALSE(nextDueAfter(s, at("2026-12-16T00:00:00Z"), FixedOffsetZone(hours{9})));
}

}  // namespace
}  // namespace bv
