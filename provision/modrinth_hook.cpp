/*
 * Keeps the one Modrinth installer that start-up sets and installFromModrinth calls, both through
 * function-local statics guarded by one mutex.
 */
#include "provision/modrinth_hook.h"

#include <mutex>

namespace bv {

namespace {

std::mutex& hookMutex() {
    static std::mutex mu;
    return mu;
}

ModrinthInstaller& hook() {
    static ModrinthInstaller installer;
    return installer;
}

}  // namespace

void setModrinthInstaller(ModrinthInstaller installer) {
    std::lock_guard lock(hookMutex());
    hook() = std::move(installer);
}

Status installFromModrinth(Server& server, std::string_view kind, std::string_view projectId) {
    ModrinthInstaller installer;
    {
        std::lock_guard lock(hookMutex());
        // Copied under the lock and called outside it, so a long installation does not hold the
        // mutex.
        installer = hook();
    }
    if (!installer) return fail("Modrinth 설치를 쓸 수 없습니다. 프로그램을 다시 시작해 주세요");
    return installer(server, kind, projectId);
}

}  // namespace bv
