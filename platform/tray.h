// The program's icon in the desktop's notification area, with a menu to
// open the window or quit, and the desktop notification shown the first
// time the window hides. Linux: a StatusNotifier item through
// libayatana-appindicator3, notifications through
// org.freedesktop.Notifications on the session bus.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace bv::platform {

struct TrayActions {
    std::function<void()> open;  // "열기" or a click on the icon
    std::function<void()> quit;  // "프로그램 종료"
};

class Tray {
public:
    // Null when the session has no notification area to show an icon in
    // (no StatusNotifier host on the session bus, or no display). The icon is
    // a PNG file; its folder is handed to the desktop as an icon theme folder
    // and its name without ".png" as the icon's name, so the file must stay
    // there while the icon is shown. The icon, its menu and runLoop belong to
    // the calling thread: call runLoop, and destroy the tray, on it.
    static std::unique_ptr<Tray> create(const std::string& tip, TrayActions actions,
                                        const std::filesystem::path& iconPng);
    virtual ~Tray() = default;

    // Every call below is safe from any thread: the work is handed to the
    // loop's thread and done there in the order of the calls.
    // The same tip twice changes nothing the second time.
    virtual void setTip(const std::string& tip) = 0;
    // The greyed status line of the menu.
    virtual void setStatus(const std::string& text) = 0;
    // A desktop notification (sent without waiting for an answer; nothing when
    // the session has no notification service); nothing once the icon is removed.
    virtual void balloon(const std::string& title, const std::string& text) = 0;
    // Takes the icon away for good.
    virtual void remove() = 0;

    // Runs the desktop's event loop on the calling thread (the menu's actions
    // are called from it) until stopLoop(), which any thread may call, even
    // before runLoop started.
    virtual void runLoop() = 0;
    virtual void stopLoop() = 0;
};

}  // namespace bv::platform
