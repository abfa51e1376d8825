#include "app/schedule_actions.h"

#include <condition_variable>

#include "content/auto_backup.h"
#include "content/backups.h"
#include "core/stop_wait.h"
#include "server/env_millis.h"

namespace bv {
namespace {

using namespace std::chrono_literals;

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

// The players hear of it 5 minutes, 1 minute and 10 seconds ahead; false
// when the server stopped or got busy meanwhile (a console line says so).
bool warnPlayers(Server& server, ScheduleAction action) {
    struct Step {
        int secondsLeft;
        const char* left;
    };
    constexpr Step steps[] = {{300, "5분"}, {60, "1분"}, {10, "10초"}};
    const auto second = automationTimings().warningSecond;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        if (server.status() != status::kRunning) {
            server.sys("서버가 실행 중이 아니어서 예약된 {}을(를) 건너뜁니다", verb(action));
            return false;
        }
        if (skippedWhenBusy(server, verb(action))) return false;
        server.sendQuiet(fmt::format("say [예약 작업] {} 뒤에 서버가 {}됩니다. 안전한 곳에서 기다려 주세요",
                                     steps[i].left, verb(action)));
        const int next = i + 1 < std::size(steps) ? steps[i + 1].secondsLeft : 0;
        std::this_thread::sleep_for(second * (steps[i].secondsLeft - next));
    }
    if (server.status() != status::kRunning) {
        server.sys("서버가 실행 중이 아니어서 예약된 {}을(를) 건너뜁니다", verb(action));
        return false;
    }
    return !skippedWhenBusy(server, verb(action));
}

void report(Server& server, std::string_view what, const Status& outcome) {
    if (!outcome) server.sys("예약된 {}을(를) 하지 못했습니다: {}", what, outcome.error().message());
}

void run(Server& server, const Schedule& schedule) {
    switch (schedule.action) {
    case ScheduleAction::restart:
    case ScheduleAction::stop: {
        if (server.status() != status::kRunning) {
            server.sys("서버가 실행 중이 아니어서 예약된 {}을(를) 건너뜁니다", verb(schedule.action));
            return;
        }
        if (skippedWhenBusy(server, verb(schedule.action)) || !warnPlayers(server, schedule.action)) return;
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
    static const AutomationTimings timings = [] {
        AutomationTimings t;
        t.warningSecond = envMillis("BV_SCHEDULE_SECOND_MS", t.warningSecond);
        t.idleMinute = envMillis("BV_IDLE_MINUTE_MS", t.idleMinute);
        t.idleCheck = envMillis("BV_IDLE_CHECK_MS", t.idleCheck);
        return t;
    }();
    return timings;
}

void runScheduledAction(std::shared_ptr<Server> server, const Schedule& schedule) {
    std::thread([server = std::move(server), schedule] { run(*server, schedule); }).detach();
}

IdleStop::IdleStop(ListServers list) : list_(std::move(list)), thread_([this](std::stop_token stop) { run(stop); }) {}

IdleStop::~IdleStop() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
}

void IdleStop::run(std::stop_token stop) {
    do check(Clock::now());
    while (waitUnlessStopped(stop, automationTimings().idleCheck));
}

void IdleStop::check(Clock::time_point now) {
    std::map<std::string, Clock::time_point> next;
    for (const auto& server : list_()) {
        const int minutes = server->config().idleStopMinutes;
        if (minutes <= 0 || server->status() != status::kRunning || !server->onlinePlayers().empty()) continue;
        const std::string id = server->id();
        const auto seen = emptySince_.find(id);
        const auto since = seen == emptySince_.end() ? now : seen->second;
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
        if (auto stopped = server->Stop(); !stopped)
            server->sys("자동 종료를 하지 못했습니다: {}", stopped.error().message());
    }
    emptySince_ = std::move(next);
}

}  // namespace bv
