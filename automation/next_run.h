// When a schedule is due next: pure functions of the schedule, an instant
// and a time zone.
#pragma once

#include <chrono>
#include <optional>

#include "automation/schedule.h"

namespace bv {

// A time zone as far as schedules need one: its offset from UTC at an instant.
class TimeZone {
public:
    virtual ~TimeZone() = default;
    virtual std::chrono::seconds utcOffset(SystemTime at) const = 0;
};

// The zone the program runs in (the system's, or TZ when set).
class SystemTimeZone final : public TimeZone {
public:
    std::chrono::seconds utcOffset(SystemTime at) const override;
};

// A zone without daylight saving, such as Korea's +09:00.
class FixedOffsetZone final : public TimeZone {
public:
    explicit FixedOffsetZone(std::chrono::seconds offset) : offset_(offset) {}
    std::chrono::seconds utcOffset(SystemTime) const override { return offset_; }

private:
    std::chrono::seconds offset_;
};

// The instant a wall-clock time of a local date stands for. A time that
// the clocks skip (spring forward) gives the first instant after the gap; a
// time they pass twice (fall back) gives the first of the two.
SystemTime localToInstant(std::chrono::sys_days localDate, std::chrono::seconds timeOfDay, const TimeZone& zone);

// The first due time strictly after `after`. An every-N-hours schedule counts
// real elapsed hours from its last run, else from its creation, else from
// `after` itself; daylight saving does not move it. A daily schedule with no
// weekday chosen is never due.
std::optional<SystemTime> nextDueAfter(const Schedule& schedule, SystemTime after, const TimeZone& zone);

}  // namespace bv
