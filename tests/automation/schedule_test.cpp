/*
 * Checks how schedule records are read from JSON and written back. scheduleFromJSON must turn each
 * bad input into a BadRequest error carrying a Korean sentence. validateSchedule must apply the
 * same limits to schedules built in code. A record that is parsed and then encoded again must come
 * out as the same text. schedulesFromJSON must keep only the usable, uniquely named entries of a
 * list, and instant texts with any offset must parse and print back in UTC with a Z.
 */
#include "automation/schedule.h"

#include <gtest/gtest.h>

#include "core/json_text.h"

namespace bv {
namespace {

using nlohmann::json;

// One refused input: the JSON text given to scheduleFromJSON and a piece that its error message
// must contain. The piece is matched as a substring, so the rest of the sentence can change
// without breaking the test.
struct Refusal {
    const char* input;
    const char* says;  // a part of the Korean sentence
};

// The inputs cover the time text (hour 24, minute 60, a one-digit minute, a negative hour, a
// non-text value) and weekday lists. They cover the 1 to 168 hour range, including a value too big
// for an int, and string or fractional hours. They cover command text that is missing, blank or on
// two lines, an unknown action or backup kind, a missing or doubled timing, a non-boolean enabled
// and a document that is not an object.
const Refusal kRefusals[] = {
    {R"({"action":"restart","time":"24:00"})", "시각 '24:00'"},
    {R"({"action":"restart","time":"7:60"})", "시각 '7:60'"},
    {R"({"action":"restart","time":"07:5"})", "00:00부터 23:59 사이"},
    {R"({"action":"restart","time":"-1:30"})", "00:00부터 23:59 사이"},
    {R"({"action":"restart","time":"7시"})", "HH:MM"},
    {R"({"action":"restart","time":730})", "HH:MM"},
    {R"({"action":"restart","time":"07:30","weekdays":[]})", "요일을 하나 이상"},
    {R"({"action":"restart","time":"07:30","weekdays":["월"]})", "알 수 없는 요일"},
    {R"({"action":"restart","everyHours":0})", "0시간마다는 쓸 수 없습니다. 1부터 168"},
    {R"({"action":"restart","everyHours":169})", "169시간마다는"},
    {R"({"action":"restart","everyHours":-3})", "1부터 168"},
    {R"({"action":"restart","everyHours":99999999999})", "1부터 168"},
    {R"({"action":"restart","everyHours":"6"})", "1부터 168 사이의 정수"},
    {R"({"action":"restart","everyHours":1.5})", "1부터 168 사이의 정수"},
    {R"({"action":"command","everyHours":1})", "콘솔 명령어를 입력해"},
    {R"({"action":"command","command":"   ","everyHours":1})", "콘솔 명령어를 입력해"},
    {R"({"action":"command","command":"say a\nstop","everyHours":1})", "한 줄로"},
    {R"({"action":"reboot","everyHours":1})", "알 수 없는 작업입니다: \"reboot\""},
    {R"({"everyHours":1})", "restart, stop, start, backup, command 중에서"},
    {R"({"action":"backup","backup":"db","everyHours":1})", "world(월드만) 또는 full(서버 전체)"},
    {R"({"action":"restart"})", "실행 시간을 정해 주세요"},
    {R"({"action":"restart","time":"07:30","everyHours":2})", "하나만"},
    {R"({"action":"restart","everyHours":2,"enabled":"yes"})", "true 또는 false"},
    {R"(["restart"])", "JSON 객체"},
};

// Each refusal must be a failed result, must contain the expected words and must be tagged
// BadRequest. has<BadRequest> checks the error's kind separately from its wording.
TEST(ScheduleInput, RefusesWithAKoreanSentence) {
    for (const auto& r : kRefusals) {
        const auto s = scheduleFromJSON(json::parse(r.input));
        ASSERT_FALSE(s) << r.input;
        EXPECT_NE(s.error().message().find(r.says), std::string::npos) << r.input << " → " << s.error().message();
        EXPECT_TRUE(has<BadRequest>(s.error())) << r.input;
    }
}

// validateSchedule holds code-built schedules to the parser's rules. Hour 24 is refused, and so is
// an empty weekday set (0). kMaxEveryHours is still allowed. Switching to the command action
// without command text makes an otherwise valid schedule fail.
TEST(ScheduleInput, ValidatesSchedulesBuiltInCode) {
    Schedule s;
    s.timing = DailyAt{24, 0, kEveryWeekday};
    EXPECT_FALSE(validateSchedule(s));
    s.timing = DailyAt{23, 59, 0};
    EXPECT_FALSE(validateSchedule(s));
    s.timing = EveryHours{kMaxEveryHours};
    EXPECT_TRUE(validateSchedule(s));
    s.action = ScheduleAction::command;
    EXPECT_FALSE(validateSchedule(s));
}

TEST(ScheduleRecord, WritesAndReadsBackEveryKind) {
    // As the record keeps them: key order fixed, action-specific keys only
    // where they apply, weekdays Monday first, unset instants left out.
    const char* records[] = {
        R"({"id":"a","action":"restart","time":"07:05","weekdays":["mon","wed","sun"],"enabled":true})",
        R"({"id":"b","action":"backup","backup":"full","everyHours":168,"enabled":false,)"
        R"("created":"2026-12-16T04:30:00Z","lastRun":"2026-12-23T04:30:00Z","lastMissed":"2026-12-30T04:30:00Z"})",
        R"({"id":"c","action":"command","command":"say 안녕하세요","everyHours":1,"enabled":true})",
        R"({"id":"d","action":"start","time":"23:59","weekdays":["mon","tue","wed","thu","fri","sat","sun"],)"
        R"("enabled":true})",
    };
    // Whole texts are compared, not parsed JSON, so a change in spacing, key order or number
    // format breaks this test. Record b also shows that created, lastRun and lastMissed come back
    // as UTC text.
    for (const char* record : records) {
        const auto s = scheduleFromJSON(json::parse(record));
        ASSERT_TRUE(s) << record << ": " << s.error().message();
        EXPECT_EQ(encodeJSON(scheduleToJSON(*s)), record);
    }
}

// Omitted fields take defaults: backup kind world, enabled true, and a DailyAt on every weekday. A
// one-digit hour such as 7:30 is accepted, even though a one-digit minute is refused above.
TEST(ScheduleRecord, InputDefaults) {
    const auto s = scheduleFromJSON(json::parse(R"({"action":"backup","time":"7:30"})"));
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_EQ(s->backupKind, ScheduleBackupKind::world);
    EXPECT_TRUE(s->enabled);
    EXPECT_EQ(std::get<DailyAt>(s->timing), (DailyAt{7, 30, kEveryWeekday}));
}

// Entries are judged one by one. b is dropped for everyHours 0, the third entry for having no id,
// and the second a for repeating an id already taken. Only the first a and c remain, in their
// given order.
TEST(ScheduleRecord, ListKeepsTheGoodEntries) {
    const auto list = schedulesFromJSON(json::parse(R"([
        {"id":"a","action":"restart","everyHours":2},
        {"id":"b","action":"restart","everyHours":0},
        {"action":"restart","everyHours":3},
        {"id":"a","action":"stop","everyHours":4},
        {"id":"c","action":"stop","time":"01:00"}
    ])"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, "a");
    EXPECT_EQ(list[0].action, ScheduleAction::restart);
    EXPECT_EQ(list[1].id, "c");
    // A JSON object where a list is expected yields no schedules, and an empty list encodes as [].
    EXPECT_TRUE(schedulesFromJSON(json::object()).empty());
    EXPECT_EQ(encodeJSON(schedulesToJSON({})), "[]");
}

TEST(ScheduleRecord, InstantTexts) {
    // An offset is folded into UTC, so 13:30:05+09:00 becomes 04:30:05Z, and the fraction of a
    // second is not printed.
    const auto t = parseUtcText("2026-12-16T13:30:05.123456789+09:00");
    ASSERT_TRUE(t);
    EXPECT_EQ(utcText(*t), "2026-12-16T04:30:05Z");
    EXPECT_EQ(parseUtcText("2026-12-16T04:30:05Z"), parseUtcText("2026-12-15T23:30:05-05:00"));
    // Refused texts: no time, no zone, an impossible day, hour 24, a one-digit offset, or a space
    // in place of the T.
    for (const char* bad : {"", "2026-12-16", "2026-02-30T00:00:00Z", "2026-12-16T24:00:00Z", "2026-12-16T04:30:05",
                            "2026-12-16T04:30:05+9", "2026-12-16 04:30:05Z"})
        EXPECT_FALSE(parseUtcText(bad)) << bad;
}

}  // namespace
}  // namespace bv
