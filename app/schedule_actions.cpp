/*
 * Carries out scheduled actions on their own detached threads, and stops idle servers from a
 * background thread. Restarts and stops warn the players through a countdown that, before each
 * warning and again before the action, checks that the schedule is still wanted, the server still
 * runs and no other job is busy; each skip leaves a console line. The timing units are read once
 * from environment variables, so the same code runs with shortened seconds and minutes. IdleStop
 * keeps when each running server was first seen empty, checks on a timer while any server is
 * watched, and otherwise sleeps until wake or stop.
 */
#include "app/schedule_actions.h"

#include <condition_variable>

#include "automation/player_warnings.h"
#include "content/auto_backup.h"
#include "content/backups.h"
#include "core/stop_wait.h"
#include "server/env_millis.h"

namespace bv {
namespace {

using namespace std::chrono_literals;

// Any action other than restart gets the stop wording; only restart and stop reach here through
// the countdown.
std::string_view verb(ScheduleAction action) { return action == ScheduleAction::restart ? "재시작" : "종료"; }

// A server busy with a backup, an installation or another job is left alone.
bool skippedWhenBusy(Server& server, std::string_view what) {
    const std::string busy = server.busy();
    if (busy.empty()) return false;
    server.sys("예약된 {}을(를) 건너뜁니다: 서버가 다른 작업({}) 중입니다. 작업이 끝난 뒤 직접 실행하거나 다음 예약을 "
               "기다려 주세요",
               what, busy);
    return true;
}

// What a countdown asks before each warning and before the action: the
// schedule may have been switched off or deleted, or the program is quitting.
using StillWanted = std::function<bool()>;

// The order matters: a schedule switched off is reported before the server's state, and busy is
// checked last, with its own console line.
bool stillRunning(Server& server, ScheduleAction action, const StillWanted& wanted) {
    if (!wanted()) {
        server.sys("예약이 꺼지거나 지워져서 예약된 {}을(를) 하지 않습니다", verb(action));
        return false;
    }
    if (server.status() != status::kRunning) {
        server.sys("서버가 실행 중이 아니어서 예약된 {}을(를) 건너뜁니다", verb(action));
        return false;
    }
    return !skippedWhenBusy(server, verb(action));
}

// The players hear of it 5 minutes, 1 minute and 10 seconds before `due`
// (the first warning comes as soon as it can when the countdown starts
// late); false when the server stopped or got busy meanwhile (a console
// line says so).
bool warnPlayers(Server& server, ScheduleAction action, SystemTime due, const StillWanted& wanted) {
    using Steady = std::chrono::steady_clock;
    // Times are in warningSecond units, so an environment override shortens the whole countdown.
    const auto second = automationTimings().warningSecond;
    const auto untilDue = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::system_clock::now());
    // The time left is rounded to whole seconds: with 1000 ms units and 299600 ms to go, (299600 +
    // 500) / 1000 gives 300.
    const auto points = warningPoints(static_cast<int>((untilDue + second / 2) / second));
    // The deadline is on the steady clock, so changes to the wall clock do not move it. It lies at
    // least kLastWarningSeconds ahead, so a due time already past still leaves room for the last
    // warning.
    const auto deadline = Steady::now() + std::max(untilDue, second * kLastWarningSeconds);
    for (const int left : points) {
        // Each warning waits until its number of seconds before the deadline; a point already
        // passed is sent at once.
        std::this_thread::sleep_until(deadline - second * left);
        if (!stillRunning(server, action, wanted)) return false;
        server.sendQuiet("say " + playerWarning(action, left));
    }
    std::this_thread::sleep_until(deadline);
    return stillRunning(server, action, wanted);
}

void report(Server& server, std::string_view what, const Status& outcome) {
    if (!outcome) server.sys("예약된 {}을(를) 하지 못했습니다: {}", what, outcome.error().message());
}

void run(Server& server, const Schedule& schedule, const StillWanted& wanted) {
    switch (schedule.action) {
    case ScheduleAction::restart:
    case ScheduleAction::stop: {
        // Without a lastRun the action is due now, so the countdown shrinks to its shortest
        // length.
        const auto due = schedule.lastRun.value_or(std::chrono::system_clock::now());
        if (!stillRunning(server, schedule.action, wanted) || !warnPlayers(server, schedule.action, due, wanted))
            return;
        server.sys("예약된 {}을(를) 시작합니다", verb(schedule.action));
        report(server, verb(schedule.action),
               schedule.action == ScheduleAction::restart ? server.Restart() : server.Stop());
        return;
    }
    case ScheduleAction::start:
        if (status::isActive(server.status())) return server.sys("서버가 이미 실행 중이어서 예약된 시작을 건너뜁니다");
        if (skippedWhenBusy(server, "시작")) return;
        server.sys("예약된 시작을 합니다");
        return report(server, "시작", server.Start());
    case ScheduleAction::backup: {
        const bool full = schedule.backupKind == ScheduleBackupKind::full;
        server.sys("예약된 {} 백업을 시작합니다", full ? "서버 전체" : "월드");
        // A world backup counts as automatic: it is pruned to the server's
        // number of automatic backups kept.
        return report(server, "백업", Backup(server, {.world = {}, .full = full, .automatic = !full}));
    }
    case ScheduleAction::command:
        if (server.status() != status::kRunning)
            return server.sys("서버가 실행 중이 아니어서 예약된 명령어 '{}'을(를) 건너뜁니다", schedule.command);
        server.sys("예약된 명령어를 실행합니다: {}", schedule.command);
        return report(server, "명령어 실행", server.Send(schedule.command));
    }
}

}  // namespace

