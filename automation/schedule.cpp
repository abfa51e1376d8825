/*
 * Reads, checks and writes schedules as JSON, and every refusal is a BadRequest-tagged Korean
 * sentence built by refuse. scheduleFromJSON parses field by field, builds a DailyAt from "time"
 * through parseTimeOfDay and readWeekdays or reads "everyHours", then runs validateSchedule, the
 * same check that schedules built in code get. scheduleToJSON writes the same shape back, and
 * utcText and parseUtcText carry the remembered instants as UTC text.
 */
#include "automation/schedule.h"

#include <array>
#include <charconv>
#include <set>

#include <fmt/format.h>

namespace bv {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// Indexed by the ScheduleAction value: actionName reads it, and scheduleFromJSON turns a match's
// index back into the enum, so this order must follow the enum's.
constexpr std::array<std::string_view, 5> kActions = {"restart", "stop", "start", "backup", "command"};
// Indexed by weekday number, 0 = Sunday.
constexpr std::array<std::string_view, 7> kWeekdayNames = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
// The order the page and the record list them in: Monday first.
constexpr std::array<int, 7> kWeekOrder = {1, 2, 3, 4, 5, 6, 0};

Error refuse(std::string why) { return Error(std::move(why)).tag(BadRequest{}); }

Error badTime(std::string_view shown) {
    return refuse(fmt::format("시각 '{}'은(는) 쓸 수 없습니다. 00:00부터 23:59 사이의 시각을 HH:MM 꼴로 입력해 주세요",
                              shown));
}

Error badEveryHours(const std::string& shown) {
    return refuse(fmt::format("{}시간마다는 쓸 수 없습니다. 1부터 {} 사이의 정수를 입력해 주세요", shown, kMaxEveryHours));
}

// Accepts only unsigned decimal text of 1 to 4 characters that is all digits: "07" gives 7, while
// "", "7a", "-1", "+1" and "12345" give nothing. The 4-character cap keeps every value within int
// range.
std::optional<int> digits(std::string_view text) {
    if (text.empty() || text.size() > 4) return std::nullopt;
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.front() == '-' || text.front() == '+')
        return std::nullopt;
    return value;
}

void putInstant(ojson& out, const char* key, const std::optional<SystemTime>& t) {
    if (t) out[key] = utcText(*t);
}

// A missing key, a non-string value or text that parseUtcText cannot read all give an empty
// instant rather than a refusal.
std::optional<SystemTime> readInstant(const json& doc, const char* key) {
    const auto it = doc.find(key);
    if (it == doc.end() || !it->is_string()) return std::nullopt;
    return parseUtcText(it->get_ref<const std::string&>());
}

// No "weekdays" key means every day, while an empty array gives 0, which validateSchedule then
// refuses. A repeated day just sets its bit again, and any non-string or unknown name refuses the
// whole schedule.
Result<WeekdaySet> readWeekdays(const json& doc) {
    const auto it = doc.find("weekdays");
    if (it == doc.end()) return kEveryWeekday;
    if (!it->is_array()) return fail(refuse("요일은 \"mon\"부터 \"sun\"까지의 목록으로 보내 주세요"));
    WeekdaySet set = 0;
    for (const auto& day : *it) {
        int found = -1;
        if (day.is_string())
            for (int d = 0; d < 7; ++d)
                if (day.get_ref<const std::string&>() == kWeekdayNames[d]) found = d;
        if (found < 0)
            return fail(refuse(fmt::format("알 수 없는 요일입니다: {}. \"mon\"부터 \"sun\"까지 중에서 골라 주세요",
                                           day.dump())));
        set |= 1u << found;
    }
    return set;
}

}  // namespace

std::string_view actionName(ScheduleAction action) { return kActions[static_cast<std::size_t>(action)]; }

Result<DailyAt> parseTimeOfDay(std::string_view text) {
    const auto bad = [&] { return fail(badTime(text)); };
    const auto colon = text.find(':');
    // The hour takes one or two characters before the colon and the minute exactly two after it:
    // "7:30" passes, but "07:5", ":30" and "123:00" do not.
    if (colon == std::string_view::npos || colon == 0 || colon > 2 || text.size() - colon - 1 != 2) return bad();
    const auto hour = digits(text.substr(0, colon));
    const auto minute = digits(text.substr(colon + 1));
    if (!hour || !minute || *hour > 23 || *minute > 59) return bad();
    return DailyAt{*hour, *minute, kEveryWeekday};
}

