/*
 * Holds two process-wide hooks, one run before each launch and one right after, behind a single
 * mutex. Run copies a hook under the lock and calls the copy unlocked, so a hook may call a
 * setter; an empty hook does nothing.
 */
#include "server/start_hook.h"

#include <mutex>

namespace bv {

namespace {

std::mutex mu;
std::function<void(Server&)> beforeLaunch;
std::function<void(Server&)> afterLaunch;

void run(const std::function<void(Server&)>& hook, Server& server) {
    std::function<void(Server&)> work;
    {
        std::lock_guard lock(mu);
        work = hook;
    }
    if (work) work(server);
}

}  // namespace

void setBeforeLaunch(std::function<void(Server&)> work) {
    std::lock_guard lock(mu);
    beforeLaunch = std::move(work);
}

void runBeforeLaunch(Server& server) { run(beforeLaunch, server); }

void setAfterLaunch(std::function<void(Server&)> work) {
    std::lock_guard lock(mu);
    afterLaunch = std::move(work);
}

void runAfterLaunch(Server& server) { run(afterLaunch, server); }

}  // namespace bv
