// The end of the desktop session (log-off, shutdown, reboot) seen early
// enough to stop game servers cleanly. Linux: logind on the system bus
// (DBUS_SYSTEM_BUS_ADDRESS names another bus, as tests do): a delay
// inhibitor lock held while `busy`, released once `endSession` returned, and
// the PrepareForShutdown(true) and SessionRemoved(own session) signals.
#pragma once

#include <functional>
#include <memory>

namespace bv::platform {

struct SessionEndHooks {
    // Runs on the watch's own thread, once; the inhibitor lock is released
    // only after it returned.
    std::function<void()> endSession;
};

class SessionEndWatch {
public:
    // Null when there is no bus or no logind to watch (nothing to protect
    // against then beyond the termination signals).
    static std::unique_ptr<SessionEndWatch> start(SessionEndHooks hooks);
    virtual ~SessionEndWatch() = default;

    // Whether anything is running that the session's end must wait for:
    // takes or releases the inhibitor lock. Safe from any thread.
    virtual void setBusy(bool busy) = 0;
};

}  // namespace bv::platform
