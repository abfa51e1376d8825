// The countdown players hear before a scheduled restart or stop.
#pragma once

#include <string>
#include <vector>

#include "automation/schedule.h"

namespace bv {

// How many seconds ahead of a restart or stop the first warning comes.
inline constexpr int kWarningLeadSeconds = 300;
// The least warning players get, even when the program was late.
inline constexpr int kLastWarningSeconds = 10;

// How late a countdown may start for a mark and still give it as is.
inline constexpr int kMarkSlackSeconds = 3;

// The seconds-left marks at which players are warned, counting down, when
// `secondsLeft` remain: 5 minutes, 1 minute and 10 seconds, led by one for
// the time actually left when the countdown starts late (by more than
// kMarkSlackSeconds). Never below 10 s.
std::vector<int> warningPoints(int secondsLeft);

// "5분", "1분 30초", "10초".
std::string timeLeftText(int seconds);

// What the server says to its players that many seconds ahead.
std::string playerWarning(ScheduleAction action, int secondsLeft);

}  // namespace bv
