/*
 * Provides the system services of the POSIX (Linux) side: port probes, the single-instance lock,
 * desktop and terminal checks, folder lookups, platform-specific file names, PATH search,
 * termination signals and local time. Most functions stand alone and read the environment or the
 * system directly. The signal functions work as a pair: holdTerminationRequests blocks the
 * signals, and threads started afterwards inherit that mask, so the thread from
 * onTerminationRequest is the one that takes them.
 */
#ifndef _WIN32

#include <csignal>
#include <ctime>
#include <cstdlib>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix_util.h"
#include "platform/socket_address.h"

namespace bv::platform {

using posix::osError;
using posix::retryOnInterrupt;
using posix::UniqueFd;

namespace {

// A variable of ours that is set and not empty.
std::optional<std::string> ownVariable(const char* name) {
    // getenv's pointer is copied at once because a later setenv may invalidate it. An empty value
    // counts as unset, so HOME="" falls back just like a missing HOME.
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

}  // namespace

// ------------------------------------------------------------------- ports

namespace {

// 0 when the port can be bound on the family's any-address, else the errno.
// No SO_REUSEADDR, so that a port another program listens on reads taken.
int bindFailure(int family, int type, std::uint16_t port) {
    // A throwaway socket that UniqueFd closes on return, so the probe never keeps the port.
    UniqueFd fd(socket(family, type | SOCK_CLOEXEC, 0));
    if (!fd) return errno;
    if (family == AF_INET6) {
        // Only IPv6, so this probe does not also claim (or collide on) IPv4.
        const int on = 1;
        setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    }
    sockaddr_storage address;
    const auto length = static_cast<socklen_t>(anyAddress(family, port, address));
    // bind alone is the test, and the socket is closed right after. For example, EADDRINUSE comes
    // back when a server holds the port, and EACCES for a privileged port without the right to
    // bind it.
    return bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) == 0 ? 0 : errno;
}

}  // namespace

bool canBindTcp4(std::uint16_t port) { return bindFailure(AF_INET, SOCK_STREAM, port) == 0; }

bool canBindTcp6(std::uint16_t port) {
    const int failure = bindFailure(AF_INET6, SOCK_STREAM, port);
    // A system with no IPv6 support (EAFNOSUPPORT) or no IPv6 address (EADDRNOTAVAIL) passes, so
    // canBindTcp then depends on IPv4 alone.
    return failure == 0 || failure == EAFNOSUPPORT || failure == EADDRNOTAVAIL;
}

// Both families must be free; a listener on either makes the port unusable.
bool canBindTcp(std::uint16_t port) { return canBindTcp4(port) && canBindTcp6(port); }

bool canBindUdp4(std::uint16_t port) { return bindFailure(AF_INET, SOCK_DGRAM, port) == 0; }

// ----------------------------------------------------------- instance lock

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}

// Closing a held descriptor releases its flock before the other lock is taken over;
// self-assignment changes nothing.
InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (held()) ::close(static_cast<int>(handle_));
        handle_ = std::exchange(other.handle_, kNone);
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (held()) ::close(static_cast<int>(handle_));
}

// The lock is the flock on the open file, so it ends with this process
// however it ends; the file itself stays. O_NOFOLLOW: a link planted under
// the lock's name does not lead the lock (or its creation) elsewhere.
OsResult<InstanceLock> acquireInstanceLock(const std::filesystem::path& dataFolder, std::string_view) {
    const auto path = dataFolder / kInstanceLockFile;
    // Mode 0600 applies only when the file is created; an existing file keeps its mode.
    UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return std::unexpected(osError("open " + path.string()));
    // LOCK_NB reports a lock held through another open file as EWOULDBLOCK at once instead of
    // waiting for it.
    if (retryOnInterrupt([&] { return flock(fd.get(), LOCK_EX | LOCK_NB); }) != 0) {
        if (errno == EWOULDBLOCK)
            return std::unexpected(OsError{OsErrorKind::heldElsewhere, errno, path.string() + " is held by another process"});
        return std::unexpected(osError("lock " + path.string()));
    }
    // The descriptor must stay open for the lock to last, so it moves into the InstanceLock, and
    // closing it releases the lock.
    return InstanceLock(fd.release());
}

// ----------------------------------------------------------------- desktop

bool hasDesktopSession(const Environment& env) {
    // Either variable with a non-empty value counts as a desktop, X11 or Wayland; set but empty
    // does not.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (auto value = findVariable(env, name); value && !value->empty()) return true;
    return false;
}

bool hasDesktopSession() { return hasDesktopSession(currentEnvironment()); }

// Both standard input and standard output must be terminals, so with either redirected the program
// has no terminal.
bool hasTerminal() { return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1; }

// ----------------------------------------------------------------- folders

OsResult<std::filesystem::path> ownProgramPath() {
    std::error_code ec;
    // /proc/self/exe is Linux's link to the running executable; when it cannot be read, its error
    // code is reported under that name.
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(osError("/proc/self/exe", ec.value()));
    return path;
}

// TMPDIR when set and not empty, else /tmp.
std::filesystem::path tempFolder() { return ownVariable("TMPDIR").value_or("/tmp"); }

