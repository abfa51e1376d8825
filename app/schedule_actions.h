// What a due schedule does to its server, and the idle stop: a running
// server without players for its set number of minutes is stopped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "automation/schedule.h"
#include "server/server.h"

namespace bv {

// Waits of the automation; tests shrink them through the environment.
struct AutomationTimings {
    // One second of the countdown before a scheduled restart or stop: the
    // players are warned 300, 60 and 10 of them before it happens.
    std::chrono::milliseconds warningSecond{std::chrono::seconds(1)};
    // One minute of a server's idle-stop setting.
    std::chrono::milliseconds idleMinute{std::chrono::minutes(1)};
    // How often the servers are looked at for players.
    std::chrono::milliseconds idleCheck{std::chrono::seconds(20)};
};
const AutomationTimings& automationTimings();

// How long ahead of its time a schedule is handed to runScheduledAction: a
// restart or stop warns the players before the time set.
std::chrono::milliseconds scheduledActionLead(const Schedule& schedule);

// Runs a due schedule on a thread of its own; returns at once. A restart or
// stop asks `stillWanted` during its countdown and gives up once it says no.
void runScheduledAction(std::shared_ptr<Server> server, const Schedule& schedule, std::function<bool()> stillWanted);

// Looks at the servers every AutomationTimings::idleCheck while one with
// idle stop set is running, and sleeps otherwise until woken.
class IdleStop {
public:
    using ListServers = std::function<std::vector<std::shared_ptr<Server>>()>;
    explicit IdleStop(ListServers list);
    ~IdleStop();
    IdleStop(const IdleStop&) = delete;
    IdleStop& operator=(const IdleStop&) = delete;

    // A server started or its idle-stop setting changed.
    void wake();

private:
    using Clock = std::chrono::steady_clock;
    void run(std::stop_token stop);
    // True while some running server has idle stop set.
    bool check(Clock::time_point now);

    ListServers list_;
    std::mutex mutex_;
    std::condition_variable_any woken_;
    bool wakeWanted_ = false;  // under mutex_
    // Since when each running server has had nobody online, as first seen.
    std::map<std::string, Clock::time_point> emptySince_;
    std::jthread thread_;
};

}  // namespace bv
