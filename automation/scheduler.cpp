/*
 * Runs schedules on a background thread that the constructor starts and the destructor stops and
 * joins. Under mutex_ the thread lets collectDue find each enabled entry's next due time after its
 * floor and queue due or missed calls. It runs the hooks with the lock released, or sleeps until
 * the earliest hand-out time. setSchedules and removeServer replace a server's entries under the
 * same mutex and notify wake_, so the thread recomputes its sleep.
 */
#include "automation/scheduler.h"

#include <algorithm>

namespace bv {
namespace {

std::optional<SystemTime> latestOf(std::optional<SystemTime> a, std::optional<SystemTime> b) {
    if (!a) return b;
    if (!b) return a;
    return std::max(*a, *b);
}

}  // namespace

SystemTime SystemSchedulerClock::now() const { return std::chrono::system_clock::now(); }

void SystemSchedulerClock::sleepUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                                      std::optional<SystemTime> deadline) {
    // A wait until a system_clock instant is a wait on the real-time clock,
    // which the kernel ends on time when the clock is set either way.
    if (deadline) wake.wait_until(lock, *deadline);
    else wake.wait(lock);
}

Scheduler::Scheduler(SchedulerClock& clock, const TimeZone& zone, SchedulerHooks hooks, SchedulerOptions options)
    : clock_(clock), zone_(zone), hooks_(std::move(hooks)), options_(options), thread_([this] { run(); }) {}

// stopping_ is set under the lock so run() cannot miss it between its check and its wait; join
// then waits for any hook still running to finish.
Scheduler::~Scheduler() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

// The floor is the latest instant already handled (last run, last miss or creation), and only due
// times after it are candidates. With nothing recorded, the floor is now and is marked as the
// watch start, so collectDue may lower it if the clock goes back.
Scheduler::Entry Scheduler::newEntry(Schedule schedule, SystemTime now) const {
    Entry e;
    const auto handled = latestOf(latestOf(schedule.lastRun, schedule.lastMissed), schedule.created);
    e.floor = handled ? *handled : now;
    e.floorIsWatchStart = !handled;
    e.watchedFrom = now;
    e.schedule = std::move(schedule);
    return e;
}

// A lead time hands a due time out early: with a 5-minute lead, a 07:30 run is handed out at
// 07:25.
SystemTime Scheduler::handOutAt(const Schedule& schedule, SystemTime due) const {
    if (!options_.leadTime) return due;
    return due - std::chrono::duration_cast<SystemTime::duration>(options_.leadTime(schedule));
}

void Scheduler::setSchedules(const std::string& serverId, std::vector<Schedule> schedules) {
    {
        std::lock_guard lock(mutex_);
        const SystemTime now = clock_.now();
        std::map<Key, Entry> kept;
        for (std::size_t i = 0; i < schedules.size(); ++i) {
            Schedule& s = schedules[i];
            Key key{serverId, s.id};
            const auto old = entries_.find(key);
            if (old == entries_.end()) {
                Entry e = newEntry(std::move(s), now);
                e.position = i;
                kept.emplace(std::move(key), std::move(e));
                continue;
            }
            Entry e = std::move(old->second);
            e.position = i;
            // A changed timing, or a schedule turned back on, starts over from now so that times
            // which passed meanwhile are not reported missed; a recorded run or miss later than
            // now stays the floor.
            const bool restart = e.schedule.timing != s.timing || (s.enabled && !e.schedule.enabled);
            // The caller's copy may predate a run that happened meanwhile.
            s.lastRun = latestOf(s.lastRun, e.schedule.lastRun);
            s.lastMissed = latestOf(s.lastMissed, e.schedule.lastMissed);
            e.schedule = std::move(s);
            if (restart) {
                const auto handled = latestOf(e.schedule.lastRun, e.schedule.lastMissed);
                e.floor = handled ? std::max(*handled, now) : now;
                e.floorIsWatchStart = !handled || *handled < now;
                e.watchedFrom = now;
            }
            kept.emplace(std::move(key), std::move(e));
        }
        // The server's old entries are erased and then kept is merged in, so ids missing from the
        // new list are dropped.
        std::erase_if(entries_, [&](const auto& item) { return item.first.first == serverId; });
        entries_.merge(kept);
    }
    wake_.notify_all();
}

