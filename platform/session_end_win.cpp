#ifdef _WIN32

#include "platform/win_util.h"  // first: Winsock before windows.h

#include <atomic>
#include <future>
#include <thread>

#include "platform/session_end.h"

namespace bv::platform {
namespace {

constexpr UINT kBusyMessage = WM_APP + 110;
constexpr UINT kStopMessage = WM_APP + 111;
const wchar_t* const kWindowClass = L"BrightvaneSessionEnd";
const char* const kBlockReason = "마인크래프트 서버를 저장하고 끄는 중입니다";

// A hidden top-level window of its own thread: Windows asks every top-level
// window before the session ends, and lets one that registered a block
// reason hold the end off while it stops the servers in WM_ENDSESSION.
class WindowsSessionEnd final : public SessionEndWatch {
public:
    explicit WindowsSessionEnd(SessionEndHooks hooks) : hooks_(std::move(hooks)) {}
    ~WindowsSessionEnd() override {
        if (window_) PostMessageW(window_, kStopMessage, 0, 0);
        if (thread_.joinable()) thread_.join();
    }

    bool start() {
        std::promise<HWND> made;
        auto ready = made.get_future();
        thread_ = std::thread([this, &made] { run(made); });
        window_ = ready.get();
        return window_ != nullptr;
    }

    void setBusy(bool busy) override {
        busy_ = busy;
        if (window_) PostMessageW(window_, kBusyMessage, busy ? 1 : 0, 0);
    }

private:
    void run(std::promise<HWND>& made) {
        HWND window = win::createHiddenWindow(kWindowClass, &WindowsSessionEnd::procedure, this);
        made.set_value(window);
        if (!window) return;
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
        DestroyWindow(window);
    }

    // The reason may only be set by the window's own thread.
    void block(HWND window, bool on) {
        if (on == blocking_) return;
        blocking_ = on;
        if (on) ShutdownBlockReasonCreate(window, win::widen(kBlockReason).c_str());
        else ShutdownBlockReasonDestroy(window);
    }

    LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
            case kBusyMessage: block(window, wParam != 0); return 0;
            case kStopMessage: PostQuitMessage(0); return 0;
            case WM_QUERYENDSESSION:
                block(window, busy_);
                return TRUE;  // logging off may go on; the servers stop in WM_ENDSESSION
            case WM_ENDSESSION:
                if (wParam && !ended_.exchange(true) && hooks_.endSession) hooks_.endSession();
                if (wParam) block(window, false);
                return 0;
            default: return DefWindowProcW(window, message, wParam, lParam);
        }
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE)
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
        auto* self = reinterpret_cast<WindowsSessionEnd*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        return self ? self->handle(window, message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
    }

    SessionEndHooks hooks_;
    std::thread thread_;
    HWND window_ = nullptr;
    std::atomic<bool> busy_{false};
    std::atomic<bool> ended_{false};
    bool blocking_ = false;  // the window thread's own
};

}  // namespace

std::unique_ptr<SessionEndWatch> SessionEndWatch::start(SessionEndHooks hooks) {
    auto watch = std::make_unique<WindowsSessionEnd>(std::move(hooks));
    if (!watch->start()) return nullptr;
    return watch;
}

}  // namespace bv::platform

#endif  // _WIN32
