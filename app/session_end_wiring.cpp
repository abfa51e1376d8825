#include "app/session_end_wiring.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "app/app.h"
#include "core/manager_log.h"
#include "platform/session_end.h"

namespace bv {

namespace {
constexpr std::chrono::seconds kSessionEndLimit{25};
}

SessionEndWiring::SessionEndWiring(App& app, ManagerLog& log) : app_(app) {
    watch_ = platform::SessionEndWatch::start({.endSession = [&app, &log] {
        app.ShutdownAll(kSessionEndLimit);
        if (auto saved = app.Save(); !saved) log.line("save: " + saved.error().message());
        app.requestQuit();
    }});
    if (!watch_) return;
    // TEMPORARY: to be folded into the window's 3-second status loop, which
    // then calls refresh() itself.
    refreshLoop_ = std::jthread([this](std::stop_token stop) {
        std::mutex mu;
        std::condition_variable_any tick;
        std::unique_lock lock(mu);
        while (!stop.stop_requested()) {
            refresh();
            tick.wait_for(lock, stop, std::chrono::seconds(3), [] { return false; });
        }
    });
}

SessionEndWiring::~SessionEndWiring() = default;

void SessionEndWiring::refresh() {
    if (watch_) watch_->setBusy(app_.backgroundCount() > 0);
}

}  // namespace bv
