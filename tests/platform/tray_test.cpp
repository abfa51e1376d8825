// The notification-area icon against a desktop of the test's own: a private
// session bus with a fake StatusNotifier watcher and notification server,
// and an X display from Xvfb.
#include "platform/tray.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "tests/fakes/fake_status_notifier.h"
#include "tests/fakes/private_bus.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/xvfb.h"

namespace bv::test {
namespace {

using namespace std::chrono_literals;
using platform::Tray;
using platform::TrayActions;

// The bound for each wait in this file that is expected to succeed; the shorter waits (300ms,
// 200ms, 2s) are for events that should not happen or should already be quick.
constexpr auto kLimit = 10s;
// The tip each tray here is made with; the tests expect it back as the item's Title and as the
// notification's app name.
const std::string kName = "누리솔 서버 매니저";

// One bus and one display for the whole run: GTK keeps the display it
// opened for the life of the process, and GIO the session bus.
struct Desktop {
    // Members are built in declaration order, so the home directory, the bus and the display all
    // exist before the constructor body points the environment at them.
    TempDir home;
    PrivateBus bus;
    Xvfb x;
    std::filesystem::path icon;

    // Changes the environment of the whole process, so it has to run before GTK or GIO first read
    // it; desktop() builds this on its first call, which comes from SetUp.
    Desktop() {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        ::setenv("DISPLAY", x.display().c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("HOME", home.path().c_str(), 1);
        // Each XDG directory becomes a subdirectory of the temporary home named after the variable
        // itself, e.g. home/XDG_CACHE_HOME.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
            ::setenv(name, (home.path() / name).c_str(), 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);          // no accessibility bus
        ::setenv("GSETTINGS_BACKEND", "memory", 1);  // no settings daemon
        // The tests expect IconThemePath to be this directory and IconName to be the file name
        // without its extension.
        std::filesystem::create_directories(home.path() / "icons");
        icon = home.path() / "icons" / "brightvane.png";
        static constexpr char kPng[] =
            "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08"
            "\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\xd0\xaa\xbf\xf2\x1f\x00"
            "\x04\xd1\x02\x7d\x3d\x64\xa1\x6a\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
        // sizeof counts the literal's terminating zero, hence the minus one, so the file gets
        // exactly the listed bytes.
        writeFile(icon, std::string(kPng, sizeof kPng - 1));
    }
};

// A function-local static is built once, on the first call, and lives until exit, so every test
// shares the one bus and display.
Desktop& desktop() {
    static Desktop shared;
    return shared;
}

// What the menu's actions were called with, and on which thread.
struct Calls {
    // Guards the counters and the thread list; the test body reads them only while holding it.
    std::mutex mu;
    std::condition_variable changed;
    int opens = 0;
    int quits = 0;
    std::vector<std::thread::id> threads;

    // The lambdas capture this, so the Calls must outlive the tray holding them; in ShownTray
    // calls is declared before tray and is therefore destroyed after it.
    TrayActions actions() {
        return {.open = [this] { record(opens); }, .quit = [this] { record(quits); }};
    }
    // The counter and thread id are updated under the lock; the notify comes after the lock is
    // released, so a woken waiter does not block on it again.
    void record(int& counter) {
        {
            std::lock_guard lock(mu);
            ++counter;
            threads.push_back(std::this_thread::get_id());
        }
        changed.notify_all();
    }
    // The predicate is checked under the lock before waiting, so a count reached before the call
    // still returns true at once; it returns false if kLimit passes first.
    bool waitFor(const int& counter, int count) {
        std::unique_lock lock(mu);
        return changed.wait_for(lock, kLimit, [&] { return counter >= count; });
    }
};

// The tray made, run and destroyed on a thread of its own, as the program's
// main thread does; the test talks to it from outside.
class TrayThread {
public:
    // Blocks until the thread reports the tray or a null; on null that thread has already
    // returned, so it is joined here and the destructor does nothing.
    TrayThread(const std::string& tip, TrayActions actions) {
        std::promise<Tray*> made;
        auto answer = made.get_future();
        // mutable lets the lambda move its captured actions and call set_value on its captured
        // promise.
        thread_ = std::thread([this, tip, actions = std::move(actions), made = std::move(made)]() mutable {
            loopThread_ = std::this_thread::get_id();
            // The tray is a local of this thread, so it is made, run and destroyed here, never on
            // the test's thread.
            auto tray = Tray::create(tip, std::move(actions), desktop().icon);
            made.set_value(tray.get());
            if (!tray) return;
            tray->runLoop();
            // Fulfilled right after runLoop returns, so a test can see the loop end while the tray
            // still exists.
            loopEnded_.set_value();
            // Destroyed only once the test is done with the pointer.
            release_.get_future().wait();
        });
        tray_ = answer.get();
        if (tray_ == nullptr) thread_.join();
    }

