/*
 * Turns the time left before a scheduled restart or stop into the countdown marks and the Korean
 * chat line players are sent at each mark.
 */
#include "automation/player_warnings.h"

#include <algorithm>

#include <fmt/format.h>

namespace bv {

std::vector<int> warningPoints(int secondsLeft) {
    int left = std::max(secondsLeft, kLastWarningSeconds);
    // Woken a moment late for a mark (a busy computer): that mark still counts.
    for (const int mark : {kWarningLeadSeconds, 60})
        if (left < mark && left >= mark - kMarkSlackSeconds) left = mark;
    std::vector<int> points;
    for (const int mark : {kWarningLeadSeconds, 60, kLastWarningSeconds})
        if (mark <= left) points.push_back(mark);
    // For a late start, 200 s left gives {60, 10} and then 200 leads it, making {200, 60, 10}.
    // With 400 s left the list stays {300, 60, 10}.
    if (left < kWarningLeadSeconds && points.front() != left) points.insert(points.begin(), left);
    return points;
}

std::string timeLeftText(int seconds) {
    const int minutes = seconds / 60, rest = seconds % 60;
    if (minutes == 0) return fmt::format("{}초", rest);
    if (rest == 0) return fmt::format("{}분", minutes);
    return fmt::format("{}분 {}초", minutes, rest);
}

std::string playerWarning(ScheduleAction action, int secondsLeft) {
    return fmt::format("[예약 작업] {} 뒤에 서버가 {}됩니다. 안전한 곳에서 기다려 주세요", timeLeftText(secondsLeft),
                       action == ScheduleAction::restart ? "재시작" : "종료");
}

}  // namespace bv
