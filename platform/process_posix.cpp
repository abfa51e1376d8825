#ifndef _WIN32

#include <climits>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix_util.h"
#include "platform/shared_parts.h"

extern char** environ;

namespace bv::platform {

using posix::notFoundError;
using posix::osError;
using posix::retryOnInterrupt;
using posix::UniqueFd;

// ------------------------------------------------------------- environment

Environment currentEnvironment() {
    Environment env;
    for (char** entry = environ; entry && *entry; ++entry) env.emplace_back(*entry);
    return env;
}

std::optional<std::size_t> detail::valueOffset(const std::string& entry, std::string_view name) {
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') return name.size() + 1;
    return std::nullopt;
}

// ------------------------------------------------------------------ spawning

namespace {

// The descriptors a child gets as its standard input and output (errors go
// where the output goes).
struct ChildStdio {
    int input;
    int output;
};

// Holds the spawn attributes and file actions, destroyed with the scope.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    SpawnSetup() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// A session of its own makes the child lead a process group that a run
// script's children join, and keeps a terminal's Ctrl+C away from it. Signal
// handling starts clean: we ignore SIGPIPE, the child must not inherit that.
int prepare(SpawnSetup& setup, const SpawnOptions& options, ChildStdio stdio) {
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    int rc = posix_spawnattr_setflags(
        &setup.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.attr, &all);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&setup.attr, &none);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, stdio.input, 0);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, stdio.output, 1);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, stdio.output, 2);
    if (rc == 0 && !options.workingFolder.empty())
        rc = posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingFolder.c_str());
    // Descriptors opened without close-on-exec (by us or a library, such as
    // a listening socket) must not reach the child either.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    return rc;
}

std::vector<char*> pointersTo(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (const auto& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

OsResult<pid_t> launch(const SpawnOptions& options, ChildStdio stdio) {
    const std::string program = options.program.string();
    if (!options.workingFolder.empty() && !std::filesystem::is_directory(options.workingFolder))
        return std::unexpected(osError("working folder " + options.workingFolder.string(), ENOENT));

    std::vector<std::string> args{program};
    args.insert(args.end(), options.args.begin(), options.args.end());
    const Environment env = options.environment ? *options.environment : currentEnvironment();
    auto argv = pointersTo(args);
    auto envp = pointersTo(env);

    SpawnSetup setup;
    pid_t pid = -1;
    int rc = prepare(setup, options, stdio);
    if (rc == 0)
        rc = posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
    if (rc != 0) return std::unexpected(osError("start " + program, rc));
    return pid;
}

// A descriptor numbered 3 or above: below that, the child's dup2 onto 0..2
// could overwrite one end with another when we run with a standard stream closed.
UniqueFd aboveStdio(int fd) {
    if (fd > 2) return UniqueFd(fd);
    UniqueFd low(fd);
    return UniqueFd(fcntl(fd, F_DUPFD_CLOEXEC, 3));
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

OsResult<Pipe> makePipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(osError("pipe"));
    Pipe pipe{aboveStdio(fds[0]), aboveStdio(fds[1])};
    if (!pipe.read || !pipe.write) return std::unexpected(osError("pipe"));
    return pipe;
}

// Waits for an ended child in a thread of its own so that it does not stay a zombie.
void reapInBackground(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        retryOnInterrupt([&] { return waitpid(pid, &status, 0); });
    }).detach();
}

}  // namespace

OsResult<ChildProcess> spawnProcess(const SpawnOptions& options) {
    auto input = makePipe();
    if (!input) return std::unexpected(input.error());
    auto output = makePipe();
    if (!output) return std::unexpected(output.error());
    auto pid = launch(options, {input->read.get(), output->write.get()});
    if (!pid) return std::unexpected(pid.error());
    return ChildProcess(*pid, PipeWriter(input->write.release()), PipeReader(output->read.release()));
}

OsStatus startDetached(const SpawnOptions& options, ChildTerminal terminal) {
    OsResult<pid_t> pid;
    if (terminal == ChildTerminal::ours) {
        pid = launch(options, {STDIN_FILENO, STDOUT_FILENO});
    } else {
        UniqueFd null = aboveStdio(open("/dev/null", O_RDWR | O_CLOEXEC));
        if (!null) return std::unexpected(osError("open /dev/null"));
        pid = launch(options, {null.get(), null.get()});
    }
    if (!pid) return std::unexpected(pid.error());
    reapInBackground(*pid);
    return {};
}

OsStatus openWithDesktop(const std::string& target, const Environment& env) {
    if (!hasDesktopSession(env))
        return std::unexpected(OsError{OsErrorKind::noDesktop, 0, "no desktop session to open " + target});
    return startDetached({"xdg-open", {target}, {}, env});
}

OsStatus openWithDesktop(const std::string& target) {
    return openWithDesktop(target, currentEnvironment());
}

