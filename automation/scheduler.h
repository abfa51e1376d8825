// The program's one scheduler thread: it sleeps until the earliest due time
// of all servers' schedules, wakes when they change, and hands each due
// schedule to its owner. A due time runs at most once, even when the clock is
// set back; one that passed while the program was off (or asleep for longer
// than SchedulerOptions::lateLimit) is reported as missed and not made up.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "automation/next_run.h"
#include "automation/schedule.h"

namespace bv {

// The scheduler's sense of time. Tests give it a clock they move by hand.
class SchedulerClock {
public:
    virtual ~SchedulerClock() = default;
    virtual SystemTime now() const = 0;
    // Called with `lock` held on the mutex `wake` waits with: returns once the
    // clock reaches `deadline` (never, when there is none) or `wake` is
    // notified; it may return early, the caller looks at the time again.
    virtual void sleepUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                            std::optional<SystemTime> deadline) = 0;
};

// The computer's wall clock; a wait ends on time when the clock is set.
class SystemSchedulerClock final : public SchedulerClock {
public:
    SystemTime now() const override;
    void sleepUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                    std::optional<SystemTime> deadline) override;
};

// Both run on the scheduler thread without its lock held, so they may call
// back into the scheduler; they must not block for long nor throw.
struct SchedulerHooks {
    // `schedule.lastRun` is the due time being run; the call comes its lead
    // time ahead of it (later when the program started inside that lead).
    std::function<void(const std::string& serverId, const Schedule& schedule)> due;
    // A due time that passed unrun; `schedule.lastMissed` is that time too.
    std::function<void(const std::string& serverId, const Schedule& schedule, SystemTime dueTime)> missed;
};

struct SchedulerOptions {
    // A due time noticed later than this (the computer slept, the clock
    // jumped ahead) counts as missed rather than running late.
    std::chrono::seconds lateLimit{std::chrono::minutes(10)};
    // How long before its due time a schedule is handed out: a restart
    // warns the players in the minutes before the time set. None when unset.
    std::function<std::chrono::milliseconds(const Schedule&)> leadTime;
};

class Scheduler {
public:
    Scheduler(SchedulerClock& clock, const TimeZone& zone, SchedulerHooks hooks, SchedulerOptions options = {});
    ~Scheduler();  // wakes the thread and joins it
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Replaces a server's schedules (add, edit, remove). A schedule that keeps
    // its id keeps what the scheduler knows of its runs; one whose timing
    // changed, or that is switched back on, counts from now.
    void setSchedules(const std::string& serverId, std::vector<Schedule> schedules);
    void removeServer(const std::string& serverId);

    // The server's schedules in the order given, with their latest lastRun
    // and lastMissed.
    std::vector<Schedule> schedules(const std::string& serverId) const;
    // When this schedule runs next, or none (switched off, unknown).
    std::optional<SystemTime> nextRun(const std::string& serverId, const std::string& scheduleId) const;

private:
    struct Entry {
        Schedule schedule;
        // Due times at or before this are done with (run, missed, or from
        // before the schedule existed or was last changed).
        SystemTime floor;
        // The floor is only where watching began, not a due time handled:
        // when the clock goes back past it, it follows.
        bool floorIsWatchStart = false;
        // Due times before this passed while nobody was watching.
        SystemTime watchedFrom;
        std::size_t position = 0;  // in the list the owner gave
    };
    using Key = std::pair<std::string, std::string>;  // server id, schedule id
    struct Call {
        std::string serverId;
        Schedule schedule;
        std::optional<SystemTime> missedAt;
    };

    Entry newEntry(Schedule schedule, SystemTime now) const;
    // When a due time is handed out: its lead time ahead of it.
    SystemTime handOutAt(const Schedule& schedule, SystemTime due) const;
    // Settles what came due by `now`; returns the earliest due time still ahead.
    std::optional<SystemTime> collectDue(SystemTime now, std::vector<Call>& calls);
    void run();

    SchedulerClock& clock_;
    const TimeZone& zone_;
    SchedulerHooks hooks_;
    SchedulerOptions options_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::map<Key, Entry> entries_;
    bool stopping_ = false;
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace bv
