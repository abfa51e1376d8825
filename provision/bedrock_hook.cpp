/*
 * Keeps the Bedrock install and update-check functions handed in at start-up in one process-wide
 * slot guarded by a mutex. Each call copies the slot under the lock and runs the copy unlocked, so
 * a long install does not block setBedrockSupport and a replacement does not disturb a call
 * already running.
 */
#include "provision/bedrock_hook.h"

#include <mutex>

namespace bv {

namespace {

std::mutex& hookMutex() {
    static std::mutex mu;
    return mu;
}

BedrockSupport& hook() {
    static BedrockSupport support;
    return support;
}

BedrockSupport current() {
    std::lock_guard lock(hookMutex());
    return hook();
}

Error missing() { return Error("베드락 서버 기능을 쓸 수 없습니다. 프로그램을 다시 시작해 주세요"); }

}  // namespace

void setBedrockSupport(BedrockSupport support) {
    std::lock_guard lock(hookMutex());
    hook() = std::move(support);
}

Status installBedrockServer(Server& server) {
    const BedrockSupport support = current();
    if (!support.install) return fail(missing());
    return support.install(server);
}

Result<BedrockUpdateCheck> checkBedrockUpdate(Server& server) {
    const BedrockSupport support = current();
    if (!support.updateCheck) return fail(missing());
    return support.updateCheck(server);
}

}  // namespace bv
