/*
 * Shows a notification-area icon on Windows and turns its clicks into calls of the TrayActions
 * callbacks. Tray::create builds a WindowsTray whose start makes a hidden window wired to the
 * static procedure, loads the icon and adds it. The shell then sends its callback messages to that
 * window, and handle turns them into open calls or a popup menu. The tip, the status text and the
 * added/removed flags sit behind one mutex, so setTip, setStatus, balloon and remove may run on
 * other threads while runLoop pumps messages on the thread that created the window. stopLoop sets
 * a flag and posts a private message, so a blocked GetMessageW wakes and the loop ends.
 */
#ifdef _WIN32

#include "platform/win_util.h"  // first: Winsock before windows.h
#include <shellapi.h>

#include <atomic>
#include <mutex>

#include "platform/tray.h"

namespace bv::platform {
namespace {

// Both messages are in the WM_APP range, so they cannot clash with system messages; the shell
// sends kCallbackMessage with the mouse event in the low word of lParam.
constexpr UINT kCallbackMessage = WM_APP + 100;
constexpr UINT kStopMessage = WM_APP + 102;
// The shell identifies the icon by this id together with the window, so every NIM_MODIFY and
// NIM_DELETE must carry both.
constexpr UINT kIconId = 1;
constexpr int kProgramIconResource = 2;
// These are the ids TrackPopupMenu returns; none is 0, because 0 means the menu was dismissed
// without a choice.
enum MenuItem : UINT { kOpen = 1, kQuit = 2, kStatus = 9 };
const wchar_t* const kWindowClass = L"BrightvaneTray";

// Copies text into one of the record's fixed buffers, cut so that its last
// unit is the terminating zero.
template <std::size_t N>
void copyInto(wchar_t (&buffer)[N], const std::string& text) {
    const std::wstring wide = win::widen(text);
    // Example: with N = 128 and a 200-unit wide string, n = 127, units 0..126 are copied and
    // buffer[127] gets the zero.
    const std::size_t n = std::min(wide.size(), N - 1);
    wide.copy(buffer, n);
    buffer[n] = L'\0';
}

class WindowsTray final : public Tray {
public:
    WindowsTray(TrayActions actions) : actions_(std::move(actions)) {}
    ~WindowsTray() override {
        // The icon is deleted while the window still exists, because the shell finds the icon by
        // window and id.
        remove();
        if (window_) DestroyWindow(window_);
        if (icon_) DestroyIcon(icon_);
    }

