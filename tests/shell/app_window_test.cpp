// The program's window, with a stand-in browser: what it is started with,
// what closing it means, a second start, quitting, and a browser that
// cannot open a window.
#include <gtest/gtest.h>

#include <re2/re2.h>

#include <csignal>
#include <sstream>

#include <nlohmann/json.hpp>

#include "shell/app_window.h"
#include "tests/fakes/app_process.h"
#include "tests/fakes/fake_game_server.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/event_stream_reader.h"
#include "tests/fakes/fake_status_notifier.h"
#include "tests/fakes/fake_window_browser.h"
#include "tests/fakes/private_bus.h"
#include "tests/fakes/recording_opener.h"
#include "tests/fakes/registry_files.h"
#include "tests/fakes/screen_shot.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/xvfb.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

TEST(WindowSize, FitsTheScreenAtAnyScale) {
    struct Case {
        int screenWidth, screenHeight, dpi, width, height;
    };
    for (const Case& c : {Case{1366, 768, 96, 1284, 691}, Case{3840, 2160, 192, 2680, 1760},
                          Case{1920, 1080, 96, 1340, 880}, Case{1920, 1080, 0, 1340, 880},
                          Case{2560, 1440, 144, 2010, 1296}}) {
        const WindowSize size = windowSize(c.screenWidth, c.screenHeight, c.dpi);
        EXPECT_EQ(size.width, c.width) << c.screenWidth << "x" << c.screenHeight << "@" << c.dpi;
        EXPECT_EQ(size.height, c.height) << c.screenWidth << "x" << c.screenHeight << "@" << c.dpi;
    }
}

class AppWindowE2E : public ::testing::Test {
protected:
    fs::path data() const { return dir / "data"; }
    // One stopped fake game server "g"; `extraLaunch` goes after the jar.
    void writeOneServer(std::vector<std::string> extraLaunch = {}) const {
        nlohmann::json settings = test::fakeGameServerSettings(test::unusedPort());
        for (const auto& argument : extraLaunch) settings["launch"].push_back(argument);
        test::writeFile(data() / "manager.json", test::registryFile({test::serverRecord("g", "paper", settings)}).dump());
        test::writeFile(data() / "servers" / "g" / "server.properties", "motd=hello\n");
    }
    // A desktop as far as the program can tell (nothing draws: the browser is a stand-in).
    std::map<std::string, std::string> desktop(const test::FakeWindowBrowser& browser) const {
        return {{"DISPLAY", ":987"}, {"BV_WINDOW_BROWSER", browser.program().string()},
                {"BV_OPENER", opener.program().string()}};
    }
    static std::string appArgument(const std::string& start) {
        std::string address;
        RE2::PartialMatch(start, R"(<--app=([^>]*)>)", &address);
        return address;
    }

    test::TempDir dir;
    test::RecordingOpener opener;
};

// The window shows the page through a one-time code (never the token) with
// a profile of its own; closing it with nothing running ends the program.
TEST_F(AppWindowE2E, OpensItsWindowAndEndsWhenItIsClosedWithNothingRunning) {
    test::FakeWindowBrowser browser;
    test::AppProcess app(data(), {}, true, desktop(browser));
    const auto starts = browser.waitStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_TRUE(RE2::FullMatch(appArgument(starts[0]),
                               "http://127\\.0\\.0\\.1:" + std::to_string(app.port()) + "/\\?c=[0-9a-f]{32}&w=1"))
        << starts[0];
    EXPECT_NE(starts[0].find("<--user-data-dir=" + (data() / "cache" / "window").string() + ">"), std::string::npos);
    EXPECT_EQ(starts[0].find(app.token()), std::string::npos);
    EXPECT_TRUE(app.waitOutput("알림 영역이 없어 창을 닫으면 프로그램이 끝납니다.", 5s)) << app.output();

    browser.closeWindow();
    EXPECT_EQ(app.waitExit(20s), 0) << app.output() << test::readFile(data() / "manager.log");
    EXPECT_TRUE(opener.calls().empty());
}

