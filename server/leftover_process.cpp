// Processes left over from an earlier run of the manager: recognised by the
// stamp in the server folder, reported as orphaned, and ended on request.
#include "server/leftover_process.h"

#include <charconv>

#include <fmt/format.h>

#include "core/paths.h"
#include "core/text_file.h"
#include "server/server.h"

namespace bv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPidFile = ".rovo.pid";

std::optional<uint64_t> wholeNumber(std::string_view digits) {
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<ProcessStamp> stampOf(int64_t pid) {
    if (!platform::processAlive(pid)) return std::nullopt;
    auto started = platform::processStartTime(pid);
    auto program = platform::processProgramPath(pid);
    if (!started || !program) return std::nullopt;
    return ProcessStamp{pid, *started, pathText(*program)};
}

std::string stampText(const ProcessStamp& stamp) {
    return fmt::format("{}\n{}\n{}\n", stamp.pid, stamp.started, stamp.program);
}

std::optional<ProcessStamp> parseStamp(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        lines.push_back(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    }
    if (lines.size() != 3 || lines[2].empty()) return std::nullopt;
    const auto pid = wholeNumber(lines[0]);
    const auto started = wholeNumber(lines[1]);
    if (!pid || *pid == 0 || *pid > INT32_MAX || !started) return std::nullopt;
    return ProcessStamp{static_cast<int64_t>(*pid), *started, std::string(lines[2])};
}

Status writePidFile(const fs::path& folder, int64_t pid) {
    // A process gone before it could be stamped leaves a file that names no one.
    const auto stamp = stampOf(pid);
    return writeFileAtomic(folder / kPidFile, stamp ? stampText(*stamp) : std::string());
}

void removePidFile(const fs::path& folder) {
    std::error_code ec;
    fs::remove(folder / kPidFile, ec);
}

void Server::checkOrphan() {
    const fs::path folder = dir();
    const auto text = readWholeFile(folder / kPidFile);
    if (!text) return;
    // Only a process with the recorded id, start time and program is ours;
    // an id alone may have been given to any program since.
    if (const auto recorded = parseStamp(*text); recorded && stampOf(recorded->pid) == recorded) {
        std::lock_guard lock(mu_);
        status_ = status::kOrphaned;
        orphan_ = recorded;
        lastError_ = "프로그램이 비정상 종료되어 이 서버가 아직 백그라운드에서 실행 중입니다. '강제 종료' 후 다시 시작하세요";
        return;
    }
    removePidFile(folder);
}

Status Server::killOrphan(const ProcessStamp& orphan) {
    // Checked again right before the signal: the process may have ended since.
    const bool ours = stampOf(orphan.pid) == orphan;
    if (ours) (void)platform::terminateProcess(orphan.pid);
    removePidFile(dir());
    {
        std::lock_guard lock(mu_);
        orphan_.reset();
        status_ = status::kStopped;
        lastError_.clear();
    }
    if (ours)
        sys("이전 서버 프로세스(PID {})를 종료했습니다", orphan.pid);
    else
        sys("이전 서버 프로세스(PID {})는 이미 끝나 있었습니다", orphan.pid);
    publish();
    return {};
}

}  // namespace bv