// Command text must hold something other than whitespace and contain no line break. Daily times
// are rechecked for range, so a DailyAt built in code with hour 24 is refused just like typed
// text.
Status validateSchedule(const Schedule& s) {
    if (s.action == ScheduleAction::command) {
        if (s.command.find_first_not_of(" \t\r\n") == std::string::npos)
            return fail(refuse("실행할 콘솔 명령어를 입력해 주세요"));
        if (s.command.find_first_of("\r\n") != std::string::npos)
            return fail(refuse("콘솔 명령어는 한 줄로 입력해 주세요"));
    }
    if (const auto* daily = std::get_if<DailyAt>(&s.timing)) {
        if (daily->hour < 0 || daily->hour > 23 || daily->minute < 0 || daily->minute > 59)
            return fail(badTime(fmt::format("{:02}:{:02}", daily->hour, daily->minute)));
        if ((daily->weekdays & kEveryWeekday) == 0) return fail(refuse("실행할 요일을 하나 이상 골라 주세요"));
    } else {
        const int n = std::get<EveryHours>(s.timing).hours;
        if (n < 1 || n > kMaxEveryHours)
            return fail(badEveryHours(std::to_string(n)));
    }
    return {};
}

ojson scheduleToJSON(const Schedule& s) {
    ojson out = ojson::object();
    out["id"] = s.id;
    out["action"] = actionName(s.action);
    if (s.action == ScheduleAction::backup) out["backup"] = s.backupKind == ScheduleBackupKind::full ? "full" : "world";
    if (s.action == ScheduleAction::command) out["command"] = s.command;
    if (const auto* daily = std::get_if<DailyAt>(&s.timing)) {
        out["time"] = fmt::format("{:02}:{:02}", daily->hour, daily->minute);
        ojson days = ojson::array();
        // Days are always written Monday first, whatever their bit order: the bits for Sunday and
        // Monday give ["mon", "sun"].
        for (const int d : kWeekOrder)
            if (daily->weekdays & (1u << d)) days.push_back(kWeekdayNames[d]);
        out["weekdays"] = std::move(days);
    } else {
        out["everyHours"] = std::get<EveryHours>(s.timing).hours;
    }
    out["enabled"] = s.enabled;
    putInstant(out, "created", s.created);
    putInstant(out, "lastRun", s.lastRun);
    putInstant(out, "lastMissed", s.lastMissed);
    return out;
}

ojson schedulesToJSON(const std::vector<Schedule>& schedules) {
    ojson out = ojson::array();
    for (const auto& s : schedules) out.push_back(scheduleToJSON(s));
    return out;
}

