// The session-end watch against a fake logind on a bus of the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/session_end.h"
#include "tests/fakes/fake_logind.h"
#include "tests/fakes/private_bus.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Sets a variable for the test's lifetime, then puts back what was there.
class ScopedVariable {
public:
    // The old value is read before it is replaced; if there was none, old_ stays empty and the
    // destructor unsets the name. Only the pointer is kept, so the name must outlive this object,
    // as the literals used here do.
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~ScopedVariable() { set(old_); }

private:
    void set(const std::optional<std::string>& value) {
        if (value)
            setenv(name_, value->c_str(), 1);
        else
            unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> old_;
};

// The error_code form returns an empty string for a descriptor that has closed meanwhile, such as
// the directory iterator's own, instead of throwing.
std::string fdTarget(int fd) {
    std::error_code ec;
    return fs::read_symlink(fs::path("/proc/self/fd") / std::to_string(fd), ec).string();
}

class SessionEnd : public ::testing::Test {
protected:
    // Pointing DBUS_SYSTEM_BUS_ADDRESS at the private bus makes the watch connect there rather
    // than to the real system bus.
    void SetUp() override {
        if (!test::haveDbusDaemon()) GTEST_SKIP() << "no dbus-daemon";
        bus.emplace();
        ASSERT_TRUE(bus->running());
        systemBus.emplace("DBUS_SYSTEM_BUS_ADDRESS", bus->address());
    }

    // Starts the watch; endSession counts its calls and runs `during`.
    void start(std::function<void()> during = {}) {
        // during is copied into the callback, so it stays valid for as long as the watch lives.
        watch = platform::SessionEndWatch::start({.endSession = [this, during] {
            ++ended;
            if (during) during();
        }});
        ASSERT_NE(watch, nullptr);
    }

    bool waitEnded(int count) {
        // The wait is at most 500 × 10 ms = 5 s. It checks for exact equality, so an extra call
        // also fails.
        for (int i = 0; i < 500 && ended < count; ++i) std::this_thread::sleep_for(10ms);
        return ended == count;
    }

    // Members are destroyed in reverse order, so the watch stops before the system-bus variable
    // and the bus go away, and XDG_SESSION_ID, unset here for every test, is restored last.
    ScopedVariable session{"XDG_SESSION_ID", std::nullopt};
    std::optional<test::PrivateBus> bus;
    std::optional<ScopedVariable> systemBus;
    std::atomic<int> ended{0};
    std::unique_ptr<platform::SessionEndWatch> watch;
};

TEST_F(SessionEnd, NothingToWatchWithoutABusOrWithoutLogind) {
    // The bus is running, but no fake logind is on it.
    EXPECT_EQ(platform::SessionEndWatch::start({.endSession = [] {}}), nullptr) << "a bus without logind";
    test::TempDir dir;
    ScopedVariable dead("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir.path() / "none").string());
    EXPECT_EQ(platform::SessionEndWatch::start({.endSession = [] {}}), nullptr) << "no bus";
}

TEST_F(SessionEnd, BusyHoldsOneDelayLockThatChildrenDoNotInherit) {
    test::FakeLogind logind(bus->address());
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(logind.inhibitions().empty());

    watch->setBusy(true);
    // The second call while already busy must not take a second lock.
    watch->setBusy(true);
    ASSERT_EQ(logind.inhibitions().size(), 1u);
    const auto lock = logind.inhibitions()[0];
    EXPECT_EQ(lock.what, "shutdown");
    EXPECT_EQ(lock.who, "누리솔 서버 매니저");
    EXPECT_EQ(lock.why, "마인크래프트 서버를 저장하고 끄는 중입니다");
    EXPECT_EQ(lock.mode, "delay");
    EXPECT_EQ(logind.held(), 1);

    // Every copy of the lock in this process closes on exec.
    const std::string pipe = fdTarget(logind.firstLockWatch());
    int copies = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        if (fd == logind.firstLockWatch() || fdTarget(fd) != pipe) continue;
        ++copies;
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
    }
    EXPECT_GE(copies, 1);

    watch->setBusy(false);
    EXPECT_TRUE(logind.waitHeld(0, 5s));
    // Releasing when already idle does nothing; becoming busy again takes a fresh lock, so two
    // locks have been taken in all.
    watch->setBusy(false);
    watch->setBusy(true);
    EXPECT_EQ(logind.inhibitions().size(), 2u);
    EXPECT_TRUE(logind.waitHeld(1, 5s));
    EXPECT_EQ(ended, 0);
}

// The lock outlives a slow endSession, even when the servers it stops make
// the program idle meanwhile; a second shutdown signal changes nothing.
TEST_F(SessionEnd, ShutdownEndsTheSessionOnceThenReleasesTheLock) {
    test::FakeLogind logind(bus->address());
    // -1 marks that endSession never reached the point where it records the count.
    std::atomic<int> heldAtTheEnd{-1};
    ASSERT_NO_FATAL_FAILURE(start([&] {
        watch->setBusy(false);
        std::this_thread::sleep_for(300ms);
        heldAtTheEnd = logind.held();
    }));
    watch->setBusy(true);
    ASSERT_EQ(logind.held(), 1);

    logind.prepareForShutdown(true);
    // The shutdown signal is sent twice, but endSession must run only once.
    logind.prepareForShutdown(true);
    ASSERT_TRUE(waitEnded(1));
    EXPECT_TRUE(logind.waitHeld(0, 5s));
    EXPECT_EQ(heldAtTheEnd, 1);
    watch->setBusy(true);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(ended, 1);
    // Becoming busy after the session ended must take no new lock.
    EXPECT_EQ(logind.inhibitions().size(), 1u) << "no new lock once the session ends";
}

struct SessionCase {
    const char* name;
    std::optional<std::string> environment;  // XDG_SESSION_ID
    std::string logindAnswer;               // GetSessionByPID's session, empty: none
    std::vector<std::string> otherRemoved;  // SessionRemoved ids that must change nothing
    std::optional<std::string> ownRemoved;  // the SessionRemoved id that ends it; none: only a shutdown does
};

// Names each parameter by its case name in gtest output.
void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.name; }

class SessionEndOwnSession : public SessionEnd, public ::testing::WithParamInterface<SessionCase> {};

TEST_P(SessionEndOwnSession, OnlyTheEndOfOurOwnSessionCounts) {
    const SessionCase& c = GetParam();
    ScopedVariable own("XDG_SESSION_ID", c.environment);
    test::FakeLogind logind(bus->address());
    logind.setSessionOfEveryProcess(c.logindAnswer);
    ASSERT_NO_FATAL_FAILURE(start());
    watch->setBusy(true);

    for (const auto& id : c.otherRemoved) logind.sessionRemoved(id);
    // A shutdown signal carrying false must neither end the session nor release the lock.
    logind.prepareForShutdown(false);  // a shutdown called off
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(logind.held(), 1);

    if (c.ownRemoved)
        logind.sessionRemoved(*c.ownRemoved);
    else
        logind.prepareForShutdown(true);
    EXPECT_TRUE(waitEnded(1));
    EXPECT_TRUE(logind.waitHeld(0, 5s));
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, SessionEndOwnSession,
    ::testing::Values(SessionCase{"FromTheEnvironment", "c7", "", {"c9", "7"}, "c7"},
                      SessionCase{"FromLogind", std::nullopt, "c7", {"c9"}, "c7"},
                      SessionCase{"TheEnvironmentFirst", "c7", "c9", {"c9"}, "c7"},
                      SessionCase{"NoneKnown", std::nullopt, "", {"c7", ""}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bv
