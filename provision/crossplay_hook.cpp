/*
 * Keeps the crossplay hooks in one process-wide slot behind a mutex, and setting them replaces
 * both functions at once. Callers copy the hooks under the lock and run them after it is released,
 * so a hook that calls setCrossplayHooks does not deadlock on the non-recursive mutex.
 */
#include "provision/crossplay_hook.h"

#include <mutex>

namespace bv {

namespace {

std::mutex& hookMutex() {
    static std::mutex mu;
    return mu;
}

CrossplayHooks& slot() {
    static CrossplayHooks hooks;
    return hooks;
}

CrossplayHooks current() {
    std::lock_guard lock(hookMutex());
    return slot();
}

}  // namespace

void setCrossplayHooks(CrossplayHooks hooks) {
    std::lock_guard lock(hookMutex());
    slot() = std::move(hooks);
}

Status enableCrossplayOn(Server& server) {
    const CrossplayHooks hooks = current();
    if (!hooks.enable) return fail("베드락 동시 접속 기능을 쓸 수 없습니다. 프로그램을 다시 시작해 주세요");
    return hooks.enable(server);
}

void refreshCrossplayOf(Server& server) {
    if (const CrossplayHooks hooks = current(); hooks.refresh) hooks.refresh(server);
}

}  // namespace bv
