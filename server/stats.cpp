// Memory and processor samples of a server's running process.
#include <fmt/format.h>

#include "platform/platform.h"
#include "server/server.h"

namespace bv {

// CPU time is required and its failure becomes the error; resident memory falls back to 0 when
// unreadable.
Result<ProcSample> procStats(int64_t pid) {
    ProcSample sample;
    const auto cpu = platform::processCpuTime(pid);
    if (!cpu) return fail(Error(fmt::format("프로세스 정보를 읽을 수 없습니다 (PID {})", pid)).causedBy(Error(cpu.error().what)));
    sample.cpu = *cpu;
    sample.workingSet = platform::processResidentBytes(pid).value_or(0);
    sample.at = std::chrono::steady_clock::now();
    return sample;
}

void Server::updateStats() {
    int64_t pid = 0;
    {
        std::lock_guard lock(mu_);
        if (!cmd_ || !status::isActive(status_)) return;
        pid = cmd_->pid();
    }
    const auto sample = procStats(pid);
    if (!sample) return;
    {
        std::lock_guard lock(mu_);
        // The run may have ended while sampling; its numbers are not the next run's.
        if (!cmd_ || cmd_->pid() != pid) return;
        // Whole MiB, rounded down.
        memMB_ = static_cast<int>(sample->workingSet / (1024 * 1024));
        if (cpuPrev_) {
            const double dt = std::chrono::duration<double>(sample->at - cpuPrev_->at).count();
            const double used = std::chrono::duration<double>(sample->cpu - cpuPrev_->cpu).count();
            // Share of all logical processors: 2 s of process CPU over 1 s of wall time on 8
            // processors gives 2 / 1 × 100 / 8 = 25. The first sample of a run only seeds
            // cpuPrev_.
            if (dt > 0) cpu_ = used / dt * 100.0 / platform::logicalProcessorCount();
        }
        cpuPrev_ = *sample;
    }
    publish();
}

}  // namespace bv