Result<Schedule> scheduleFromJSON(const json& doc) {
    if (!doc.is_object()) return fail(refuse("예약 작업은 JSON 객체로 보내 주세요"));
    Schedule s;
    if (const auto it = doc.find("id"); it != doc.end()) {
        if (!it->is_string()) return fail(refuse("예약 작업의 id는 문자열이어야 합니다"));
        s.id = it->get<std::string>();
    }

    const auto action = doc.find("action");
    // A missing or non-string action becomes "", which matches no name; the refusal then shows the
    // raw value, or a no-key marker when the key is absent.
    const std::string actionText = action != doc.end() && action->is_string() ? action->get<std::string>() : "";
    bool known = false;
    for (std::size_t i = 0; i < kActions.size(); ++i)
        if (actionText == kActions[i]) {
            s.action = static_cast<ScheduleAction>(i);
            known = true;
        }
    if (!known)
        return fail(refuse(fmt::format("알 수 없는 작업입니다: {}. restart, stop, start, backup, command 중에서 골라 "
                                       "주세요",
                                       action == doc.end() ? std::string("(없음)") : action->dump())));

    if (s.action == ScheduleAction::backup) {
        const auto kind = doc.find("backup");
        // An absent "backup" means a world backup; any value other than the strings "world" and
        // "full", including a non-string, is refused.
        if (kind == doc.end() || *kind == "world") s.backupKind = ScheduleBackupKind::world;
        else if (*kind == "full") s.backupKind = ScheduleBackupKind::full;
        else return fail(refuse("백업 종류는 world(월드만) 또는 full(서버 전체) 중에서 골라 주세요"));
    }
    if (s.action == ScheduleAction::command) {
        const auto command = doc.find("command");
        if (command != doc.end() && !command->is_string()) return fail(refuse("콘솔 명령어는 문자열로 보내 주세요"));
        if (command != doc.end()) s.command = command->get<std::string>();
    }

    const auto time = doc.find("time");
    const auto every = doc.find("everyHours");
    // Exactly one of the two timing keys must be present, so both or neither is refused.
    if ((time == doc.end()) == (every == doc.end()))
        return fail(refuse("실행 시간을 정해 주세요: 매일 정한 시각(time) 또는 몇 시간마다(everyHours) 중 하나만 "
                           "보내 주세요"));
    if (time != doc.end()) {
        if (!time->is_string()) return fail(refuse("시각은 \"07:30\"처럼 HH:MM 꼴의 문자열로 보내 주세요"));
        auto daily = parseTimeOfDay(time->get_ref<const std::string&>());
        if (!daily) return fail(daily.error());
        auto weekdays = readWeekdays(doc);
        if (!weekdays) return fail(weekdays.error());
        daily->weekdays = *weekdays;
        s.timing = *daily;
    } else {
        // Reading as 64-bit before the range check means a huge value such as 10000000000 is
        // refused rather than wrapped when narrowed to int.
        if (!every->is_number_integer()) return fail(badEveryHours(every->dump()));
        const auto n = every->get<std::int64_t>();
        if (n < 1 || n > kMaxEveryHours)
            return fail(badEveryHours(std::to_string(n)));
        s.timing = EveryHours{static_cast<int>(n)};
    }

    if (const auto it = doc.find("enabled"); it != doc.end()) {
        if (!it->is_boolean()) return fail(refuse("enabled는 true 또는 false로 보내 주세요"));
        s.enabled = it->get<bool>();
    }
    s.created = readInstant(doc, "created");
    s.lastRun = readInstant(doc, "lastRun");
    s.lastMissed = readInstant(doc, "lastMissed");

    // The final check catches what the parsing above leaves open, such as a command schedule with
    // a missing or blank command.
    if (auto ok = validateSchedule(s); !ok) return fail(ok.error());
    return s;
}

std::vector<Schedule> schedulesFromJSON(const json& doc) {
    std::vector<Schedule> out;
    if (!doc.is_array()) return out;
    std::set<std::string> ids;
    for (const auto& entry : doc) {
        auto s = scheduleFromJSON(entry);
        // A schedule that fails to read, has no id, or repeats an earlier id is skipped, so the
        // first entry with a given id wins.
        if (!s || s->id.empty() || !ids.insert(s->id).second) continue;
        out.push_back(std::move(*s));
    }
    return out;
}

// Floors to whole seconds first, so fractions never reach the text; the day and the time of day
// are split from that same floored count, which keeps instants before 1970 correct as well.
std::string utcText(SystemTime t) {
    using namespace std::chrono;
    const auto secs = floor<seconds>(t);
    const auto day = floor<days>(secs);
    const year_month_day ymd{day};
    const hh_mm_ss hms{secs - day};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                       hms.minutes().count(), hms.seconds().count());
}

std::optional<SystemTime> parseUtcText(std::string_view text) {
    using namespace std::chrono;
    // YYYY-MM-DDTHH:MM:SS, then optional .fraction, then Z or ±HH:MM.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') ||
        text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const auto y = digits(text.substr(0, 4)), mo = digits(text.substr(5, 2)), d = digits(text.substr(8, 2));
    const auto h = digits(text.substr(11, 2)), mi = digits(text.substr(14, 2)), s = digits(text.substr(17, 2));
    // Ranges are checked here and the calendar day by ymd.ok(), so month 02 with day 30 is
    // refused; a seconds field of 60 is accepted and rolls into the next minute.
    if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
    const year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
    if (!ymd.ok()) return std::nullopt;
    std::size_t pos = 19;
    // Fraction digits are stepped over and dropped, so the result has whole-second precision.
    if (text[pos] == '.') {
        ++pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    }
    const std::string_view zone = text.substr(pos);
    seconds offset{0};
    if (zone == "Z" || zone == "z") {
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        const auto oh = digits(zone.substr(1, 2)), om = digits(zone.substr(4, 2));
        if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
        offset = hours{*oh} + minutes{*om};
        if (zone[0] == '-') offset = -offset;
    } else {
        return std::nullopt;
    }
    // The offset is subtracted to reach UTC: 13:30:00+09:00 gives 04:30:00Z on the same day, and
    // 20:00:00-05:00 gives 01:00:00Z on the next day.
    return SystemTime{sys_days{ymd} + hours{*h} + minutes{*mi} + seconds{*s} - offset};
}

}  // namespace bv
