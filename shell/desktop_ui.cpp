/*
 * Runs the program's desktop face on the calling thread. run prints the address, then shows the
 * page either in the default browser or in an AppWindow with an optional tray icon, and in every
 * case blocks until host_.quit closes. A status thread from startStatusLoop polls
 * host_.backgroundCount every few seconds and pushes each change to the tray and to busyChanged.
 * windowMode_ records whether the window is in use: showWindow, quitFromTray and windowEnded
 * branch on it, and windowEnded clears it when the window never started, so later requests go to
 * the browser.
 */
#include "shell/desktop_ui.h"

#include <condition_variable>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "core/paths.h"
#include "core/product.h"
#include "core/stop_wait.h"
#include "platform/platform.h"
#include "shell/instance.h"
#include "shell/shell_open.h"

namespace bv {

namespace {

// Poll period of the status loop, so a change in the server count reaches the tray at most about
// this late.
constexpr auto kStatusInterval = std::chrono::seconds(3);

// The flush sends the line out at once, even when stdout is a pipe that would otherwise hold it in
// a buffer.
void printAddress(const std::string& address) {
    std::printf("%s\n", address.c_str());
    std::fflush(stdout);
}

}  // namespace

// A count of zero or less gives the bare product name; a count of 2 gives the name, a newline, and
// a line naming two running servers.
std::string trayTip(int backgroundCount) {
    if (backgroundCount <= 0) return kProductName;
    return fmt::format("{}\n서버 {}개 실행 중", kProductName, backgroundCount);
}

std::string trayStatus(int backgroundCount) {
    if (backgroundCount <= 0) return "실행 중인 서버 없음";
    return fmt::format("서버 {}개 실행 중", backgroundCount);
}

DesktopUI::DesktopUI(UiHost host, bool browserSwitch) : host_(std::move(host)), browserSwitch_(browserSwitch) {}

DesktopUI::~DesktopUI() = default;

// Appends with & rather than ?, so the address must already carry a query, as the ?c= form from
// pageAddress does.
std::string DesktopUI::windowAddress(const std::string& address) const { return address + "&w=1"; }

void DesktopUI::runInBrowser(const std::string& address) {
    (void)shellOpen(address);  // without a desktop (or an opener of the settings) only the printed address
    // The jthread's destructor requests stop and joins when this function returns, which happens
    // only after quit has closed.
    std::jthread status = startStatusLoop();
    host_.quit->wait();
}

// The tooltip, the menu's status line and the session's lock follow the
// number of busy servers.
std::jthread DesktopUI::startStatusLoop() {
    // refreshStatus runs once before the first wait, so the tray and the busy flag are set at
    // start; the loop ends when waitUnlessStopped returns false.
    return std::jthread([this](std::stop_token stop) {
        do refreshStatus();
        while (waitUnlessStopped(stop, kStatusInterval));
    });
}

void DesktopUI::run(const std::string& address) {
    printAddress(address);
    // windowBrowser is looked up only when the browser switch is off; an empty path means no
    // browser fit for a window was found.
    const std::filesystem::path browser = browserSwitch_ ? std::filesystem::path() : windowBrowser();
    // Without a desktop session neither a window nor a tray can appear, so the browser path is
    // taken, which may end up only with the printed address.
    if (browserSwitch_ || !platform::hasDesktopSession()) return runInBrowser(address);
    if (browser.empty()) {
        messageBox("프로그램 창으로 쓸 브라우저(Chromium, Chrome, Edge, Brave)를 찾지 못해 기본 브라우저로 엽니다.");
        return runInBrowser(address);
    }
    // The tray is made before the window, so windowEnded can already tell whether a tray exists
    // when it decides between hiding and quitting.
    tray_ = platform::Tray::create(kProductName, {.open = [this] { showWindow(); }, .quit = [this] { quitFromTray(); }},
                                   host_.writeTrayIcon());
    // Without a tray, closing the window reaches windowEnded with tray_ null, which always
    // requests quit.
    if (!tray_) printAddress("알림 영역이 없어 창을 닫으면 프로그램이 끝납니다.");
    window_ = std::make_unique<AppWindow>(browser, host_.cacheFolder / "window",
                                          [this](AppWindow::Ending ending) { windowEnded(ending); });
    // On failure both objects are dropped before the fallback, so windowMode_ stays false and no
    // tray callback can reach a missing window.
    if (auto opened = window_->open(windowAddress(address)); !opened) {
        messageBox(opened.error().message() + "\n기본 브라우저로 엽니다.");
        window_.reset();
        tray_.reset();
        return runInBrowser(address);
    }
    // Set only once the window has opened; showWindow and quitFromTray dereference window_
    // whenever this is true.
    windowMode_ = true;

    std::jthread status = startStatusLoop();
    // The closer waits for quit, then closes the window and removes the tray; stopLoop is what
    // makes runLoop below return on this thread.
    std::jthread closer([this] {
        host_.quit->wait();
        window_->close();
        if (tray_) {
            tray_->remove();
            tray_->stopLoop();
        }
    });
    if (tray_) tray_->runLoop();
    // Without a tray this is where the thread waits; with one it returns at once. Both jthreads
    // are joined when run returns, while window_ and tray_ still exist.
    host_.quit->wait();
}

// The host is asked before the lock is taken, so a slow count does not hold statusMu_. lastCount_
// starts at -1, so the first call publishes even a count of zero.
void DesktopUI::refreshStatus() {
    const int count = host_.backgroundCount();
    std::lock_guard lock(statusMu_);
    if (count == lastCount_) return;
    lastCount_ = count;
    if (tray_) {
        tray_->setTip(trayTip(count));
        tray_->setStatus(trayStatus(count));
    }
    // busyChanged may be empty, so it is tested before the call.
    if (host_.busyChanged) host_.busyChanged(count > 0);
}

bool DesktopUI::showWindow() {
    // Refuses once quit has closed, so no window is reopened during shutdown.
    if (!windowMode_ || host_.quit->closed()) return false;
    if (auto opened = window_->open(windowAddress(host_.freshAddress())); !opened) {
        messageBox(opened.error().message());
        return false;
    }
    return true;
}

void DesktopUI::quitFromTray() {
    // The page lives in a browser since the window failed: only it can ask.
    if (!windowMode_) return host_.askPageToQuit();
    // An open window already has a page that can run its quit flow. A closed one is reopened with
    // &q=1 on a fresh address, and quit is requested directly only if that open fails.
    if (window_->isOpen()) {
        (void)window_->open("");  // to the front
        host_.askPageToQuit();
    } else if (auto opened = window_->open(windowAddress(host_.freshAddress()) + "&q=1"); !opened) {
        // No page to ask: quit as its quit button would.
        host_.requestQuit();
    }
}

void DesktopUI::hiddenToTray() {
    // exchange makes the balloon appear at most once per run, however many times the window is
    // closed.
    if (balloonShown_.exchange(true)) return;
    tray_->balloon("서버는 계속 실행 중입니다",
                   "창을 닫아도 서버는 꺼지지 않습니다. 알림 영역의 아이콘을 누르면 다시 열 수 있습니다.");
}

void DesktopUI::windowEnded(AppWindow::Ending ending) {
    // Once quit has closed, the closer thread shuts the window on purpose, so that ending is
    // ignored.
    if (host_.quit->closed()) return;
    if (ending == AppWindow::Ending::failedToStart) {
        // Nothing was ever shown: from now on the page lives in the browser.
        windowMode_ = false;
        messageBox("프로그램 창을 열지 못해 기본 브라우저로 엽니다.");
        (void)shellOpen(host_.freshAddress());
        return;
    }
    // With a tray and servers still busy, closing the window only hides the program; otherwise it
    // quits.
    if (tray_ && host_.backgroundCount() > 0) return hiddenToTray();
    host_.requestQuit();
}

}  // namespace bv
