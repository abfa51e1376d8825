#include "server/start_hook.h"

#include <mutex>

namespace bv {

namespace {

std::mutex mu;
std::function<void(Server&)> beforeLaunch;

}  // namespace

void setBeforeLaunch(std::function<void(Server&)> work) {
    std::lock_guard lock(mu);
    beforeLaunch = std::move(work);
}

void runBeforeLaunch(Server& server) {
    std::function<void(Server&)> work;
    {
        std::lock_guard lock(mu);
        work = beforeLaunch;
    }
    if (work) work(server);
}

}  // namespace bv
