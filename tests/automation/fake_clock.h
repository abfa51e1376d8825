// A scheduler clock the test moves by hand, and a guard that puts the
// process in a named time zone for one test.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>

#include "automation/scheduler.h"

namespace bv::test {

class FakeClock final : public SchedulerClock {
public:
    explicit FakeClock(SystemTime start) : now_(start) {}

    // Only the scheduler calls this, always under its own lock, which it
    // holds on until it sleeps: the time it last read is the time it plans by.
    SystemTime now() const override {
        std::lock_guard lock(mutex_);
        readEpoch_ = epoch_;
        return now_;
    }

    void sleepUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                    std::optional<SystemTime> deadline) override {
        {
            std::lock_guard mine(mutex_);
            // Moved since the scheduler looked: it has to look again.
            if (readEpoch_ != epoch_ || (deadline && now_ >= *deadline)) return;
            sleeper_ = Sleeper{&wake, lock.mutex(), epoch_, deadline};
            ++sleeps_;
        }
        changed_.notify_all();
        // The caller's lock stays held until wait() lets go of it, and set()
        // takes that lock before notifying: no wake-up is lost in between.
        wake.wait(lock);
        std::lock_guard mine(mutex_);
        sleeper_.reset();
    }

    void set(SystemTime t) {
        std::optional<Sleeper> sleeper;
        {
            std::lock_guard lock(mutex_);
            now_ = t;
            ++epoch_;
            sleeper = sleeper_;
        }
        if (sleeper) {
            std::lock_guard theirs(*sleeper->mutex);
            sleeper->wake->notify_all();
        }
    }

    // Waits until the scheduler sleeps again having seen the latest time,
    // that is, until it has handed out everything due by then.
    bool settle(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return sleeper_ && sleeper_->epoch == epoch_; });
    }
    // Waits until the scheduler sleeps with exactly this deadline.
    bool sleepsUntil(std::optional<SystemTime> deadline, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return sleeper_ && sleeper_->deadline == deadline; });
    }
    int sleeps() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

private:
    struct Sleeper {
        std::condition_variable* wake;
        std::mutex* mutex;
        unsigned long epoch;
        std::optional<SystemTime> deadline;
    };
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    SystemTime now_;
    unsigned long epoch_ = 0;
    mutable unsigned long readEpoch_ = 0;
    std::optional<Sleeper> sleeper_;
    int sleeps_ = 0;
};

// Runs one test in a named zone of the system's time zone database.
class ZoneGuard {
public:
    explicit ZoneGuard(const std::string& zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone.c_str(), 1);
        ::tzset();
    }
    ~ZoneGuard() {
        if (old_) ::setenv("TZ", old_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

private:
    std::optional<std::string> old_;
};

}  // namespace bv::test
