// The program's face on the desktop: its own window (or the default
// browser), the icon in the notification area while servers run with the
// window closed, and what closing the window means.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/one_shot.h"
#include "platform/tray.h"
#include "shell/app_window.h"

namespace bv {

// What the user interface needs of the rest of the program.
struct UiHost {
    OneShot* quit = nullptr;                    // closed once everything is stopped
    std::function<int()> backgroundCount;       // servers running or busy
    std::function<void()> requestQuit;          // stop every server, then quit
    std::function<std::string()> freshAddress;  // the page's address with a new one-time code
    std::function<void()> askPageToQuit;        // the open page runs its own quit flow
    std::function<void(bool)> busyChanged;      // whether anything runs (may be empty)
    std::filesystem::path cacheFolder;          // the window's browser profile goes below it
    std::function<std::filesystem::path()> writeTrayIcon;  // a PNG file that stays while the program runs
};

// The tray's tooltip: the display name, and how many servers are busy.
std::string trayTip(int backgroundCount);
// The tray menu's status line.
std::string trayStatus(int backgroundCount);

class DesktopUI {
public:
    DesktopUI(UiHost host, bool browserSwitch);
    ~DesktopUI();

    // Takes over the calling thread until the program quits.
    void run(const std::string& address);
    // Shows the window (opened again when it was closed). False without one:
    // the page then lives in the default browser.
    bool showWindow();

private:
    void runInBrowser(const std::string& address);
    void windowEnded(AppWindow::Ending ending);
    void quitFromTray();
    void hiddenToTray();
    void refreshStatus();
    std::jthread startStatusLoop();
    std::string windowAddress(const std::string& address) const;

    UiHost host_;
    const bool browserSwitch_;
    std::unique_ptr<platform::Tray> tray_;
    std::unique_ptr<AppWindow> window_;
    std::atomic<bool> windowMode_{false};
    std::atomic<bool> balloonShown_{false};
    std::mutex statusMu_;
    int lastCount_ = -1;
};

}  // namespace bv
