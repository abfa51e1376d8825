/*
 * A time point is formatted in local time from platform::localTime's broken-down fields, as a log
 * stamp, an RFC 3339 text with nanoseconds and offset, or an eula.txt line with English weekday
 * and month abbreviations.
 */
#include "core/local_time.h"

#include <cstdlib>

#include <fmt/format.h>

#include "platform/platform.h"

namespace bv {
namespace {
// Indexed by lt.weekday, with Sunday at 0.
constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// Indexed by lt.month - 1, so month is taken as running from 1 to 12.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}  // namespace

std::string logTimestamp(SystemTime t) {
    const auto lt = platform::localTime(t);
    return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02}", lt.year, lt.month, lt.day, lt.hour, lt.minute, lt.second);
}

std::string rfc3339(SystemTime t) {
    const auto lt = platform::localTime(t);
    // The remainder of the epoch count in nanoseconds is the fraction of the second, printed
    // zero-padded to nine digits.
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count() % 1000000000;
    const int off = std::abs(lt.utcOffsetSeconds);
    // A zero offset prints Z. Otherwise, an offset of -16200 seconds gives off = 16200, 16200 /
    // 3600 = 4 hours and 16200 % 3600 / 60 = 30 minutes, which prints -04:30.
    const std::string zone = lt.utcOffsetSeconds == 0
                                 ? "Z"
                                 : fmt::format("{}{:02}:{:02}", lt.utcOffsetSeconds < 0 ? '-' : '+', off / 3600,
                                               off % 3600 / 60);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:09}{}", lt.year, lt.month, lt.day, lt.hour, lt.minute,
                       lt.second, nanos, zone);
}

std::string eulaTimestamp(SystemTime t) {
    const auto lt = platform::localTime(t);
    return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} {}", kWeekdays[lt.weekday], lt.day, kMonths[lt.month - 1],
                       lt.year, lt.hour, lt.minute, lt.second, lt.zone);
}

}  // namespace bv