void Scheduler::removeServer(const std::string& serverId) {
    {
        std::lock_guard lock(mutex_);
        std::erase_if(entries_, [&](const auto& item) { return item.first.first == serverId; });
    }
    wake_.notify_all();
}

std::vector<Schedule> Scheduler::schedules(const std::string& serverId) const {
    std::lock_guard lock(mutex_);
    std::vector<Schedule> out;
    std::vector<const Entry*> found;
    // Keys order by server and then by id, and "" sorts before any id, so this starts at the
    // server's first entry; sorting by position restores the caller's order.
    for (auto it = entries_.lower_bound({serverId, ""}); it != entries_.end() && it->first.first == serverId; ++it)
        found.push_back(&it->second);
    std::ranges::sort(found, {}, &Entry::position);
    for (const Entry* e : found) out.push_back(e->schedule);
    return out;
}

std::optional<SystemTime> Scheduler::nextRun(const std::string& serverId, const std::string& scheduleId) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find({serverId, scheduleId});
    if (it == entries_.end() || !it->second.schedule.enabled) return std::nullopt;
    const Entry& e = it->second;
    const SystemTime now = clock_.now();
    return nextDueAfter(e.schedule, e.floorIsWatchStart ? now : std::max(e.floor, now), zone_);
}

// Appends the calls to make and returns the earliest future hand-out time across all entries,
// which the thread sleeps until.
std::optional<SystemTime> Scheduler::collectDue(SystemTime now, std::vector<Call>& calls) {
    std::optional<SystemTime> earliest;
    for (auto& [key, e] : entries_) {
        if (!e.schedule.enabled) continue;
        if (e.floorIsWatchStart && now < e.floor) e.floor = now;  // the clock went back
        e.watchedFrom = std::min(e.watchedFrom, now);
        auto due = nextDueAfter(e.schedule, e.floor, zone_);
        if (!due) continue;
        if (const auto at = handOutAt(e.schedule, *due); at > now) {
            earliest = earliest ? std::min(*earliest, at) : at;
            continue;
        }
        // Only the latest due time handed out by now may still run; any
        // before it passed unrun.
        std::optional<SystemTime> previous;
        // For example, hourly with floor 01:00 and now 04:10: due steps through 02:00, 03:00 and
        // 04:00, leaving previous at 03:00. Only 03:00 is reported missed, never 02:00.
        for (auto later = nextDueAfter(e.schedule, *due, zone_); later && handOutAt(e.schedule, *later) <= now;
             later = nextDueAfter(e.schedule, *due, zone_)) {
            previous = due;
            due = later;
        }
        // A due time runs only if the schedule was being watched when it came due and it is at
        // most lateLimit past its hand-out time; otherwise that due time itself is the one
        // reported missed.
        const bool inTime = *due >= e.watchedFrom && now - handOutAt(e.schedule, *due) <= options_.lateLimit;
        const auto missed = inTime ? previous : due;
        if (missed) {
            e.schedule.lastMissed = *missed;
            calls.push_back({key.first, e.schedule, *missed});
        }
        if (inTime) {
            e.schedule.lastRun = *due;
            calls.push_back({key.first, e.schedule, std::nullopt});
        }
        // Moving the floor onto the handled due time keeps it from being handed out again.
        e.floor = *due;
        e.floorIsWatchStart = false;
        if (const auto next = nextDueAfter(e.schedule, e.floor, zone_)) {
            const auto at = handOutAt(e.schedule, *next);
            earliest = earliest ? std::min(*earliest, at) : at;
        }
    }
    return earliest;
}

void Scheduler::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        std::vector<Call> calls;
        const auto earliest = collectDue(clock_.now(), calls);
        if (calls.empty()) {
            clock_.sleepUntil(wake_, lock, earliest);
            continue;
        }
        // Hooks run without the lock, so they can call setSchedules or other locking members
        // without deadlocking.
        lock.unlock();
        for (const auto& call : calls) {
            if (call.missedAt) {
                if (hooks_.missed) hooks_.missed(call.serverId, call.schedule, *call.missedAt);
            } else if (hooks_.due) {
                hooks_.due(call.serverId, call.schedule);
            }
        }
        lock.lock();
    }
}

}  // namespace bv
