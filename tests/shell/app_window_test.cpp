// The program's window, with a stand-in browser: what it is started with,
// what closing it means, a second start, quitting, and a browser that
// cannot open a window.
#include <gtest/gtest.h>

#include <re2/re2.h>

#include <nlohmann/json.hpp>

#include "shell/app_window.h"
#include "tests/fakes/app_process.h"
#include "tests/fakes/fake_game_server.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/fake_window_browser.h"
#include "tests/fakes/recording_opener.h"
#include "tests/fakes/registry_files.h"
#include "tests/fakes/temp_dir.h"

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
    EXPECT_EQ(app.waitExit(20s), 0);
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
    const int port = test::unusedPort();
    // A server that takes a while to stop keeps the first instance quitting.
    test::writeFile(data() / "manager.json",
                    test::registryFile({test::serverRecord("g", "paper",
                                                           {{"launch", {"-jar", BV_FAKE_GAME_SERVER_JAR, "--stop-delay", "3000"}},
                                                            {"javaPath", "java"},
                                                            {"javaMajor", 17},
                                                            {"port", port},
                                                            {"minRam", 64},
                                                            {"maxRam", 512}})})
                        .dump());
    test::writeFile(data() / "servers" / "g" / "server.properties", "motd=hello\n");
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

}  // namespace
}  // namespace bv
