// The Windows desktop pieces under a real window system (Wine in our CI):
// the session-end window's one call at the session's end, the tray icon's
// clicks reaching the program, and raising a window by its process. Wine
// has no ShutdownBlockReasonQuery, so the block reason itself is not read
// back here.
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/desktop.h"
#include "platform/session_end.h"
#include "platform/tray.h"

namespace bv::platform {
namespace {

using namespace std::chrono_literals;

HWND waitForWindow(const wchar_t* windowClass) {
    for (int i = 0; i < 200; ++i) {
        if (HWND found = FindWindowW(windowClass, nullptr)) return found;
        std::this_thread::sleep_for(10ms);
    }
    return nullptr;
}

TEST(SessionEndWindows, LetsTheEndGoOnAndStopsOnce) {
    std::atomic<int> ends{0};
    auto watch = SessionEndWatch::start({.endSession = [&] { ends++; }});
    ASSERT_NE(watch, nullptr);
    HWND window = waitForWindow(L"BrightvaneSessionEnd");
    ASSERT_NE(window, nullptr);

    watch->setBusy(true);
    EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);

    // A cancelled end changes nothing; the real one runs the hook once.
    SendMessageW(window, WM_ENDSESSION, FALSE, 0);
    EXPECT_EQ(ends, 0);
    SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    EXPECT_EQ(ends, 1);
    watch.reset();
    EXPECT_EQ(FindWindowW(L"BrightvaneSessionEnd", nullptr), nullptr);
}

TEST(TrayWindows, ClicksOpenAndTheLoopStops) {
    std::atomic<int> opened{0};
    std::unique_ptr<Tray> tray;
    std::promise<bool> made;
    std::thread loop([&] {
        tray = Tray::create("누리솔 서버 매니저", {.open = [&] { opened++; }, .quit = [] {}}, {});
        made.set_value(tray != nullptr);
        if (tray) tray->runLoop();
    });
    if (!made.get_future().get()) {
        loop.join();
        GTEST_SKIP() << "this desktop has no notification area";
    }
    HWND window = FindWindowW(L"BrightvaneTray", nullptr);
    ASSERT_NE(window, nullptr);
    tray->setTip("누리솔 서버 매니저\n서버 1개 실행 중");
    tray->balloon("서버는 계속 실행 중입니다", "창을 닫아도 서버는 꺼지지 않습니다.");
    SendMessageW(window, WM_APP + 100, 1, WM_LBUTTONUP);
    SendMessageW(window, WM_APP + 100, 1, WM_MOUSEMOVE);
    EXPECT_EQ(opened, 1);
    tray->remove();
    tray->stopLoop();
    loop.join();
}

LRESULT CALLBACK plainProcedure(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

TEST(DesktopWindows, RaisesAWindowOfAProcessAndKnowsTheScreen) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = plainProcedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"BrightvaneRaiseTest";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"창", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_MINIMIZE);
    EXPECT_TRUE(raiseWindowOf(GetCurrentProcessId()));
    EXPECT_FALSE(IsIconic(window));
    DestroyWindow(window);
    EXPECT_FALSE(raiseWindowOf(GetCurrentProcessId()));

    const auto screen = screenInfo();
    ASSERT_TRUE(screen.has_value());
    EXPECT_GT(screen->width, 0);
    EXPECT_GT(screen->height, 0);
    EXPECT_GE(screen->dpi, 96);
}

}  // namespace
}  // namespace bv::platform

#endif  // _WIN32