// A second start while the window is open brings that window forward: no
// second window, no browser tab, and the second process ends.
TEST_F(AppWindowE2E, ASecondStartShowsTheOpenWindow) {
    test::FakeWindowBrowser browser;
    test::AppProcess first(data(), {}, true, desktop(browser));
    ASSERT_EQ(browser.waitStarts(1).size(), 1u);
    test::AppProcess second(data(), {}, false, desktop(browser));
    EXPECT_EQ(second.waitExit(15s), 0);
    EXPECT_EQ(browser.starts().size(), 1u);
    EXPECT_TRUE(browser.windowOpen());
    EXPECT_TRUE(opener.calls().empty());
}

// Quitting from the page closes the window with the program.
TEST_F(AppWindowE2E, QuittingClosesTheWindow) {
    test::FakeWindowBrowser browser;
    test::AppProcess app(data(), {}, true, desktop(browser));
    ASSERT_EQ(browser.waitStarts(1).size(), 1u);
    ASSERT_TRUE(browser.windowOpen());
    ASSERT_EQ(app.post("/api/quit")->status, 200);
    EXPECT_EQ(app.waitExit(20s), 0);
    EXPECT_FALSE(browser.windowOpen());
}

// A browser that cannot show a window, or the -browser switch: the page
// opens in the default browser and the program keeps running.
TEST_F(AppWindowE2E, WithoutAWindowThePageOpensInTheDefaultBrowser) {
    for (const bool browserSwitch : {false, true}) {
        SCOPED_TRACE(browserSwitch);
        test::RecordingOpener defaultBrowser;
        test::FakeWindowBrowser browser(/*failing=*/!browserSwitch);
        auto env = desktop(browser);
        env["BV_OPENER"] = defaultBrowser.program().string();
        test::AppProcess app(dir / (browserSwitch ? "switch" : "failing"),
                             browserSwitch ? std::vector<std::string>{"-browser"} : std::vector<std::string>{}, true,
                             env);
        const auto opened = defaultBrowser.waitCalls(1, 10s);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_TRUE(RE2::FullMatch(opened[0], "<http://127\\.0\\.0\\.1:" + std::to_string(app.port()) +
                                                  "/\\?c=[0-9a-f]{32}>"))
            << opened[0];
        EXPECT_EQ(browser.starts().size(), browserSwitch ? 0u : 1u);
        EXPECT_EQ(app.get("/api/state")->status, 200);
    }
}

// While the program quits, a second start waits for it to end, then runs.
TEST_F(AppWindowE2E, ASecondStartDuringTheQuitStartsOnceTheFolderIsFree) {
    if (const std::string why = test::fakeGameServerMissing(); !why.empty()) GTEST_SKIP() << why;
    // A server that takes a while to stop keeps the first instance quitting.
    writeOneServer({"--stop-delay", "3000"});
    std::optional<test::AppProcess> first(std::in_place, data());
    ASSERT_EQ(first->post("/api/servers/g/action/start", "")->status, 200);
    ASSERT_TRUE(first->waitStatus("g", "running")) << first->get("/api/servers/g")->body;
    ASSERT_EQ(first->post("/api/quit")->status, 200);
    test::AppProcess second(data(), {}, false);
    EXPECT_TRUE(second.waitOutput("이미 실행 중인 프로그램이 끝나기를 기다리는 중입니다", 10s)) << second.output();
    EXPECT_EQ(first->waitExit(30s), 0);
    first.reset();
    ASSERT_TRUE(second.waitOutput("http://127.0.0.1:", 30s)) << second.output();
    EXPECT_TRUE(second.waitOutput("/?c=", 5s));
    EXPECT_FALSE(second.waitExit(1s).has_value()) << second.output();
}

