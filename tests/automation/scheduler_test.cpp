/*
 * Drives Scheduler against a fake clock in a zero-offset zone and records what its due and missed
 * hooks hand out. The tests check that each due time runs once, that passed times are reported
 * rather than made up, and how lead time, the late limit, clock jumps and edits behave. Each test
 * calls startScheduler first, then setSchedules for each server. moveTo sets the clock, waits for
 * FakeClock::settle and returns the lines recorded since the previous look, so expectations
 * compare whole batches. The SchedulerLife tests use the system clock to check that destruction
 * and sleeping end in time.
 */
#include "automation/scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "tests/automation/fake_clock.h"

namespace bv {
namespace {

using namespace std::chrono;
using Lines = std::vector<std::string>;

// Parses a UTC instant for test data. A bad text fails the current test, and the default
// SystemTime is returned so the test can go on.
SystemTime at(std::string_view text) {
    const auto t = parseUtcText(text);
    EXPECT_TRUE(t) << text;
    return t.value_or(SystemTime{});
}

// Builds a daily schedule with the default action. days is a bit set: the tests use bit 1 for
// Monday and bit 3 for Wednesday, so 1u << 1 runs on Mondays only.
Schedule daily(std::string id, int hour, int minute, WeekdaySet days = kEveryWeekday) {
    Schedule s;
    s.id = std::move(id);
    s.timing = DailyAt{hour, minute, days};
    return s;
}

// Builds a backup that runs every n hours, counted from created. From 09:00 with n = 6, runs fall
// at 15:00, then 21:00, and so on.
Schedule everyHours(std::string id, int n, SystemTime created) {
    Schedule s;
    s.id = std::move(id);
    s.action = ScheduleAction::backup;
    s.timing = EveryHours{n};
    s.created = created;
    return s;
}

// A scheduler on a fake clock in UTC that writes down what it hands out:
// "server/id@time" for a run, "missed server/id@time" for a missed one.
class SchedulerTest : public testing::Test {
protected:
    // The default start is 09:00 UTC on a Wednesday, an hour before the daily schedules most tests
    // use.
    explicit SchedulerTest(std::string_view start = "2026-12-16T09:00:00Z") : clock_(at(start)) {}

    void startScheduler(SchedulerOptions options = {}) {
        // The due hook reads lastRun.value(), so the scheduler must record the run before calling
        // the hook; otherwise value() throws and the test fails. The missed hook likewise requires
        // lastMissed to be set to the reported time first.
        scheduler_ = std::make_unique<Scheduler>(
            clock_, zone_,
            SchedulerHooks{
                .due =
                    [this](const std::string& server, const Schedule& s) {
                        // Asking the scheduler back from a hook must not deadlock.
                        (void)scheduler_->nextRun(server, s.id);
                        record(server + "/" + s.id + "@" + utcText(s.lastRun.value()));
                    },
                .missed =
                    [this](const std::string& server, const Schedule& s, SystemTime due) {
                        EXPECT_EQ(s.lastMissed, due);
                        record("missed " + server + "/" + s.id + "@" + utcText(due));
                    }},
            options);
    }

