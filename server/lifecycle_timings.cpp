// The lifecycle's waits, each overridable through the environment.
#include <cstdlib>

#include "server/env_millis.h"
#include "server/server.h"

namespace bv {

// Unset or empty variables give the fallback; otherwise the whole value must be a non-negative
// decimal, so "1500" gives 1500 ms while "1.5s" or "-1" fall back.
std::chrono::milliseconds envMillis(const char* name, std::chrono::milliseconds fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    const long long ms = std::strtoll(v, &end, 10);
    return (end && *end == '\0' && ms >= 0) ? std::chrono::milliseconds(ms) : fallback;
}

LifecycleTimings& lifecycleTimings() {
    // Built once on the first call, so the environment is read only then; the returned reference
    // is mutable, so a change made through it is seen by every later caller.
    static LifecycleTimings timings = [] {
        LifecycleTimings t;
        t.stopWatchdog = envMillis("BV_STOP_WATCHDOG_MS", t.stopWatchdog);
        t.restartDelay = envMillis("BV_RESTART_DELAY_MS", t.restartDelay);
        t.autoRestartDelay = envMillis("BV_AUTO_RESTART_DELAY_MS", t.autoRestartDelay);
        t.crashWindow = envMillis("BV_CRASH_WINDOW_MS", t.crashWindow);
        t.inputWrite = envMillis("BV_INPUT_WRITE_MS", t.inputWrite);
        t.installerRun = envMillis("BV_INSTALLER_TIMEOUT_MS", t.installerRun);
        return t;
    }();
    return timings;
}

}  // namespace bv
