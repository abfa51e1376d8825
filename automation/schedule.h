// One schedule of a server: what to do (restart, stop, start, a backup or a
// console command) and when (every day at HH:MM on chosen weekdays, or every
// N hours), with what the scheduler remembers of its past runs.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace bv {

using SystemTime = std::chrono::system_clock::time_point;

enum class ScheduleAction { restart, stop, start, backup, command };
enum class ScheduleBackupKind { world, full };

// Bit d is weekday d, 0 = Sunday (as tm_wday and JavaScript's getDay()).
using WeekdaySet = unsigned;
inline constexpr WeekdaySet kEveryWeekday = 0x7f;

// Every day at hour:minute local time, on the days in `weekdays`.
struct DailyAt {
    int hour = 0;
    int minute = 0;
    WeekdaySet weekdays = kEveryWeekday;
    bool operator==(const DailyAt&) const = default;
};

// Every `hours` hours of real elapsed time from the schedule's anchor.
struct EveryHours {
    int hours = 1;
    bool operator==(const EveryHours&) const = default;
};

using ScheduleTiming = std::variant<DailyAt, EveryHours>;

inline constexpr int kMaxEveryHours = 168;

struct Schedule {
    std::string id;
    ScheduleAction action = ScheduleAction::restart;
    ScheduleBackupKind backupKind = ScheduleBackupKind::world;  // backup only
    std::string command;                                        // command only
    ScheduleTiming timing = DailyAt{};
    bool enabled = true;
    // Kept by the program, not edited by the user. created anchors an
    // every-N-hours schedule until its first run; lastRun is the due time of
    // the last run; lastMissed the last due time that passed unrun.
    std::optional<SystemTime> created;
    std::optional<SystemTime> lastRun;
    std::optional<SystemTime> lastMissed;
};

std::string_view actionName(ScheduleAction action);  // "restart", "backup", ...

// The schedule as the server's record and the page hold it:
// {"id","action","backup"?,"command"?,"time"+"weekdays" | "everyHours","enabled",
//  "created"?,"lastRun"?,"lastMissed"?}; instants in UTC RFC 3339.
nlohmann::ordered_json scheduleToJSON(const Schedule& schedule);
nlohmann::ordered_json schedulesToJSON(const std::vector<Schedule>& schedules);

// Reads and validates one schedule; every refusal is a Korean sentence that
// says what to enter instead, of kind BadRequest. The id may be missing (a
// new schedule from the page): the owner gives it one.
Result<Schedule> scheduleFromJSON(const nlohmann::json& doc);

// The `schedules` key of a server's record. A bad or repeated entry is left
// out rather than losing the others.
std::vector<Schedule> schedulesFromJSON(const nlohmann::json& doc);

// Checks a schedule built in code the same way scheduleFromJSON checks input.
Status validateSchedule(const Schedule& schedule);

// "07:30" → {7, 30}; refuses 24:00, 7:60 and anything not HH:MM.
Result<DailyAt> parseTimeOfDay(std::string_view text);

// Instants as the record keeps them: "2026-12-16T04:30:00Z". Reading also
// takes a numeric offset ("+09:00") and fractional seconds.
std::string utcText(SystemTime t);
std::optional<SystemTime> parseUtcText(std::string_view text);

}  // namespace bv