// With a notification area: closing the window while a server runs hides
// the program there (announced once); the menu opens the window again and
// asks the page to quit; with nothing running a close ends the program.
TEST_F(AppWindowE2E, TheTrayKeepsTheProgramWhileServersRun) {
    if (const std::string why = test::fakeGameServerMissing(); !why.empty()) GTEST_SKIP() << why;
    if (!test::haveXvfb() || !test::haveDbusDaemon()) GTEST_SKIP() << "needs Xvfb and dbus-daemon";
    test::Xvfb x;
    test::PrivateBus bus;
    test::FakeStatusNotifierWatcher watcher(bus.address(), true);
    test::FakeNotifications notifications(bus.address());
    test::FakeWindowBrowser browser;
    writeOneServer();
    auto env = desktop(browser);
    env["DISPLAY"] = x.display();
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    test::AppProcess app(data(), {}, true, env);
    const auto item = watcher.waitForItem(10s);
    ASSERT_TRUE(item) << app.output();
    ASSERT_EQ(browser.waitStarts(1).size(), 1u);
    const auto entries = [&] {
        std::vector<std::string> labels;
        for (const auto& entry : watcher.menu(*item).value_or(std::vector<test::FakeStatusNotifierWatcher::MenuEntry>{}))
            labels.push_back(entry.label);
        return labels;
    };
    const auto waitForStatus = [&](const std::string& status) {
        for (int i = 0; i < 100; ++i) {
            const auto labels = entries();
            if (labels.size() > 2 && labels[2] == status) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    };
    EXPECT_TRUE(waitForStatus("실행 중인 서버 없음"));

    ASSERT_EQ(app.post("/api/servers/g/action/start", "")->status, 200);
    ASSERT_TRUE(app.waitStatus("g", "running"));
    EXPECT_TRUE(waitForStatus("서버 1개 실행 중"));
    EXPECT_EQ(watcher.itemProperty(*item, "Title"), "누리솔 서버 매니저\n서버 1개 실행 중");

    // Closed twice: hidden both times, the notice only once.
    for (int close = 1; close <= 2; ++close) {
        browser.closeWindow();
        EXPECT_FALSE(app.waitExit(2s).has_value()) << app.output();
        EXPECT_TRUE(app.waitStatus("g", "running"));
        if (close == 1) {
            ASSERT_TRUE(notifications.waitFor(1, 5s));
            const auto notice = notifications.received()[0];
            EXPECT_EQ(notice.summary, "서버는 계속 실행 중입니다");
            EXPECT_EQ(notice.body, "창을 닫아도 서버는 꺼지지 않습니다. 알림 영역의 아이콘을 누르면 다시 열 수 있습니다.");
        }
        // "열기" shows the window again, on a new one-time code.
        const auto menu = watcher.menu(*item);
        ASSERT_TRUE(menu && menu->size() == 5u);
        ASSERT_TRUE(watcher.clickMenu(*item, (*menu)[0].id));
        const auto starts = browser.waitStarts(static_cast<size_t>(close) + 1);
        ASSERT_EQ(starts.size(), static_cast<size_t>(close) + 1);
        EXPECT_NE(appArgument(starts.back()), appArgument(starts.front()));
        EXPECT_TRUE(appArgument(starts.back()).ends_with("&w=1")) << starts.back();
    }
    EXPECT_FALSE(notifications.waitFor(2, 1s));

    // "프로그램 종료" with the window open asks the open page to run its quit flow.
    test::EventStreamReader events(app.port(), "/api/events?t=" + app.token());
    const auto menu = watcher.menu(*item);
    ASSERT_TRUE(menu && menu->size() == 5u);
    EXPECT_EQ((*menu)[4].label, "프로그램 종료");
    EXPECT_FALSE((*menu)[2].enabled);
    ASSERT_TRUE(watcher.clickMenu(*item, (*menu)[4].id));
    EXPECT_TRUE(events.waitFor("event: closeRequested", 5s)) << events.text();
    // With the window closed it opens the window on the quit flow.
    browser.closeWindow();
    EXPECT_FALSE(app.waitExit(2s).has_value());
    ASSERT_TRUE(watcher.clickMenu(*item, (*menu)[4].id));
    const auto starts = browser.waitStarts(4);
    ASSERT_EQ(starts.size(), 4u);
    EXPECT_TRUE(appArgument(starts.back()).ends_with("&w=1&q=1")) << starts.back();

    // Nothing running any more: closing the window ends the program.
    ASSERT_EQ(app.post("/api/servers/g/action/stop", "")->status, 200);
    ASSERT_TRUE(app.waitStatus("g", "stopped"));
    browser.closeWindow();
    EXPECT_EQ(app.waitExit(20s), 0);
}

// The children of a process, from /proc.
std::vector<std::int64_t> childrenOf(std::int64_t parent) {
    std::vector<std::int64_t> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = test::readFile(entry.path() / "stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        std::int64_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent) out.push_back(std::stoll(name));
    }
    return out;
}

// The real thing: Chromium shows the page in the program's window. Closing
// it while a server runs leaves both running; with nothing running a close
// ends the program.
TEST_F(AppWindowE2E, ChromiumShowsThePageInTheProgramsWindow) {
    constexpr const char* kChromium = "/usr/bin/chromium";
    if (const std::string why = test::fakeGameServerMissing(); !why.empty()) GTEST_SKIP() << why;
    if (!test::haveXvfb() || !test::haveDbusDaemon() || !fs::exists(kChromium))
        GTEST_SKIP() << "needs Xvfb, dbus-daemon and Chromium";
    test::Xvfb x("1366x768x24");
    test::PrivateBus bus;
    test::FakeStatusNotifierWatcher watcher(bus.address(), true);
    writeOneServer();
    // Chromium refuses to start as root (as tests may run) without its sandbox switched off.
    const fs::path chromium = dir / "chromium";
    test::writeFile(chromium, std::string("#!/bin/sh\nexec ") + kChromium +
                                  " --no-sandbox --test-type --disable-gpu --disable-dev-shm-usage \"$@\"\n");
    fs::permissions(chromium, fs::perms(0755));
    test::AppProcess app(data(), {}, true,
                         {{"DISPLAY", x.display()},
                          {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                          {"BV_WINDOW_BROWSER", chromium.string()},
                          {"BV_OPENER", opener.program().string()}});
    const auto item = watcher.waitForItem(10s);
    ASSERT_TRUE(item) << app.output();

    // The page has its token and its state once the side bar (dark) shows
    // the server selected (a lighter band that only the loaded list draws).
    const auto drawn = [&](std::optional<test::ScreenShot>& shot) {
        for (int i = 0; i < 120; ++i) {
            shot = test::takeScreenShot(x.display());
            if (shot && shot->share(0x191d27) > 0.05 && shot->share(0x2c3446) > 0.005) return true;
            std::this_thread::sleep_for(250ms);
        }
        if (shot) (void)shot->savePng(fs::path(BV_SHOTS_DIR) / "program_window_not_drawn.png");
        return false;
    };
    std::optional<test::ScreenShot> shot;
    ASSERT_TRUE(drawn(shot)) << app.output();
    std::this_thread::sleep_for(500ms);  // the rest of the frame
    ASSERT_TRUE(shot);
    EXPECT_TRUE(shot->savePng(fs::path(BV_SHOTS_DIR) / "program_window.png"));
    auto windows = childrenOf(app.pid());
    ASSERT_EQ(windows.size(), 1u);

    ASSERT_EQ(app.post("/api/servers/g/action/start", "")->status, 200);
    ASSERT_TRUE(app.waitStatus("g", "running"));
    ::kill(static_cast<pid_t>(windows[0]), SIGTERM);  // the window's close
    EXPECT_FALSE(app.waitExit(5s).has_value()) << app.output();
    EXPECT_TRUE(app.waitStatus("g", "running"));
    EXPECT_TRUE(childrenOf(app.pid()).size() == 1u);  // the game server alone

    // Shown again from the tray, then closed with nothing running.
    const auto menu = watcher.menu(*item);
    ASSERT_TRUE(menu && !menu->empty());
    ASSERT_TRUE(watcher.clickMenu(*item, (*menu)[0].id));
    ASSERT_TRUE(drawn(shot)) << app.output();
    ASSERT_EQ(app.post("/api/servers/g/action/stop", "")->status, 200);
    ASSERT_TRUE(app.waitStatus("g", "stopped"));
    windows = childrenOf(app.pid());
    ASSERT_EQ(windows.size(), 1u);
    ::kill(static_cast<pid_t>(windows[0]), SIGTERM);
    EXPECT_EQ(app.waitExit(30s), 0);
    EXPECT_TRUE(opener.calls().empty());
}

}  // namespace
}  // namespace bv