    // Hooks run on the scheduler's thread, so lines_ is guarded by mutex_.
    void record(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    // What was handed out since the last look.
    Lines taken() {
        std::lock_guard lock(mutex_);
        // exchange hands over the batch and leaves lines_ empty for the next look.
        return std::exchange(lines_, {});
    }
    // Moves the clock and waits until the scheduler has dealt with it.
    Lines moveTo(std::string_view t) {
        clock_.set(at(t));
        // A false settle fails the test against this time text; the lines recorded so far are
        // still returned.
        EXPECT_TRUE(clock_.settle()) << t;
        return taken();
    }

    test::FakeClock clock_;
    FixedOffsetZone zone_{seconds{0}};
    std::mutex mutex_;
    Lines lines_;
    // scheduler_ is declared last, so it is destroyed first and stops its thread before the clock,
    // the zone and the lines its hooks write into go away.
    std::unique_ptr<Scheduler> scheduler_;
};

// The six-hourly schedule created at 09:00 first falls due at 15:00. The daily schedule and the
// Wednesday-only one on the other server both fall due at 10:00. The Monday-only and disabled
// schedules never run.
TEST_F(SchedulerTest, RunsExactlyTheDueSchedulesOnce) {
    startScheduler();
    auto off = daily("off", 10, 0);
    off.enabled = false;
    // 16 December 2026 is a Wednesday.
    scheduler_->setSchedules("s1", {everyHours("six", 6, at("2026-12-16T09:00:00Z")), daily("daily", 10, 0),
                                    daily("monday", 10, 0, 1u << 1), off});
    scheduler_->setSchedules("s2", {daily("late", 10, 0, 1u << 3)});

    // It sleeps until the earliest due time, not a moment less.
    EXPECT_TRUE(clock_.sleepsUntil(at("2026-12-16T10:00:00Z")));
    // One second early hands out nothing. At 10:00 both servers' runs come in one batch, and half
    // a minute later nothing repeats.
    EXPECT_EQ(moveTo("2026-12-16T09:59:59Z"), Lines{});
    EXPECT_EQ(moveTo("2026-12-16T10:00:00Z"), (Lines{"s1/daily@2026-12-16T10:00:00Z", "s2/late@2026-12-16T10:00:00Z"}));
    EXPECT_EQ(moveTo("2026-12-16T10:00:30Z"), Lines{});
    EXPECT_TRUE(clock_.sleepsUntil(at("2026-12-16T15:00:00Z")));
    // Woken a second late, the run is still recorded at its due time, 15:00, not at the time of
    // waking.
    EXPECT_EQ(moveTo("2026-12-16T15:00:01Z"), Lines{"s1/six@2026-12-16T15:00:00Z"});
    EXPECT_EQ(moveTo("2026-12-16T21:00:00Z"), Lines{"s1/six@2026-12-16T21:00:00Z"});

    // schedules returns the server's list in the order given, with lastRun set only on the ones
    // that ran.
    const auto kept = scheduler_->schedules("s1");
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(kept[0].id, "six");  // in the order given
    EXPECT_EQ(kept[1].id, "daily");
    for (const auto& s : kept) {
        if (s.id == "daily") EXPECT_EQ(s.lastRun, at("2026-12-16T10:00:00Z"));
        else if (s.id == "six") EXPECT_EQ(s.lastRun, at("2026-12-16T21:00:00Z"));
        else EXPECT_FALSE(s.lastRun) << s.id;
    }
    // nextRun skips a time already run: daily moves to tomorrow's 10:00 and monday to the coming
    // Monday. A disabled or unknown id has no next run.
    EXPECT_EQ(scheduler_->nextRun("s1", "daily"), at("2026-12-17T10:00:00Z"));
    EXPECT_EQ(scheduler_->nextRun("s1", "monday"), at("2026-12-21T10:00:00Z"));
    EXPECT_EQ(scheduler_->nextRun("s1", "off"), std::nullopt);
    EXPECT_EQ(scheduler_->nextRun("s1", "none"), std::nullopt);
}

// After the 10:00 runs, the clock goes back to 09:30. When 10:00 comes again, lastRun already
// equals that due time, so neither schedule runs twice; hourly still runs at 11:00.
TEST_F(SchedulerTest, ClockSetBackAnHourDoesNotRunTwice) {
    startScheduler();
    scheduler_->setSchedules("s1", {daily("daily", 10, 0), everyHours("hourly", 1, at("2026-12-16T09:00:00Z"))});
    EXPECT_EQ(moveTo("2026-12-16T10:00:00Z"),
              (Lines{"s1/daily@2026-12-16T10:00:00Z", "s1/hourly@2026-12-16T10:00:00Z"}));
    EXPECT_EQ(moveTo("2026-12-16T10:30:00Z"), Lines{});
    EXPECT_EQ(moveTo("2026-12-16T09:30:00Z"), Lines{});
    // 10:00 comes round again: both already ran for it.
    EXPECT_EQ(moveTo("2026-12-16T10:00:00Z"), Lines{});
    EXPECT_EQ(moveTo("2026-12-16T10:59:00Z"), Lines{});
    EXPECT_EQ(moveTo("2026-12-16T11:00:00Z"), Lines{"s1/hourly@2026-12-16T11:00:00Z"});
    EXPECT_EQ(scheduler_->nextRun("s1", "daily"), at("2026-12-17T10:00:00Z"));
}

TEST_F(SchedulerTest, ClockSetBackBeforeANewScheduleStillRunsItsNextTime) {
    startScheduler();
    // Added at 09:00 and never run: set back to 08:00, 08:30 is ahead again.
    scheduler_->setSchedules("s1", {daily("early", 8, 30)});
    // Added at 09:00 and never run, the schedule first looks to tomorrow's 08:30. Once the clock
    // is at 08:00, today's 08:30 lies ahead again and is run.
    EXPECT_EQ(scheduler_->nextRun("s1", "early"), at("2026-12-17T08:30:00Z"));
    EXPECT_EQ(moveTo("2026-12-16T08:00:00Z"), Lines{});
    EXPECT_EQ(scheduler_->nextRun("s1", "early"), at("2026-12-16T08:30:00Z"));
    EXPECT_EQ(moveTo("2026-12-16T08:30:00Z"), Lines{"s1/early@2026-12-16T08:30:00Z"});
}

// The program starts at 09:00 with run records from before, and due times passed while it was off
// go to the missed hook instead of running. longOff last ran days ago on six-hour steps, so many
// times passed; only 06:00 is reported, and its next run is 12:00. reported already carries
// today's 07:00 as lastMissed, so it is not reported again.
TEST_F(SchedulerTest, ProgramOffAcrossADueTimeReportsItAndDoesNotMakeItUp) {
    auto ran = daily("daily", 8, 0);
    ran.lastRun = at("2026-12-15T08:00:00Z");
    auto longOff = everyHours("six", 6, at("2026-12-01T00:00:00Z"));
    longOff.lastRun = at("2026-12-10T06:00:00Z");
    auto unrun = daily("new", 8, 30);
    unrun.created = at("2026-12-15T12:00:00Z");
    // Passed only five minutes before the start: still not made up.
    auto justBefore = daily("just", 8, 55);
    justBefore.lastRun = at("2026-12-15T08:55:00Z");
    auto reported = daily("reported", 7, 0);
    reported.lastRun = at("2026-12-15T07:00:00Z");
    reported.lastMissed = at("2026-12-16T07:00:00Z");

    startScheduler();
    scheduler_->setSchedules("s1", {ran, longOff, unrun, justBefore, reported});
    // Reports are handed out before it goes back to sleep.
    EXPECT_TRUE(clock_.sleepsUntil(at("2026-12-16T12:00:00Z")));
    // Only the latest of several passed times is reported, each once.
    Lines lines = taken();
    // Reports from one pass come in no fixed order, so the batch is sorted before comparing.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (Lines{"missed s1/daily@2026-12-16T08:00:00Z", "missed s1/just@2026-12-16T08:55:00Z",
                            "missed s1/new@2026-12-16T08:30:00Z", "missed s1/six@2026-12-16T06:00:00Z"}));
    // A report does not count as a run: daily keeps its earlier lastRun and only gains lastMissed.
    EXPECT_EQ(moveTo("2026-12-16T12:00:00Z"), Lines{"s1/six@2026-12-16T12:00:00Z"});
    for (const auto& s : scheduler_->schedules("s1"))
        if (s.id == "daily") {
            EXPECT_EQ(s.lastRun, at("2026-12-15T08:00:00Z"));
            EXPECT_EQ(s.lastMissed, at("2026-12-16T08:00:00Z"));
        }
}

