#include "automation/next_run.h"

#include "platform/platform.h"

namespace bv {
namespace {

using namespace std::chrono;

sys_seconds toSeconds(SystemTime t) { return floor<seconds>(t); }

// The wall-clock reading of an instant, as if it were UTC.
sys_seconds wallOf(sys_seconds t, const TimeZone& zone) { return t + zone.utcOffset(t); }

}  // namespace

seconds SystemTimeZone::utcOffset(SystemTime at) const { return seconds{platform::localTime(at).utcOffsetSeconds}; }

SystemTime localToInstant(sys_days localDate, seconds timeOfDay, const TimeZone& zone) {
    const sys_seconds wall = sys_seconds{localDate} + timeOfDay;
    // No zone moves its clocks twice within two days, so the offsets a day
    // either side are the only candidates.
    const seconds before = zone.utcOffset(wall - days{1});
    const seconds after = zone.utcOffset(wall + days{1});
    const sys_seconds early = wall - std::max(before, after);
    const sys_seconds late = wall - std::min(before, after);
    if (wallOf(early, zone) == wall) return early;  // also the first of a repeated time
    if (wallOf(late, zone) == wall) return late;
    // Skipped: the clocks jumped over it somewhere in [late, early]; the first
    // instant after the jump is the first one that reads later than `wall`.
    sys_seconds lo = std::min(early, late), hi = std::max(early, late);
    const seconds startOffset = zone.utcOffset(lo);
    while (hi - lo > seconds{1}) {
        const sys_seconds mid = lo + (hi - lo) / 2;
        if (zone.utcOffset(mid) == startOffset) lo = mid;
        else hi = mid;
    }
    return hi;
}

std::optional<SystemTime> nextDueAfter(const Schedule& schedule, SystemTime after, const TimeZone& zone) {
    if (const auto* every = std::get_if<EveryHours>(&schedule.timing)) {
        if (every->hours < 1) return std::nullopt;
        const hours step{every->hours};
        const SystemTime anchor = schedule.lastRun ? *schedule.lastRun : schedule.created ? *schedule.created : after;
        if (anchor > after) {
            // The clock reads earlier than the anchor: keep to its grid and go
            // back no further than the first step after `after`.
            const auto back = (anchor - after) / step;
            return anchor - back * step == after ? anchor - (back - 1) * step : anchor - back * step;
        }
        return anchor + ((after - anchor) / step + 1) * step;
    }
    const auto& daily = std::get<DailyAt>(schedule.timing);
    if ((daily.weekdays & kEveryWeekday) == 0) return std::nullopt;
    const seconds timeOfDay = hours{daily.hour} + minutes{daily.minute};
    const sys_seconds from = toSeconds(after);
    // Start a day early: the local date of `after` may be behind its UTC date.
    const sys_days firstDay = floor<days>(wallOf(from, zone)) - days{1};
    for (int i = 0; i < 9; ++i) {
        const sys_days day = firstDay + days{i};
        if (!(daily.weekdays & (1u << weekday{day}.c_encoding()))) continue;
        const SystemTime due = localToInstant(day, timeOfDay, zone);
        if (due > after) return due;
    }
    return std::nullopt;
}

}  // namespace bv