// -------------------------------------------------------------- the child

// Only one thread blocks in the system's wait at a time, and it is the one
// that reaps; a poll meanwhile only looks. So the id stays ours until reaped
// and no wait can land on a recycled id.
struct ChildProcess::ExitState {
    std::mutex mutex;
    std::condition_variable waiterDone;
    std::optional<int> code;
    bool waiterBlocked = false;
};

namespace {

int exitCodeOf(const siginfo_t& info) {
    if (info.si_code == CLD_EXITED) return info.si_status;
    return kSignalExitBase + info.si_status;
}

// The exit code if the child has ended, without blocking; reaps it unless
// extraFlags holds WNOWAIT.
OsResult<std::optional<int>> checkExit(pid_t pid, int extraFlags) {
    siginfo_t info{};
    if (retryOnInterrupt([&] { return waitid(P_PID, pid, &info, WEXITED | WNOHANG | extraFlags); }) != 0)
        return std::unexpected(osError("wait for child"));
    if (info.si_pid == 0) return std::nullopt;
    return exitCodeOf(info);
}

// Blocks until the child has ended, leaving it to be reaped.
OsStatus awaitEnd(pid_t pid) {
    siginfo_t info{};
    if (retryOnInterrupt([&] { return waitid(P_PID, pid, &info, WEXITED | WNOWAIT); }) != 0)
        return std::unexpected(osError("wait for child"));
    return {};
}

}  // namespace

ChildProcess::ChildProcess(std::int64_t pid, PipeWriter input, PipeReader output)
    : pid_(pid), input_(std::move(input)), output_(std::move(output)), exit_(std::make_unique<ExitState>()) {}

ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        ChildProcess previous(std::move(*this));  // its destructor sees to the child we held
        pid_ = other.pid_;
        input_ = std::move(other.input_);
        output_ = std::move(other.output_);
        exit_ = std::move(other.exit_);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    if (!exit_) return;
    auto ended = tryWait();
    if (ended && !*ended) reapInBackground(static_cast<pid_t>(pid_));
}

OsResult<int> ChildProcess::wait() {
    std::unique_lock lock(exit_->mutex);
    exit_->waiterDone.wait(lock, [&] { return !exit_->waiterBlocked; });
    if (exit_->code) return *exit_->code;
    exit_->waiterBlocked = true;
    lock.unlock();
    OsStatus ended = awaitEnd(static_cast<pid_t>(pid_));
    lock.lock();
    exit_->waiterBlocked = false;
    exit_->waiterDone.notify_all();
    if (!ended) return std::unexpected(ended.error());
    auto reaped = checkExit(static_cast<pid_t>(pid_), 0);
    if (!reaped) return std::unexpected(reaped.error());
    if (!*reaped) return std::unexpected(osError("wait for child", ECHILD));
    exit_->code = **reaped;
    return *exit_->code;
}

OsResult<std::optional<int>> ChildProcess::tryWait() {
    std::lock_guard lock(exit_->mutex);
    if (exit_->code) return exit_->code;
    if (exit_->waiterBlocked) return checkExit(static_cast<pid_t>(pid_), WNOWAIT);
    auto ended = checkExit(static_cast<pid_t>(pid_), 0);
    if (ended && *ended) exit_->code = **ended;
    return ended;
}

OsStatus ChildProcess::terminate() {
    // Reaping happens only under this lock, so the id is still the child's here.
    std::lock_guard lock(exit_->mutex);
    if (exit_->code) return std::unexpected(notFoundError("kill " + std::to_string(pid_)));
    return terminateProcess(pid_);
}

OsStatus ChildProcess::requestEnd() {
    std::lock_guard lock(exit_->mutex);
    if (exit_->code) return std::unexpected(notFoundError("kill " + std::to_string(pid_)));
    if (kill(static_cast<pid_t>(pid_), SIGTERM) == 0) return {};
    return std::unexpected(osError("kill " + std::to_string(pid_)));
}

// ------------------------------------------------------------- termination

OsStatus terminateProcess(std::int64_t pid) {
    // 0 and negative ids address groups or everything; never pass them on.
    if (pid <= 0 || pid > INT_MAX) return std::unexpected(notFoundError("kill " + std::to_string(pid)));
    const auto id = static_cast<pid_t>(pid);
    // An id that is gone may still name the group its remaining members are in.
    const pid_t group = getpgid(id);
    if ((group == id || (group < 0 && errno == ESRCH)) && kill(-id, SIGKILL) == 0) return {};
    if (kill(id, SIGKILL) == 0) return {};
    if (errno == ESRCH) return std::unexpected(notFoundError("kill " + std::to_string(pid)));
    return std::unexpected(osError("kill " + std::to_string(pid)));
}

}  // namespace bv::platform

#endif
