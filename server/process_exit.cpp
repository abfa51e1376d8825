// When a server's process ends: the reader and waiter threads, the state
// after a stop or a crash, a requested restart, and the automatic restart
// after a crash, which gives up after more than three in the crash window.
#include <thread>

#include <fmt/format.h>

#include "server/leftover_process.h"
#include "server/server.h"

namespace bv {

using namespace std::chrono_literals;

namespace {

std::string crashMessage(bool wasRunning, int exitCode) {
    if (wasRunning) return fmt::format("서버가 예기치 않게 종료되었습니다 (종료 코드 {})", exitCode);
    return fmt::format("서버가 시작 도중 종료되었습니다 (종료 코드 {}). 콘솔의 마지막 메시지를 확인하세요", exitCode);
}

}  // namespace

// What the exit found, taken in the same step that marks the server ended.
struct Server::ExitFacts {
    bool stopRequested = false;
    bool restartRequested = false;
    bool wasRunning = false;
    bool autoRestart = false;
};

void Server::startReaderAndWaiter(std::shared_ptr<platform::ChildProcess> child, std::shared_ptr<OneShot> exited) {
    auto self = shared_from_this();
    auto drained = std::make_shared<OneShot>();
    std::thread([self, child, drained] {
        self->readOutput(child->output());
        drained->close();
    }).detach();
    std::thread([self, child, exited, drained] {
        auto code = child->wait();
        // Let the last lines (a diagnosis, the ready line) be parsed before
        // the exit is judged; a grandchild holding the pipe open must not
        // hold the exit up for long.
        drained->waitFor(2s);
        self->onExit(code ? *code : -1);
        exited->close();
    }).detach();
}

Server::ExitFacts Server::recordExit(int exitCode) {
    std::lock_guard lock(mu_);
    const ExitFacts facts{stopReq_, restartReq_, status_ == status::kRunning, cfg_.autoRestart};
    cmd_.reset();
    startedAt_ = {};
    players_.clear();
    memMB_ = 0;
    cpu_ = 0;
    restartReq_ = false;
    crashRestart_ = false;
    status_ = facts.stopRequested ? status::kStopped : status::kCrashed;
    // A diagnosis from the last output lines is kept over the bare exit code.
    if (!facts.stopRequested && lastError_.empty()) lastError_ = crashMessage(facts.wasRunning, exitCode);
    return facts;
}

void Server::onExit(int exitCode) {
    removePidFile(dir());
    const ExitFacts facts = recordExit(exitCode);
    if (facts.stopRequested)
        sys("서버가 종료되었습니다");
    else
        errf("서버가 예기치 않게 종료되었습니다 (종료 코드 {})", exitCode);
    publish();
    host_.broadcastList();
    if (facts.stopRequested)
        tell(ServerNews::Stopped);
    else
        tell(ServerNews::Crashed, lastError());
    if (facts.restartRequested) {
        startLater(lifecycleTimings().restartDelay, false);
        return;
    }
    if (!facts.stopRequested && facts.autoRestart && facts.wasRunning) restartAfterCrash();
}

void Server::restartAfterCrash() {
    const LifecycleTimings timings = lifecycleTimings();
    size_t crashes;
    {
        std::lock_guard lock(mu_);
        const auto now = Clock::now();
        std::erase_if(crashTimes_, [&](auto t) { return now - t >= timings.crashWindow; });
        crashTimes_.push_back(now);
        crashes = crashTimes_.size();
        crashRestart_ = crashes <= 3;
    }
    if (crashes > 3) {
        sys("10분 안에 3번 넘게 꺼져서 자동 재시작을 멈췄습니다. 콘솔 오류를 확인해 주세요");
        tell(ServerNews::GaveUp);
        return;
    }
    sys("자동 재시작: 5초 뒤 다시 시작합니다 ({}/3)", crashes);
    startLater(timings.autoRestartDelay, true);
}

void Server::startLater(std::chrono::milliseconds delay, bool onlyIfCrashed) {
    // Start() itself refuses once the server is retired (removed, or the
    // program quitting), however long ago this was planned.
    std::thread([self = shared_from_this(), delay, onlyIfCrashed] {
        std::this_thread::sleep_for(delay);
        const bool go = !onlyIfCrashed || self->status() == status::kCrashed;
        if (!go || !self->Start()) {
            std::lock_guard lock(self->mu_);
            if (onlyIfCrashed) self->crashRestart_ = false;
        }
    }).detach();
}

}  // namespace bv
