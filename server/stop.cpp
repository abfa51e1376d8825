// Stopping a server: "stop" on its console with a watchdog that kills it
// when it does not end in time, a restart, a forced kill, and the stop at
// the program's end.
#include <thread>

#include <fmt/format.h>

#include "server/server.h"

namespace bv {

Status Server::Stop() {
    std::shared_ptr<OneShot> exited;
    {
        std::lock_guard lock(mu_);
        if (status_ == status::kStopping) return {};
        if (status_ != status::kRunning && status_ != status::kStarting) return fail("서버가 실행 중이 아닙니다");
        stopReq_ = true;
        status_ = status::kStopping;
        exited = cmd_ ? exited_ : nullptr;
        // Not launched yet: a runtime download in progress ends now, and the
        // start gives up before launching.
        if (!exited) startCancel_.request_stop();
    }
    publish();
    sys("서버를 안전하게 종료하는 중… (월드 저장)");
    if (exited) sendStop(exited);
    return {};
}

void Server::sendStop(std::shared_ptr<OneShot> exited) {
    const auto wait = lifecycleTimings().stopWatchdog;
    std::thread([self = shared_from_this(), exited, wait] {
        if (exited->waitFor(wait)) return;
        self->sys("2분 안에 종료되지 않아 강제 종료합니다");
        (void)self->Kill();
    }).detach();
    (void)writeInput("stop\n");
}

Status Server::Restart() {
    const std::string s = status();
    if (s != status::kRunning && s != status::kStarting) return Start();
    {
        std::lock_guard lock(mu_);
        restartReq_ = true;
    }
    return Stop();
}

Status Server::Kill() {
    std::shared_ptr<platform::ChildProcess> process;
    std::optional<ProcessStamp> orphan;
    {
        std::lock_guard lock(mu_);
        process = cmd_;
        orphan = orphan_;
        if (process) stopReq_ = true;
    }
    if (!process) {
        if (!orphan) return fail("실행 중인 프로세스가 없습니다");
        return killOrphan(*orphan);
    }
    sys("서버 프로세스를 강제 종료합니다 (저장되지 않은 내용은 사라질 수 있습니다)");
    // Through the handle: once reaped, the id may belong to another program.
    auto killed = process->terminate();
    if (!killed && killed.error().kind != platform::OsErrorKind::notFound)
        return fail(fmt::format("서버 프로세스를 종료하지 못했습니다: {}", killed.error().what));
    return {};
}

void Server::stopAndWait(std::chrono::milliseconds timeout) {
    if (!isActive()) return;
    // Also a start still preparing its runtime: it gives up instead of
    // launching behind the quitting program.
    (void)Stop();
    if (waitInactive(timeout)) return;
    (void)Kill();
    waitInactive(lifecycleTimings().killGrace);
}

bool Server::waitInactive(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (isActive()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace bv