    bool start(const std::string& tip) {
        // The window has to exist before the icon is added, since record() names it as the target
        // of the shell's callbacks.
        window_ = win::createHiddenWindow(kWindowClass, &WindowsTray::procedure, this);
        if (!window_) return false;
        taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
        // The small-icon width is used for both sides, with 16 when the metric reports 0; if
        // LoadImageW fails, icon_ stays null and record() falls back to the stock application
        // icon.
        const int size = GetSystemMetrics(SM_CXSMICON) > 0 ? GetSystemMetrics(SM_CXSMICON) : 16;
        icon_ = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIconResource),
                                              IMAGE_ICON, size, size, 0));
        return add(tip);
    }

    void setTip(const std::string& tip) override {
        std::lock_guard lock(mu_);
        // When the icon is not shown or the tip is unchanged, no shell call is made.
        if (!added_ || tip == tip_) return;
        tip_ = tip;
        NOTIFYICONDATAW data = record();
        data.uFlags |= NIF_TIP | NIF_SHOWTIP;
        copyInto(data.szTip, tip_);
        Shell_NotifyIconW(NIM_MODIFY, &data);
    }

    void setStatus(const std::string& text) override {
        std::lock_guard lock(mu_);
        // Only stored: the status is read when the menu opens, so the shell is not touched here.
        status_ = text;
    }

    void balloon(const std::string& title, const std::string& text) override {
        std::lock_guard lock(mu_);
        if (!added_) return;
        NOTIFYICONDATAW data = record();
        data.uFlags |= NIF_INFO;
        data.dwInfoFlags = NIIF_INFO | NIIF_NOSOUND;
        copyInto(data.szInfoTitle, title);
        copyInto(data.szInfo, text);
        Shell_NotifyIconW(NIM_MODIFY, &data);
    }

    void remove() override {
        std::lock_guard lock(mu_);
        // removed_ is set even when nothing was added, so a later add, from start or
        // TaskbarCreated, refuses; removal is final.
        removed_ = true;
        if (!added_) return;
        NOTIFYICONDATAW data = record();
        Shell_NotifyIconW(NIM_DELETE, &data);
        added_ = false;
    }

    void runLoop() override {
        MSG message;
        // stopped_ is checked before each wait; GetMessageW returns 0 on WM_QUIT and -1 on error,
        // and either ends the loop.
        while (!stopped_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    void stopLoop() override {
        // May be called from any thread: the posted message wakes GetMessageW, and handle answers
        // it with PostQuitMessage, so the loop ends even if the flag was read just before the
        // wait.
        stopped_ = true;
        if (window_) PostMessageW(window_, kStopMessage, 0, 0);
    }

private:
    NOTIFYICONDATAW record() const {
        // A fresh zeroed record that identifies the icon; each caller adds its own flags and texts
        // on top.
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = window_;
        data.uID = kIconId;
        data.uFlags = NIF_MESSAGE | NIF_ICON;
        data.uCallbackMessage = kCallbackMessage;
        data.hIcon = icon_ ? icon_ : LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
        return data;
    }

    bool add(const std::string& tip) {
        std::lock_guard lock(mu_);
        if (removed_) return false;
        tip_ = tip;
        NOTIFYICONDATAW data = record();
        // Deleting first means NIM_ADD starts with no icon under this window and id; the same path
        // serves the first add and each re-add after TaskbarCreated.
        Shell_NotifyIconW(NIM_DELETE, &data);
        data.uFlags |= NIF_TIP | NIF_SHOWTIP;
        copyInto(data.szTip, tip_);
        added_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
        return added_;
    }

    void showMenu() {
        HMENU menu = CreatePopupMenu();
        if (!menu) return;
        std::string status;
        {
            // The status is copied and the lock released before the modal menu, so setters on
            // other threads are not blocked while it is open.
            std::lock_guard lock(mu_);
            status = status_;
        }
        AppendMenuW(menu, MF_STRING, kOpen, win::widen("열기").c_str());
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING | MF_GRAYED, kStatus, win::widen(status).c_str());
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, kQuit, win::widen("프로그램 종료").c_str());
        POINT at{};
        GetCursorPos(&at);
        // Making the window foreground before tracking and posting WM_NULL afterwards lets the
        // menu close when the user clicks elsewhere.
        SetForegroundWindow(window_);
        // TPM_RETURNCMD returns the chosen id instead of sending WM_COMMAND; the result is 0 when
        // the menu is dismissed.
        const UINT chosen = static_cast<UINT>(
            TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_NONOTIFY | TPM_RETURNCMD, at.x, at.y, 0, window_, nullptr));
        PostMessageW(window_, WM_NULL, 0, 0);
        DestroyMenu(menu);
        // Actions run on the loop thread, after the menu is destroyed.
        if (chosen == kOpen && actions_.open) actions_.open();
        if (chosen == kQuit && actions_.quit) actions_.quit();
    }

    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == kStopMessage) {
            PostQuitMessage(0);
            return 0;
        }
        if (message == kCallbackMessage) {
            switch (LOWORD(lParam)) {
                case WM_LBUTTONUP:
                case WM_LBUTTONDBLCLK:
                    if (actions_.open) actions_.open();
                    break;
                case WM_RBUTTONUP:
                case WM_CONTEXTMENU: showMenu(); break;
                default: break;
            }
            return 0;
        }
        // The shell broadcasts this registered message when the taskbar is recreated and the icon
        // is gone, so it is added again with the last tip; 0 means registration failed and the
        // check is skipped.
        if (taskbarCreated_ != 0 && message == taskbarCreated_) {
            std::string tip;
            {
                std::lock_guard lock(mu_);
                tip = tip_;
            }
            add(tip);
        }
        return DefWindowProcW(window_, message, wParam, lParam);
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // WM_NCCREATE is the first message that carries the creation parameter; window_ is set
        // here so DefWindowProcW(window_) in handle works during the remaining creation messages,
        // and any message before it finds no pointer.
        if (message == WM_NCCREATE) {
            auto* self = static_cast<WindowsTray*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            self->window_ = window;
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
        auto* self = reinterpret_cast<WindowsTray*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        return self ? self->handle(message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
    }

    TrayActions actions_;
    HWND window_ = nullptr;
    HICON icon_ = nullptr;
    UINT taskbarCreated_ = 0;
    // Atomic because stopLoop writes it from any thread while runLoop reads it without the mutex.
    std::atomic<bool> stopped_{false};
    std::mutex mu_;  // the icon's record: added_, removed_, tip_, status_
    bool added_ = false;
    bool removed_ = false;
    std::string tip_;
    std::string status_;
};

}  // namespace

// The icon is the program's own icon resource; the PNG is for other systems.
std::unique_ptr<Tray> Tray::create(const std::string& tip, TrayActions actions, const std::filesystem::path&) {
    auto tray = std::make_unique<WindowsTray>(std::move(actions));
    // A null result means the window or the icon could not be created; the tray is then destroyed
    // and its destructor cleans up what was made.
    if (!tray->start(tip)) return nullptr;
    return tray;
}

}  // namespace bv::platform

#endif  // _WIN32