const AutomationTimings& automationTimings() {
    // Built once, the first time it is used (a function-local static), so later changes to the
    // environment are ignored.
    static const AutomationTimings timings = [] {
        AutomationTimings t;
        t.warningSecond = envMillis("BV_SCHEDULE_SECOND_MS", t.warningSecond);
        t.idleMinute = envMillis("BV_IDLE_MINUTE_MS", t.idleMinute);
        t.idleCheck = envMillis("BV_IDLE_CHECK_MS", t.idleCheck);
        return t;
    }();
    return timings;
}

std::chrono::milliseconds scheduledActionLead(const Schedule& schedule) {
    const bool warned = schedule.action == ScheduleAction::restart || schedule.action == ScheduleAction::stop;
    // Restart and stop get a lead of kWarningLeadSeconds in warning units, which covers their
    // countdown; every other action has none.
    return warned ? automationTimings().warningSecond * kWarningLeadSeconds : std::chrono::milliseconds(0);
}

void runScheduledAction(std::shared_ptr<Server> server, const Schedule& schedule, std::function<bool()> stillWanted) {
    // The shared_ptr and a copy of the schedule move into the thread, so the server stays alive
    // and the schedule unchanged for the whole countdown.
    std::thread([server = std::move(server), schedule, wanted = std::move(stillWanted)] {
        run(*server, schedule, wanted);
    }).detach();
}

IdleStop::IdleStop(ListServers list) : list_(std::move(list)), thread_([this](std::stop_token stop) { run(stop); }) {}

// request_stop ends the stop_token-aware wait in run, so join returns without waiting out the
// check interval.
IdleStop::~IdleStop() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
}

void IdleStop::wake() {
    {
        // The flag is set under the mutex and tested as the wait's predicate, so a wake that comes
        // before run starts waiting is still seen.
        std::lock_guard lock(mutex_);
        wakeWanted_ = true;
    }
    woken_.notify_all();
}

void IdleStop::run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        const bool watching = check(Clock::now());
        std::unique_lock lock(mutex_);
        const auto wanted = [this] { return wakeWanted_; };
        // With no server watched there is nothing to time, so it waits with no timeout until a
        // wake or a stop.
        if (watching) woken_.wait_for(lock, stop, automationTimings().idleCheck, wanted);
        else woken_.wait(lock, stop, wanted);
        // Cleared after every wait, so one wake causes one extra check.
        wakeWanted_ = false;
    }
}

bool IdleStop::check(Clock::time_point now) {
    // The map is rebuilt on each pass: a server that got a player, stopped or had idle stop
    // switched off drops out, and its empty time starts over.
    std::map<std::string, Clock::time_point> next;
    bool watching = false;
    for (const auto& server : list_()) {
        const int minutes = server->config().idleStopMinutes;
        if (minutes <= 0 || server->status() != status::kRunning) continue;
        watching = true;
        if (!server->onlinePlayers().empty()) continue;
        const std::string id = server->id();
        const auto seen = emptySince_.find(id);
        const auto since = seen == emptySince_.end() ? now : seen->second;
        // For example, with 10 minutes set and 60000 ms units, a server first seen empty at t0 is
        // stopped on the first check at or after t0 + 600000 ms.
        if (now - since < automationTimings().idleMinute * minutes) {
            next[id] = since;
            continue;
        }
        if (!server->busy().empty()) {
            next[id] = since;  // tried again once the job is done
            continue;
        }
        server->sys("접속한 플레이어가 {}분 동안 없어서 서버를 안전하게 종료합니다 (자동화 탭의 자동 종료 설정)",
                    minutes);
        // A server stopped here is left out of the map, so its empty time starts again if it is
        // seen running and empty later.
        if (auto stopped = server->Stop(); !stopped)
            server->sys("자동 종료를 하지 못했습니다: {}", stopped.error().message());
    }
    emptySince_ = std::move(next);
    return watching;
}

}  // namespace bv