    // Order matters: stopLoop makes runLoop return, release_ lets the thread destroy the tray,
    // then join; without stopLoop the thread would stay in runLoop and join would not return.
    ~TrayThread() {
        if (tray_ == nullptr) return;
        tray_->stopLoop();
        release_.set_value();
        thread_.join();
    }

    Tray* operator->() const { return tray_; }
    explicit operator bool() const { return tray_ != nullptr; }
    std::thread::id loopThread() const { return loopThread_; }
    // A promise hands out its future only once; a second call on the same TrayThread throws
    // std::future_error.
    std::future<void> loopEnded() { return loopEnded_.get_future(); }

private:
    // Not owned: valid only until release_ is set.
    Tray* tray_ = nullptr;
    std::thread thread_;
    std::thread::id loopThread_;
    std::promise<void> loopEnded_;
    std::promise<void> release_;
};

// A watcher with a host, and the tray's item registered with it.
struct ShownTray {
    // Members initialise in declaration order: the watcher is on the bus before the tray
    // registers, calls exists before actions() is taken, and the wait for the item starts only
    // after the tray is made.
    explicit ShownTray(const std::string& busAddress)
        : watcher(busAddress, true), tray(kName, calls.actions()), item(watcher.waitForItem(kLimit)) {}

    FakeStatusNotifierWatcher watcher;
    Calls calls;
    TrayThread tray;
    // Empty if no item registered within kLimit, including when the tray could not be made; each
    // test asserts on it first.
    std::optional<FakeStatusNotifierWatcher::Item> item;
};

class TrayTest : public ::testing::Test {
protected:
    // Skipping here also keeps desktop() from being built when either program is missing.
    void SetUp() override {
        if (!haveDbusDaemon()) GTEST_SKIP() << "dbus-daemon is not installed";
        if (!haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(desktop().bus.running());
        ASSERT_TRUE(desktop().x.running());
    }
    static const std::string& bus() { return desktop().bus.address(); }
};

// First in the file: before any other test of this run has opened the display.
TEST_F(TrayTest, NoDisplayNoIcon) {
    FakeStatusNotifierWatcher watcher(bus(), true);
    ASSERT_TRUE(watcher.running());
    // Restored right after create, since the shared Desktop's display is needed by later tests.
    const std::string display = std::getenv("DISPLAY");
    ::unsetenv("DISPLAY");
    auto tray = Tray::create(kName, {}, desktop().icon);
    ::setenv("DISPLAY", display.c_str(), 1);
    EXPECT_EQ(tray, nullptr);
    // Also checks that the failed create registered nothing with the watcher.
    EXPECT_FALSE(watcher.waitForItem(300ms));
}

TEST_F(TrayTest, NoWatcherOrNoHostNoIcon) {
    // No watcher is on the bus at this point; the one from the previous test was destroyed at the
    // end of its scope.
    EXPECT_EQ(Tray::create(kName, {}, desktop().icon), nullptr) << "no watcher on the bus";

    FakeStatusNotifierWatcher watcher(bus(), false);
    ASSERT_TRUE(watcher.running());
    EXPECT_EQ(Tray::create(kName, {}, desktop().icon), nullptr) << "a watcher without a host";
    EXPECT_FALSE(watcher.waitForItem(300ms));

    // Unset only around this create and restored after, so later tests still find the bus.
    const std::string address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_EQ(Tray::create(kName, {}, desktop().icon), nullptr) << "no session bus";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

TEST_F(TrayTest, ItemRegistersWithTheTipAsTitleAndChangesItOnlyWhenItDiffers) {
    ShownTray shown(bus());
    ASSERT_TRUE(shown.item);
    auto& [watcher, calls, tray, item] = shown;
    EXPECT_EQ(watcher.itemProperty(*item, "Id"), "brightvane");
    EXPECT_EQ(watcher.itemProperty(*item, "Category"), "ApplicationStatus");
    EXPECT_EQ(watcher.itemProperty(*item, "Status"), "Active");
    EXPECT_EQ(watcher.itemProperty(*item, "Title"), kName);
    EXPECT_EQ(watcher.itemProperty(*item, "IconName"), "brightvane");
    EXPECT_EQ(watcher.itemProperty(*item, "IconThemePath"), desktop().icon.parent_path().string());

    const std::string busy = kName + "\n서버 2개 실행 중";
    // Counted from the current value rather than zero.
    const auto before = watcher.countSignals("NewTitle");
    tray->setTip(busy);
    tray->setTip(busy);
    // Trace: busy, busy, kName gives two NewTitle signals, busy then kName again; a third would
    // mean the repeat was sent.
    tray->setTip(kName);  // after the repeat: once it is seen, the repeat was handled
    ASSERT_TRUE(watcher.waitForSignals("NewTitle", before + 2, kLimit));
    EXPECT_EQ(watcher.itemProperty(*item, "Title"), kName);
    // Grace period for a late extra signal to arrive before the final count.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(watcher.countSignals("NewTitle"), before + 2) << "the same tip twice changed it twice";
}

TEST_F(TrayTest, MenuHasItsEntriesAndTheStatusLineIsGreyedAndUpdated) {
    ShownTray shown(bus());
    ASSERT_TRUE(shown.item);
    auto& [watcher, calls, tray, item] = shown;

    // The menu is published on the bus a little after the item.
    std::optional<std::vector<FakeStatusNotifierWatcher::MenuEntry>> menu;
    // Polls every 20ms until five entries appear or kLimit passes.
    for (auto deadline = std::chrono::steady_clock::now() + kLimit;
         std::chrono::steady_clock::now() < deadline && (!menu || menu->size() < 5);
         std::this_thread::sleep_for(20ms))
        menu = watcher.menu(*item);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->size(), 5u);
    // Entry 0 is clicked as open and entry 4 as quit below; entry 2 is the status line and must
    // stay disabled.
    const struct {
        std::string type, label;
        bool enabled;
    } expected[] = {{"", "열기", true},
                    {"separator", "", true},
                    {"", "실행 중인 서버 없음", false},
                    {"separator", "", true},
                    {"", "프로그램 종료", true}};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*menu)[i].type, expected[i].type);
        EXPECT_EQ((*menu)[i].label, expected[i].label);
        EXPECT_EQ((*menu)[i].enabled, expected[i].enabled);
        EXPECT_TRUE((*menu)[i].visible);
    }

