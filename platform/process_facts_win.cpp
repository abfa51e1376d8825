#ifdef _WIN32

#include "platform/platform.h"
#include "platform/win_util.h"

#include <psapi.h>

namespace bv::platform {

using win::notFoundError;
using win::osError;
using win::UniqueHandle;

namespace {

OsError missing(std::int64_t pid, DWORD code = ERROR_NOT_FOUND) {
    return notFoundError("process " + std::to_string(pid), code);
}

bool ended(HANDLE process) {
    DWORD code = 0;
    return GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
}

// A handle to a process that is still running. An id Windows does not know
// is notFound; so is one that has ended while something (we, perhaps) still
// holds a handle to it, which keeps the id from being given out again.
OsResult<UniqueHandle> openRunning(std::int64_t pid, DWORD access) {
    if (pid <= 0 || pid > 0xFFFFFFFFll) return std::unexpected(missing(pid));
    UniqueHandle process(OpenProcess(access | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
    if (!process) {
        const DWORD error = GetLastError();
        if (error == ERROR_INVALID_PARAMETER) return std::unexpected(missing(pid, error));
        return std::unexpected(osError("process " + std::to_string(pid), error));
    }
    if (ended(process.get())) return std::unexpected(missing(pid));
    return process;
}

std::uint64_t ticks(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

struct Times {
    std::uint64_t creation, user, kernel;
};

OsResult<Times> timesOf(std::int64_t pid) {
    auto process = openRunning(pid, 0);
    if (!process) return std::unexpected(process.error());
    FILETIME creation{}, exit{}, kernel{}, user{};
    if (!GetProcessTimes(process->get(), &creation, &exit, &kernel, &user))
        return std::unexpected(osError("process " + std::to_string(pid)));
    return Times{ticks(creation), ticks(user), ticks(kernel)};
}

}  // namespace

bool processAlive(std::int64_t pid) {
    auto process = openRunning(pid, 0);
    // A process of another user or a protected one exists though we may not look at it.
    return process || process.error().code == ERROR_ACCESS_DENIED;
}

OsResult<std::filesystem::path> processProgramPath(std::int64_t pid) {
    auto process = openRunning(pid, 0);
    if (!process) return std::unexpected(process.error());
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process->get(), 0, path.data(), &size)) {
        const DWORD error = GetLastError();
        if (ended(process->get())) return std::unexpected(missing(pid, error));
        return std::unexpected(osError("process " + std::to_string(pid), error));
    }
    path.resize(size);
    return std::filesystem::path(path);
}

// Its creation time in the system's FILETIME units (100 ns since 1601).
OsResult<std::uint64_t> processStartTime(std::int64_t pid) {
    auto times = timesOf(pid);
    if (!times) return std::unexpected(times.error());
    return times->creation;
}

OsResult<std::chrono::nanoseconds> processCpuTime(std::int64_t pid) {
    auto times = timesOf(pid);
    if (!times) return std::unexpected(times.error());
    return std::chrono::nanoseconds((times->user + times->kernel) * 100);
}

// The working set: the pages of the process now in memory.
OsResult<std::uint64_t> processResidentBytes(std::int64_t pid) {
    auto process = openRunning(pid, 0);
    if (!process) return std::unexpected(process.error());
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process->get(), &counters, sizeof counters))
        return std::unexpected(osError("process " + std::to_string(pid)));
    return counters.WorkingSetSize;
}

std::int64_t currentProcessId() { return GetCurrentProcessId(); }

std::uint64_t totalMemoryBytes() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

unsigned logicalProcessorCount() {
    const DWORD count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return count > 0 ? count : 1;
}

}  // namespace bv::platform

#endif
