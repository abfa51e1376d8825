// Local-time texts the program writes: log lines, creation times, eula.txt.
#pragma once

#include <chrono>
#include <string>

namespace bv {

using SystemTime = std::chrono::system_clock::time_point;

// "2026/12/15 17:30:05"
std::string logTimestamp(SystemTime t = std::chrono::system_clock::now());

// RFC 3339 with nanoseconds and the zone offset: "2026-12-15T17:30:05.123456789+09:00"
std::string rfc3339(SystemTime t = std::chrono::system_clock::now());

// eula.txt's time line: weekday, comma, day, month, year, time, zone:
// "Tue, 15 Dec 2026 17:30:05 KST".
std::string eulaTimestamp(SystemTime t = std::chrono::system_clock::now());

}  // namespace bv