    // Only entry 2's label should change; polled because the menu is republished asynchronously.
    tray->setStatus("서버 3개 실행 중");
    bool updated = false;
    for (auto deadline = std::chrono::steady_clock::now() + kLimit;
         !updated && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
        menu = watcher.menu(*item);
        updated = menu && menu->size() == 5 && (*menu)[2].label == "서버 3개 실행 중";
    }
    ASSERT_TRUE(updated);
    EXPECT_FALSE((*menu)[2].enabled);

    // Open, quit, and the icon's own activation, each on the loop's thread.
    ASSERT_TRUE(watcher.clickMenu(*item, (*menu)[0].id));
    ASSERT_TRUE(calls.waitFor(calls.opens, 1));
    ASSERT_TRUE(watcher.clickMenu(*item, (*menu)[4].id));
    ASSERT_TRUE(calls.waitFor(calls.quits, 1));
    // Activating the icon itself counts as a second open, so opens goes from 1 to 2.
    ASSERT_TRUE(watcher.secondaryActivate(*item));
    ASSERT_TRUE(calls.waitFor(calls.opens, 2));
    // Held while reading, since the loop thread could still be recording.
    std::lock_guard lock(calls.mu);
    EXPECT_EQ(calls.opens, 2);
    EXPECT_EQ(calls.quits, 1);
    // Every recorded action ran on the thread running the loop.
    for (const auto& thread : calls.threads) EXPECT_EQ(thread, tray.loopThread());
}

TEST_F(TrayTest, BalloonReachesTheNotificationServerUntilTheIconIsRemoved) {
    // Started before the tray is made, so the server is on the bus when the balloon is sent.
    FakeNotifications notifications(bus());
    ASSERT_TRUE(notifications.running());
    ShownTray shown(bus());
    ASSERT_TRUE(shown.item);
    auto& [watcher, calls, tray, item] = shown;

    const std::string title = "서버는 계속 실행 중입니다";
    const std::string text = "창을 닫아도 서버는 꺼지지 않습니다. 알림 영역의 아이콘을 누르면 다시 열 수 있습니다.";
    tray->balloon(title, text);
    ASSERT_TRUE(notifications.waitFor(1, kLimit));
    auto received = notifications.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].appName, kName);
    EXPECT_EQ(received[0].summary, title);
    EXPECT_EQ(received[0].body, text);
    // In the desktop notification protocol, -1 asks for the server's default expiry.
    EXPECT_EQ(received[0].expireTimeout, -1);
    EXPECT_EQ(received[0].appIcon, "file://" + desktop().icon.string());

    // After removal the status turns Passive and the item stops answering property reads.
    tray->remove();
    ASSERT_TRUE(watcher.waitForSignals("NewStatus", 1, kLimit));
    for (const auto& signal : watcher.signalsHeard()) {
        if (signal.member == "NewStatus") {
            EXPECT_EQ(signal.argument, "Passive");
        }
    }
    EXPECT_EQ(watcher.itemProperty(*item, "Title"), std::nullopt) << "the item still answers";

    // Snapshot taken before the three calls made after removal; none of them may emit a signal.
    const auto titles = watcher.countSignals("NewTitle");
    tray->balloon(title, "after removal");
    tray->setTip("after removal");
    tray->setStatus("after removal");
    // Ending the loop and waiting for it, then letting the server settle, makes sure any work
    // these calls queued has run before the counts are checked.
    tray->stopLoop();
    ASSERT_EQ(tray.loopEnded().wait_for(kLimit), std::future_status::ready);
    ASSERT_TRUE(notifications.settle());
    EXPECT_EQ(notifications.received().size(), 1u);
    EXPECT_EQ(watcher.countSignals("NewTitle"), titles);
}