TEST_F(SchedulerTest, WokenTooLateCountsAsMissed) {
    // With a late limit of ten minutes, waking nine minutes after 10:00 still runs a. Jumping to
    // 13:00, two hours past b's 11:00, reports b as missed instead.
    startScheduler(SchedulerOptions{.lateLimit = minutes(10)});
    scheduler_->setSchedules("s1", {daily("a", 10, 0), daily("b", 11, 0)});
    // Within the limit it runs late; a jump far past the time reports it.
    EXPECT_EQ(moveTo("2026-12-16T10:09:00Z"), Lines{"s1/a@2026-12-16T10:00:00Z"});
    EXPECT_EQ(moveTo("2026-12-16T13:00:00Z"), Lines{"missed s1/b@2026-12-16T11:00:00Z"});
}

TEST_F(SchedulerTest, LeadTimeHandsARestartOutAheadOfItsTime) {
    // Restarts get five minutes of lead, other actions none. The restart is handed out at 09:55
    // with lastRun set to 10:00, while the command waits for 10:00 itself.
    startScheduler(SchedulerOptions{.leadTime = [](const Schedule& s) {
        return s.action == ScheduleAction::restart ? milliseconds(minutes(5)) : milliseconds(0);
    }});
    auto restart = daily("restart", 10, 0);
    restart.action = ScheduleAction::restart;
    // Added inside its lead time: handed out at once, for the coming 09:05.
    auto soon = daily("soon", 9, 3);
    soon.action = ScheduleAction::restart;
    auto command = daily("command", 10, 0);
    command.action = ScheduleAction::command;
    scheduler_->setSchedules("s1", {restart, command, soon});
    EXPECT_TRUE(clock_.sleepsUntil(at("2026-12-16T09:55:00Z")));
    EXPECT_EQ(taken(), Lines{"s1/soon@2026-12-16T09:03:00Z"});
    // Until it is handed out, the restart's next run still reads 10:00, not the lead-time instant.
    EXPECT_EQ(scheduler_->nextRun("s1", "restart"), at("2026-12-16T10:00:00Z"));
    EXPECT_EQ(moveTo("2026-12-16T09:55:00Z"), Lines{"s1/restart@2026-12-16T10:00:00Z"});
    EXPECT_EQ(moveTo("2026-12-16T10:00:00Z"), Lines{"s1/command@2026-12-16T10:00:00Z"});
    // Set back into the lead time: it is not handed out twice.
    EXPECT_EQ(moveTo("2026-12-16T09:56:00Z"), Lines{});
    EXPECT_EQ(moveTo("2026-12-16T10:01:00Z"), Lines{});
    // The next day at 09:55 the restart goes out for 10:00. soon's 09:03 passed during the jump
    // and is reported as missed instead.
    EXPECT_EQ(moveTo("2026-12-17T09:55:00Z"),
              (Lines{"s1/restart@2026-12-17T10:00:00Z", "missed s1/soon@2026-12-17T09:03:00Z"}));
}

