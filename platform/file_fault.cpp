/*
 * Keeps one process-wide fault hook behind a mutex; an empty hook clears it, and with none set
 * every call gets 0.
 */
#include "platform/file_fault.h"

#include <memory>
#include <mutex>

namespace bv::platform {

namespace {

std::mutex hookMu;
std::shared_ptr<const FileFaultHook> hookSlot;

}  // namespace

void setFileFaultHook(FileFaultHook hook) {
    std::lock_guard lock(hookMu);
    hookSlot = hook ? std::make_shared<const FileFaultHook>(std::move(hook)) : nullptr;
}

int injectedFileFault(FileCall call, const std::filesystem::path& path) {
    // Copied under the lock and called outside it, so a hook stays alive while it runs even if
    // replaced.
    std::shared_ptr<const FileFaultHook> hook;
    {
        std::lock_guard lock(hookMu);
        hook = hookSlot;
    }
    return hook ? (*hook)(call, path) : 0;
}

}  // namespace bv::platform
