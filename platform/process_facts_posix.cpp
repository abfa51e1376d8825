/*
 * Answers questions about processes on POSIX by reading files under /proc/<pid> and asking
 * sysconf. readProcFile reads a whole file, statFields splits the stat line after the
 * parenthesised program name, and number parses one field; the public functions pick fields by
 * index and scale clock ticks or pages into nanoseconds or bytes. An id out of range or a process
 * that is gone comes back as a notFound error, and other failures come back as failed errors
 * carrying their errno.
 */
#ifndef _WIN32

#include <charconv>
#include <climits>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix_util.h"

namespace bv::platform {

using posix::notFoundError;
using posix::osError;
using posix::retryOnInterrupt;
using posix::UniqueFd;

namespace {

std::string procEntry(std::int64_t pid, const char* name) {
    return "/proc/" + std::to_string(pid) + "/" + name;
}

OsError missing(std::int64_t pid) { return notFoundError("process " + std::to_string(pid)); }

// A whole /proc file of the process; a missing process is notFound.
OsResult<std::string> readProcFile(std::int64_t pid, const char* name) {
    // Zero and negative values, and values beyond INT_MAX, are reported as notFound without
    // touching /proc.
    if (pid <= 0 || pid > INT_MAX) return std::unexpected(missing(pid));
    const std::string path = procEntry(pid, name);
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // ENOENT means the /proc/<pid> folder is gone, so the process has ended.
    if (!fd) return std::unexpected(errno == ENOENT ? missing(pid) : osError(path));
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = retryOnInterrupt([&] { return ::read(fd.get(), buffer, sizeof buffer); });
        // ESRCH here means the process ended while the file was being read.
        if (n < 0) return std::unexpected(errno == ESRCH ? missing(pid) : osError(path));
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// The fields of /proc/<pid>/stat after the program name, which is in
// parentheses and may itself hold spaces and parentheses. Index 0 is the
// state (field 3 in proc(5)).
OsResult<std::vector<std::string>> statFields(std::int64_t pid) {
    auto text = readProcFile(pid, "stat");
    if (!text) return std::unexpected(text.error());
    // The last ')' is used because the name may hold its own parentheses. For "7 (a) b) S 1", the
    // rest is " S 1", so fields[0] is "S".
    const auto nameEnd = text->rfind(')');
    if (nameEnd == std::string::npos) return std::unexpected(osError(procEntry(pid, "stat"), EINVAL));
    std::istringstream rest(text->substr(nameEnd + 1));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;
}

std::optional<std::uint64_t> number(const std::string& text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits. "12x", "-1" or a value beyond 64 bits gives nullopt.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

bool processAlive(std::int64_t pid) {
    auto fields = statFields(pid);
    // Any read or parse failure counts as not alive, and so do the zombie (Z) and dead (X) states.
    if (!fields || fields->empty()) return false;
    const std::string& state = fields->front();
    return state != "Z" && state != "X";
}

OsResult<std::filesystem::path> processProgramPath(std::int64_t pid) {
    if (pid <= 0 || pid > INT_MAX) return std::unexpected(missing(pid));
    std::error_code ec;
    auto path = std::filesystem::read_symlink(procEntry(pid, "exe"), ec);
    // Other errors, such as a denied read of another user's link, are failed errors with their own
    // code.
    if (ec == std::errc::no_such_file_or_directory) return std::unexpected(missing(pid));
    if (ec) return std::unexpected(osError(procEntry(pid, "exe"), ec.value()));
    return path;
}

OsResult<std::uint64_t> processStartTime(std::int64_t pid) {
    // The index is the field number minus 3, because index 0 is field 3: 22 - 3 = 19.
    constexpr std::size_t kStartTime = 19;  // field 22
    auto fields = statFields(pid);
    if (!fields) return std::unexpected(fields.error());
    const auto start = fields->size() > kStartTime ? number((*fields)[kStartTime]) : std::nullopt;
    if (!start) return std::unexpected(osError(procEntry(pid, "stat"), EINVAL));
    return *start;
}

OsResult<std::chrono::nanoseconds> processCpuTime(std::int64_t pid) {
    constexpr std::size_t kUserTime = 11, kSystemTime = 12;  // fields 14 and 15
    auto fields = statFields(pid);
    if (!fields) return std::unexpected(fields.error());
    const auto user = fields->size() > kSystemTime ? number((*fields)[kUserTime]) : std::nullopt;
    const auto system = fields->size() > kSystemTime ? number((*fields)[kSystemTime]) : std::nullopt;
    if (!user || !system) return std::unexpected(osError(procEntry(pid, "stat"), EINVAL));
    const auto ticksPerSecond = static_cast<std::uint64_t>(sysconf(_SC_CLK_TCK));
    // The multiplication comes before the division so that fractions of a tick survive. For
    // example, 150 ticks at 100 per second gives 150 × 10⁹ / 100 = 1.5 s.
    return std::chrono::nanoseconds((*user + *system) * 1'000'000'000ull / ticksPerSecond);
}

OsResult<std::uint64_t> processResidentBytes(std::int64_t pid) {
    auto text = readProcFile(pid, "statm");
    if (!text) return std::unexpected(text.error());
    std::istringstream fields(*text);
    std::uint64_t sizePages = 0, residentPages = 0;
    // The first two statm fields are the total size and the resident size, both in pages.
    if (!(fields >> sizePages >> residentPages))
        return std::unexpected(osError(procEntry(pid, "statm"), EINVAL));
    // For example, 1000 resident pages × 4096 bytes = 4,096,000 bytes.
    return residentPages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

std::int64_t currentProcessId() { return getpid(); }

std::uint64_t totalMemoryBytes() {
    return static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) *
           static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

unsigned logicalProcessorCount() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    // A failed query, which returns -1, or a zero count still reports one processor, so callers
    // can divide by the result.
    return count > 0 ? static_cast<unsigned>(count) : 1;
}

}  // namespace bv::platform

#endif