// Each setSchedules or removeServer must wake the sleeping scheduler, which then sleeps until the
// new earliest time, or with no deadline when nothing is enabled. After removal, reaching the old
// time runs nothing.
TEST_F(SchedulerTest, EditsWakeItAndMoveTheNextRun) {
    startScheduler();
    EXPECT_TRUE(clock_.sleepsUntil(std::nullopt));
    scheduler_->setSchedules("s1", {daily("a", 10, 0)});
    EXPECT_TRUE(clock_.sleepsUntil(at("2026-12-16T10:00:00Z")));
    scheduler_->setSchedules("s1", {daily("a", 9, 30)});
    EXPECT_TRUE(clock_.sleepsUntil(at("2026-12-16T09:30:00Z")));
    auto off = daily("a", 9, 30);
    off.enabled = false;
    scheduler_->setSchedules("s1", {off});
    EXPECT_TRUE(clock_.sleepsUntil(std::nullopt));
    scheduler_->setSchedules("s1", {daily("a", 9, 30)});
    EXPECT_TRUE(clock_.sleepsUntil(at("2026-12-16T09:30:00Z")));
    scheduler_->removeServer("s1");
    EXPECT_TRUE(clock_.sleepsUntil(std::nullopt));
    EXPECT_EQ(moveTo("2026-12-16T09:30:00Z"), Lines{});
}

// The edited copy still has no lastRun, but the scheduler keeps the run it recorded for id a. The
// edit therefore does not rerun 10:00, while the new action is taken.
TEST_F(SchedulerTest, EditKeepsTheRunsItHasSeen) {
    startScheduler();
    const auto stale = daily("a", 10, 0);
    scheduler_->setSchedules("s1", {stale});
    EXPECT_EQ(moveTo("2026-12-16T10:00:00Z"), Lines{"s1/a@2026-12-16T10:00:00Z"});
    // The owner's copy predates that run; renaming the action keeps the timing.
    auto renamed = stale;
    renamed.action = ScheduleAction::stop;
    scheduler_->setSchedules("s1", {renamed});
    EXPECT_EQ(moveTo("2026-12-16T10:00:10Z"), Lines{});
    EXPECT_EQ(scheduler_->schedules("s1").at(0).lastRun, at("2026-12-16T10:00:00Z"));
    EXPECT_EQ(scheduler_->schedules("s1").at(0).action, ScheduleAction::stop);
}

// The schedule next falls due a week ahead, yet leaving the block must stop the scheduler's thread
// in under half a second instead of waiting out its sleep.
TEST(SchedulerLife, DestructionJoinsPromptly) {
    SystemSchedulerClock clock;
    FixedOffsetZone zone{seconds{0}};
    const auto begin = steady_clock::now();
    {
        Scheduler scheduler(clock, zone, {});
        auto s = everyHours("a", 168, clock.now());
        scheduler.setSchedules("s1", {s});
        EXPECT_TRUE(scheduler.nextRun("s1", "a"));
    }
    EXPECT_LT(steady_clock::now() - begin, milliseconds(500));
}

TEST(SchedulerLife, SystemClockSleepsUntilItsDeadline) {
    SystemSchedulerClock clock;
    std::mutex mutex;
    std::condition_variable wake;
    std::unique_lock lock(mutex);
    const auto deadline = clock.now() + milliseconds(50);
    while (clock.now() < deadline) clock.sleepUntil(wake, lock, deadline);
    // Nothing notifies wake, so sleepUntil may return early and the loop repeats until the
    // deadline. The clock must then be no more than 200 ms past it.
    EXPECT_LT(clock.now() - deadline, milliseconds(200));
}

}  // namespace
}  // namespace bv
