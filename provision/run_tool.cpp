/*
 * Spawns a Java tool, copies its output into the server console and limits the run to
 * lifecycleTimings().installerRun; moveFile puts a finished file in place. runTool uses two
 * threads. A reader thread pumps the pipe line by line, and a waiter thread stores the exit result
 * and then closes a OneShot. The calling thread waits on that OneShot with the time limit and
 * terminates the child if the limit passes. It joins both threads before it reads `exit` or
 * returns, because both lambdas hold references to locals of runTool.
 */
#include "provision/run_tool.h"

#include <algorithm>
#include <array>
#include <thread>

#include <fmt/format.h>

#include "core/one_shot.h"
#include "core/paths.h"
#include "core/text.h"
#include "platform/platform.h"

namespace bv {

namespace fs = std::filesystem;

namespace {

// An unfinished line that grows past this size (1 MiB) stops console output for the rest of the
// run.
constexpr size_t kMaxLine = 1 << 20;
// Only non-empty lines count, so 100 printed lines raise an open bar by 5 points.
constexpr int kLinesPerNudge = 20;

// Raises the progress by 1% when a bar is showing and not nearly full.
void nudgeProgress(Server& server) {
    const auto s = server.summary();
    const double fraction = s.value("progress", -1.0);
    // A missing "progress" key reads as -1, which means no bar is showing. For example, 0.40
    // becomes 0.41 with the same text, and anything at 0.95 or above is left alone, so the nudges
    // never fill the bar.
    if (fraction >= 0 && fraction < 0.95) server.setProgress(s.value("progressText", std::string()), fraction + 0.01);
}

// Line by line into the console until the pipe closes. A line past 1 MiB
// ends the reading; the rest of the output is drained unread so the tool
// never blocks on a full pipe.
void pumpLines(Server& server, platform::PipeReader& pipe) {
    // A line can span several reads, so the tail that has no newline yet waits in `pending`.
    std::array<char, 64 * 1024> buffer;
    std::string pending;
    int count = 0;
    bool reading = true;
    auto emit = [&](std::string_view raw) {
        std::string line = cleanLine(raw);
        // Lines that cleanLine empties are dropped and do not count toward a nudge.
        if (line.empty()) return;
        server.console().add("out", std::move(line));
        if (++count % kLinesPerNudge == 0) nudgeProgress(server);
    };
    for (;;) {
        auto got = pipe.read(buffer);
        // A read error or a zero-byte read is how the closed pipe shows up, and it ends the loop.
        if (!got || *got == 0) break;
        // Once reading has stopped, bytes are still pulled and thrown away, so the child never
        // blocks on a full pipe.
        if (!reading) continue;
        pending.append(buffer.data(), *got);
        size_t start = 0;
        // With pending "a\nbc", this emits "a" and leaves `start` at 2, so the erase keeps "bc"
        // for the next read.
        for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
            emit(std::string_view(pending).substr(start, nl - start));
        pending.erase(0, start);
        // Only the unfinished tail is measured here, because complete lines have already been
        // erased.
        if (pending.size() > kMaxLine) {
            reading = false;
            pending.clear();
        }
    }
    // The last line may have no trailing newline.
    if (reading && !pending.empty()) emit(pending);
}

// "30분", "1분 30초", "5초": a time limit as the console says it.
std::string durationText(std::chrono::milliseconds limit) {
    // The limit is rounded up to whole seconds, with at least 1. For example, 90500 ms gives 91 s,
    // shown as 1 minute and 31 seconds; 120000 ms shows only 2 minutes; 0 ms shows 1 second.
    const auto seconds = std::max<int64_t>(1, std::chrono::ceil<std::chrono::seconds>(limit).count());
    if (seconds < 60) return fmt::format("{}초", seconds);
    if (seconds % 60 == 0) return fmt::format("{}분", seconds / 60);
    return fmt::format("{}분 {}초", seconds / 60, seconds % 60);
}

}  // namespace

Status runTool(Server& server, const fs::path& workFolder, const fs::path& java, const std::vector<std::string>& args) {
    platform::SpawnOptions options;
    options.program = java;
    options.args = args;
    options.workingFolder = workFolder;
    options.environment = javaEnv();
    auto child = platform::spawnProcess(options);
    if (!child)
        return fail(fmt::format("{}을(를) 실행하지 못했습니다 ({}). Java 설치를 확인해 주세요", pathText(java),
                                child.error().what));
    // The reader starts before the wait, so output drains while the tool runs. `child` outlives
    // this thread because the thread is joined below.
    std::thread reader([&server, &child] { pumpLines(server, child->output()); });
    OneShot ended;
    // The waiter overwrites this value before it closes `ended`, and it is read only after
    // waiter.join().
    platform::OsResult<int> exit = 0;
    std::thread waiter([&] {
        exit = child->wait();
        ended.close();
    });
    const auto limit = lifecycleTimings().installerRun;
    const bool inTime = ended.waitFor(limit);
    // After termination, wait() returns and the pipe closes, so both joins below can finish.
    if (!inTime) (void)child->terminate();  // its process group: what the tool started goes too
    waiter.join();
    reader.join();
    child->output().close();
    // A timeout is reported ahead of whatever exit result the killed tool left.
    if (!inTime)
        return fail(fmt::format("{} 안에 끝나지 않아 중단했습니다. 인터넷 연결을 확인한 뒤 '다시 설치'를 눌러 주세요",
                                durationText(limit)));
    if (!exit) return fail(fmt::format("도구의 종료를 확인하지 못했습니다: {}", exit.error().what));
    if (*exit != 0) return fail(fmt::format("종료 코드 {}로 끝났습니다. 콘솔의 마지막 줄에서 원인을 확인해 주세요", *exit));
    return {};
}

Status moveFile(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // `to` is removed first so that rename can replace it. If the rename fails, for example across
    // drives, the copy path below is used.
    fs::remove(to, ec);
    if (fs::rename(from, to, ec); !ec) return {};
    // This appends to the file name: "server.jar" becomes "server.jar.tmp".
    const fs::path tmp = fs::path(to) += ".tmp";
    fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::permissions(tmp, fs::perms(0644), fs::perm_options::replace, ec);
    // A failed copy or a failed chmod leaves no .tmp file behind.
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        return fail(fmt::format("파일을 복사하지 못했습니다 ({}): {}", ec.message(), pathText(to)));
    }
    // `ec` from this removal is overwritten by the rename, so only the rename decides the result.
    fs::remove(from, ec);
    fs::rename(tmp, to, ec);
    if (ec) return fail(fmt::format("파일 이름을 바꾸지 못했습니다 ({}): {}", ec.message(), pathText(to)));
    return {};
}

}  // namespace bv