// With no notification server on the bus, the balloon must not block the loop: the setTip queued
// after it still has to produce a NewTitle within 2s.
TEST_F(TrayTest, BalloonWithoutANotificationServerDoesNotHoldTheLoopUp) {
    ShownTray shown(bus());
    ASSERT_TRUE(shown.item);
    auto& [watcher, calls, tray, item] = shown;
    tray->balloon("제목", "본문");
    tray->setTip("다음");
    ASSERT_TRUE(watcher.waitForSignals("NewTitle", 1, 2s));
}

TEST_F(TrayTest, StopLoopEndsTheLoopFromAnotherThreadAndBeforeItRuns) {
    FakeStatusNotifierWatcher watcher(bus(), true);
    ASSERT_TRUE(watcher.running());
    {
        TrayThread tray(kName, {});
        ASSERT_TRUE(tray);
        ASSERT_TRUE(watcher.waitForItem(kLimit));
        auto ended = tray.loopEnded();
        // The loop is still running 200ms after the item appears.
        EXPECT_EQ(ended.wait_for(200ms), std::future_status::timeout);
        tray->stopLoop();
        EXPECT_EQ(ended.wait_for(kLimit), std::future_status::ready);
    }
    // Made, run and destroyed on this thread, as the program does.
    auto tray = Tray::create(kName, {}, desktop().icon);
    ASSERT_NE(tray, nullptr);
    // stopLoop before runLoop has started must still make the later runLoop return at once, in
    // under a second.
    tray->stopLoop();
    const auto start = std::chrono::steady_clock::now();
    tray->runLoop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

}  // namespace
}  // namespace bv::test
