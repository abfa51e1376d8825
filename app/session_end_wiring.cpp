/*
 * When the desktop session ends, App gets kSessionEndLimit to shut its servers down, saves, and is
 * asked to quit; a failed save is only logged. setBusy is passed on only when a watch was started.
 */
#include "app/session_end_wiring.h"

#include <chrono>

#include "app/app.h"
#include "core/manager_log.h"
#include "platform/session_end.h"

namespace bv {

namespace {
constexpr std::chrono::seconds kSessionEndLimit{25};
}

SessionEndWiring::SessionEndWiring(App& app, ManagerLog& log) {
    watch_ = platform::SessionEndWatch::start({.endSession = [&app, &log] {
        app.ShutdownAll(kSessionEndLimit);
        if (auto saved = app.Save(); !saved) log.line("save: " + saved.error().message());
        app.requestQuit();
    }});
}

SessionEndWiring::~SessionEndWiring() = default;

void SessionEndWiring::setBusy(bool busy) {
    if (watch_) watch_->setBusy(busy);
}

}  // namespace bv