// HOME comes first, then the password database, with the 16 KiB buffer holding getpwuid_r's
// strings. A user with no entry gets ENOENT, because getpwuid_r then returns 0 and leaves found
// null.
OsResult<std::filesystem::path> homeFolder() {
    if (auto home = ownVariable("HOME")) return std::filesystem::path(*home);
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    const int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (!found || !entry.pw_dir || !*entry.pw_dir)
        return std::unexpected(osError("home folder of user " + std::to_string(getuid()), rc ? rc : ENOENT));
    return std::filesystem::path(entry.pw_dir);
}

bool isPrivateFolder(const std::filesystem::path& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return false;
    // lstat judges a symbolic link itself, never a directory, rather than its target. The folder
    // must be owned by the effective user and not writable by group or others; for example, 0755
    // passes and 0775 fails.
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

OsStatus createPrivateFolder(const std::filesystem::path& folder) {
    // An existing path is accepted as it is, whatever its type or mode.
    if (::mkdir(folder.c_str(), 0755) != 0) {
        if (errno == EEXIST) return {};
        return std::unexpected(osError(folder.string()));
    }
    // mkdir's mode is reduced by the umask; for example, 0755 with umask 027 gives 0750, so chmod
    // sets 0755 exactly.
    if (::chmod(folder.c_str(), 0755) != 0) return std::unexpected(osError(folder.string()));  // past the umask
    return {};
}

std::filesystem::path userCacheFolder() {
    if (auto cache = ownVariable("XDG_CACHE_HOME")) return std::filesystem::path(*cache);
    auto home = homeFolder();
    // Without XDG_CACHE_HOME or a home folder, the result is an empty path.
    return home ? *home / ".cache" : std::filesystem::path();
}

std::vector<std::filesystem::path> sharedWritableFolders() { return {"/var/tmp"}; }

// ------------------------------------------------------------ java runtimes

std::string_view javaExeName() { return "java"; }
std::string_view javacExeName() { return "javac"; }
std::string_view adoptiumOs() { return "linux"; }
ArchiveFormat runtimePackageFormat() { return ArchiveFormat::tarGz; }

// ---------------------------------------------------------- bedrock server

std::string_view bedrockExeName() { return "bedrock_server"; }
std::string_view bedrockLinkType() { return "serverBedrockLinux"; }
std::string_view bedrockDownloadFolder() { return "bin-linux"; }
std::string_view bedrockVersionsKey() { return "linux"; }
std::string_view osName() { return "linux"; }
std::string_view playitExeName() { return "playit"; }
std::string_view playitReleaseAsset() { return "playit-linux-amd64"; }
std::array<std::string_view, 2> runScriptNames() { return {"run.sh", "run.bat"}; }
std::string_view ownArgsFileName() { return "unix_args.txt"; }
std::string_view foreignArgsFileName() { return "win_args.txt"; }

void addLibraryFolder(Environment& env, const std::filesystem::path& folder) {
    setVariable(env, "LD_LIBRARY_PATH", folder.string());
}

// Walks PATH's colon-separated entries in order and returns the first one holding an executable
// file of that name. Empty entries are skipped, and no PATH gives an empty result. For example,
// "/usr/bin::/bin" checks /usr/bin/curl and then /bin/curl.
std::filesystem::path findOnPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (true) {
        const size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        if (!dir.empty()) {
            std::filesystem::path candidate = std::filesystem::path(dir) / name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (colon == std::string_view::npos) return {};
        rest.remove_prefix(colon + 1);
    }
}

std::filesystem::path curlProgram() { return findOnPath("curl"); }

// ----------------------------------------------------------------- signals

void ignoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

namespace {

sigset_t terminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, sig);
    return set;
}

}  // namespace

// Blocked in every thread (threads inherit the mask of the one that starts
// them), so the signals stay pending until the waiter below takes them.
// Children get an empty mask from spawnProcess.
void holdTerminationRequests() {
    const sigset_t set = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void onTerminationRequest(std::function<void()> fn) {
    // The detached thread loops forever. sigwait takes one pending signal at a time, and fn runs
    // once per signal on this thread, not in a signal handler, so it may do ordinary work.
    std::thread([fn = std::move(fn)] {
        const sigset_t set = terminationSignals();
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) == 0) fn();
        }
    }).detach();
}

// localtime_r fills a local tm instead of localtime's shared one. tm_mon counts from 0 and tm_year
// from 1900, hence the offsets; for example, tm_mon 0 becomes month 1. Weekday 0 is Sunday, and
// tm_gmtoff gives the offset in force at that moment.
LocalTime localTime(std::chrono::system_clock::time_point moment) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(moment);
    std::tm tm{};
    localtime_r(&secs, &tm);
    LocalTime out;
    out.year = tm.tm_year + 1900;
    out.month = tm.tm_mon + 1;
    out.day = tm.tm_mday;
    out.hour = tm.tm_hour;
    out.minute = tm.tm_min;
    out.second = tm.tm_sec;
    out.weekday = tm.tm_wday;
    out.utcOffsetSeconds = static_cast<int>(tm.tm_gmtoff);
    // tm_zone may be null, in which case the zone name is left empty.
    out.zone = tm.tm_zone ? tm.tm_zone : "";
    return out;
}

}  // namespace bv::platform

#endif
