/*
 * Checks the POSIX platform layer against the operating system itself. Port probes are tested
 * against real bound sockets, and the instance lock against the flock command run in a child
 * shell. Private file replacement is tested under a permissive umask and under a fault hook,
 * desktop detection with environment lists, and folder lookups against environment variables and
 * the password database. Memory and processor counts are compared with /proc and the standard
 * library. ScopedVariable changes one process variable for one block and restores it afterwards,
 * so a test that moves TMPDIR, HOME or the display variables leaves the rest of the run as it
 * found it.
 */
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/fakes/temp_dir.h"

namespace bv::platform {
namespace {

// Sets (or with nullopt removes) a variable of ours for one scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        // The old value is copied into a string before setenv runs, because the pointer getenv
        // returns may not stay valid once the environment changes.
        if (const char* old = std::getenv(name)) old_ = old;
        // A third argument of 1 overwrites an existing value. With nullopt the variable is removed
        // rather than set to an empty string.
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~ScopedVariable() {
        // An old_ that is still empty means the variable was unset before, so it is unset again
        // rather than set to an empty value.
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    // Only the caller's pointer is kept, so the name must outlive this object. Every caller here
    // passes a string literal.
    const char* name_;
    // Empty when the variable did not exist at construction.
    std::optional<std::string> old_;
};

// ------------------------------------------------------------------- ports

bool machineHasIpv6() {
    // Whether an AF_INET6 socket can be created is the whole test; nothing is bound or connected.
    // A machine that cannot create one skips the IPv6 rows below.
    const int fd = socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// A socket bound to an any-address (or loopback) on a port the system picks.
class BoundSocket {
public:
    // The zeroed sockaddr_storage leaves port 0, so the system picks a free port, which
    // getsockname reports after the bind. Any failed step throws, and the test fails on the
    // exception.
    BoundSocket(int family, int type, bool loopback, bool v6only) {
        fd_ = socket(family, type, 0);
        if (fd_ < 0) throw std::runtime_error("socket");
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (family == AF_INET6) {
            // IPV6_V6ONLY is set both on and off, so the system's default never decides whether an
            // IPv6 any-address also holds the IPv4 port.
            const int on = v6only ? 1 : 0;
            setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
            v6->sin6_family = AF_INET6;
            v6->sin6_addr = loopback ? in6addr_loopback : in6addr_any;
        } else {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
            v4->sin_family = AF_INET;
            // INADDR_ANY and INADDR_LOOPBACK are host-order constants, so htonl puts them into
            // network order.
            v4->sin_addr.s_addr = htonl(loopback ? INADDR_LOOPBACK : INADDR_ANY);
        }
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0) throw std::runtime_error("bind");
        // A TCP socket listens so it holds the port the way a real server does. A backlog of 4 is
        // plenty, since nothing connects.
        if (type == SOCK_STREAM && listen(fd_, 4) != 0) throw std::runtime_error("listen");
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        // The kernel reports the port in network byte order, and ntohs turns it into the number
        // the probes take.
        port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                         : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    }
    // Closing the descriptor releases the port. Each test relies on this when its block ends.
    ~BoundSocket() { close(fd_); }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

TEST(BindProbe, APortInUseReadsTakenOnlyWhereItIsUsed) {
    struct Case {
        const char* name;
        int family, type;
        bool loopback, v6only, needsIpv6;
        // These say whether each probe should report the port free while the socket is held: true
        // for free, false for taken.
        bool tcp4, tcp6, udp4;  // expected while the socket is bound
    };
    // In the "both versions" row V6ONLY is off, so one IPv6 any-address socket takes the port for
    // IPv4 TCP as well. Both TCP probes then expect it taken, and UDP stays free.
    const Case cases[] = {
        {"tcp 0.0.0.0", AF_INET, SOCK_STREAM, false, false, false, false, true, true},
        {"tcp 127.0.0.1", AF_INET, SOCK_STREAM, true, false, false, false, true, true},
        {"tcp [::] v6 only", AF_INET6, SOCK_STREAM, false, true, true, true, false, true},
        {"tcp [::1]", AF_INET6, SOCK_STREAM, true, true, true, true, false, true},
        {"tcp [::] both versions", AF_INET6, SOCK_STREAM, false, false, true, false, false, true},
        {"udp 0.0.0.0", AF_INET, SOCK_DGRAM, false, false, false, true, true, false},
    };
    const bool ipv6 = machineHasIpv6();
    for (const auto& c : cases) {
        // IPv6 rows are skipped, not failed, on a machine without IPv6.
        if (c.needsIpv6 && !ipv6) continue;
        // Declared outside the block so the port can be probed again after the socket has closed.
        std::uint16_t port = 0;
        {
            BoundSocket socket(c.family, c.type, c.loopback, c.v6only);
            port = socket.port();
            // The other protocols may be held by someone else on this
            // machine; only the expectation "taken" is certain.
            if (!c.tcp4) { EXPECT_FALSE(canBindTcp4(port)) << c.name; }
            if (!c.tcp6) { EXPECT_FALSE(canBindTcp6(port)) << c.name; }
            if (!c.udp4) { EXPECT_FALSE(canBindUdp4(port)) << c.name; }
            // canBindTcp needs both the IPv4 and the IPv6 port free, so it must read taken
            // whenever either family is expected taken.
            if (!c.tcp4 || !c.tcp6) { EXPECT_FALSE(canBindTcp(port)) << c.name; }
        }
        // Freshly closed (nothing ever connected, so nothing lingers).
        const bool free = c.type == SOCK_STREAM ? canBindTcp(port) : canBindUdp4(port);
        // Once the block ends, TCP rows are probed with canBindTcp and the UDP row with
        // canBindUdp4, each matching the protocol that held the port.
        EXPECT_TRUE(free) << c.name;
    }
}

TEST(BindProbe, LeavesNothingBound) {
    // The BoundSocket below is a temporary that is destroyed at the end of its statement, so the
    // port is already released when probing starts.
    std::uint16_t port = 0;
    { port = BoundSocket(AF_INET, SOCK_STREAM, false, false).port(); }
    // If canBindTcp left any socket open, the TCP probes two lines down would fail. That ordering
    // is what turns these checks into a leak test.
    ASSERT_TRUE(canBindTcp(port));
    ASSERT_TRUE(canBindUdp4(port));
    // Had a probe kept its socket, binding here would fail.
    EXPECT_TRUE(canBindTcp4(port));
    // Each probe is repeated in turn, so a socket left open by any earlier probe would show up as
    // a failure here.
    EXPECT_TRUE(canBindTcp6(port));
    EXPECT_TRUE(canBindUdp4(port));
}

// ----------------------------------------------------------- instance lock

int flockExitCode(const std::filesystem::path& file) {
    // In sh -c, the argument after the script becomes "$0", so the lock file path is handed over
    // without quoting problems. flock -n gives up at once and exits 1 when another process holds
    // the lock, and exits 0 when it can take it.
    auto child = spawnProcess({"/bin/sh", {"-c", "flock -n \"$0\" true", file.string()}, {}, std::nullopt});
    // -1 when the child cannot be started or wait yields no exit code; neither case equals the 0
    // or 1 that the tests expect.
    if (!child) return -1;
    return child->wait().value_or(-1);
}

TEST(InstanceLock, IsSeenHeldByAnotherProcessUntilReleased) {
    test::TempDir dir;
    // The lock file lives directly in the folder given, under kInstanceLockFile.
    const auto file = dir / kInstanceLockFile;

    std::optional<ChildProcess> bystander;
    {
        auto lock = acquireInstanceLock(dir.path(), "ignored");
        ASSERT_TRUE(lock) << lock.error().what;
        EXPECT_TRUE(lock->held());
        // 1 from flock means a separate process sees the lock as held, not just this one.
        EXPECT_EQ(flockExitCode(file), 1);
        // Masking with perms::all keeps only the permission bits, so the comparison ignores the
        // file-type bits.
        EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all, std::filesystem::perms(0600));

        // The different name still meets the lock, so on this platform the folder decides which
        // lock is meant, not the name.
        auto second = acquireInstanceLock(dir.path(), "another name");
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error().kind, OsErrorKind::heldElsewhere);

        // A child started while we hold the lock must not keep it alive.
        auto child = spawnProcess({"sleep", {"30"}, {}, std::nullopt});
        ASSERT_TRUE(child);
        // The child is kept alive past the lock's scope to show the lock ends even while a process
        // started under it is still running.
        bystander = std::move(*child);

        // After the move, the moved-from object reports not held and the new one still holds the
        // file. A move must not release the lock.
        InstanceLock moved = std::move(*lock);
        EXPECT_FALSE(lock->held());
        EXPECT_TRUE(moved.held());
        EXPECT_EQ(flockExitCode(file), 1);
    }
    // 0 from flock only after the scope ends: the lock is released when the last owning object is
    // destroyed, even with the child still alive.
    EXPECT_EQ(flockExitCode(file), 0);
    // The temporary lock is released again at the end of this statement, before the child is
    // stopped.
    EXPECT_TRUE(acquireInstanceLock(dir.path(), "ignored"));
    // The child is stopped and reaped so no sleep process outlives the test.
    terminateProcess(bystander->pid());
    bystander->wait();
}

// One folder, one lock, however the folder is written; the runtime and
// temporary folders play no part.
TEST(InstanceLock, EverySpellingOfTheFolderMeetsTheSameLock) {
    // The runtime and temp variables point at folders that are never created. If
    // acquireInstanceLock used either one, the checks at the end would find it there.
    test::TempDir dir;
    std::filesystem::create_directories(dir / "data");
    std::filesystem::create_directory_symlink(dir / "data", dir / "link");
    ScopedVariable runtime("XDG_RUNTIME_DIR", (dir / "runtime").string());
    ScopedVariable temp("TMPDIR", (dir / "temp").string());
    auto lock = acquireInstanceLock(dir / "data", "a");
    ASSERT_TRUE(lock) << lock.error().what;
    // Three spellings of the data folder: with a trailing slash, through a symlink, and with a
    // ".." step. Each must lead to the one lock already held.
    for (const std::string& spelling : {(dir / "data").string() + "/", (dir / "link").string(),
                                       (dir / "data" / ".." / "data").string()}) {
        auto other = acquireInstanceLock(spelling, "b");
        ASSERT_FALSE(other) << spelling;
        EXPECT_EQ(other.error().kind, OsErrorKind::heldElsewhere) << spelling;
    }
    // The lock file is created in the data folder itself, and neither redirected folder is
    // created.
    EXPECT_TRUE(std::filesystem::exists(dir / "data" / kInstanceLockFile));
    EXPECT_FALSE(std::filesystem::exists(dir / "runtime"));
    EXPECT_FALSE(std::filesystem::exists(dir / "temp"));
}

TEST(InstanceLock, AFolderThatTakesNoFilesIsAnOrdinaryFailure) {
    // /proc does not accept new files, so creating the lock file fails. That must read as an
    // ordinary failure, not as a lock held elsewhere.
    auto lock = acquireInstanceLock("/proc", "abc123");
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().kind, OsErrorKind::failed);
}

// ----------------------------------------------------------------- desktop

// Even with a permissive umask and a readable leftover temporary file, no
// other user ever gets a moment to open the file.
TEST(PrivateFile, IsBornReadableByItsOwnerOnly) {
    test::TempDir dir;
    const auto file = dir / ".rovo-url";
    {
        // The leftover sits where a temporary file might be placed, and is made world-readable
        // below. replaceFile must not inherit its mode.
        std::ofstream leftover(dir / ".rovo-url.tmp");
        leftover << "old";
    }
    std::filesystem::permissions(dir / ".rovo-url.tmp", std::filesystem::perms(0666));
    // umask 0 removes any mask that would otherwise narrow the mode; the old mask is restored
    // right after the call.
    const mode_t before = ::umask(0);
    auto written = replaceFile(file, "http://127.0.0.1:1/?t=secret", std::filesystem::perms(0600));
    ::umask(before);
    ASSERT_TRUE(written) << written.error().what;
    // 0600 leaves only the owner's read and write bits.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all, std::filesystem::perms(0600));
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "http://127.0.0.1:1/?t=secret");
    // A parent folder that does not exist must come back as an error, not as success.
    EXPECT_FALSE(replaceFile(dir / "no-folder" / "x", "y", std::filesystem::perms(0600))) << "a failure is reported";
}

// The address file is replaced without a flush to disk, but still by rename.
TEST(PrivateFile, UnflushedReplaceStillRenames) {
    test::TempDir dir;
    const auto file = dir / ".rovo-url";
    std::vector<FileCall> calls;
    // The hook records every file step and fails the sync steps with EIO. If a flush were
    // attempted despite Durability::none, the replace would fail.
    setFileFaultHook([&](FileCall call, const std::filesystem::path&) {
        calls.push_back(call);
        return call == FileCall::sync || call == FileCall::syncFolder ? EIO : 0;
    });
    auto written = replaceFile(file, "http://127.0.0.1:1/?t=secret", std::filesystem::perms(0600), Durability::none);
    // The hook is cleared before any ASSERT can return early, so later tests never run with it
    // still installed.
    setFileFaultHook(nullptr);
    ASSERT_TRUE(written) << written.error().what;
    // Exactly open, write and rename, in that order: no sync of the file and no sync of its
    // folder.
    EXPECT_EQ(calls, (std::vector<FileCall>{FileCall::open, FileCall::write, FileCall::rename}));
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all, std::filesystem::perms(0600));
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "http://127.0.0.1:1/?t=secret");
}

TEST(Desktop, SessionNeedsADisplayVariableWithAValue) {
    // Each env is a list of NAME=value strings. session says whether a desktop should be found.
    struct Case { Environment env; bool session; };
    // Only DISPLAY or WAYLAND_DISPLAY with a non-empty value counts. Names that merely contain
    // DISPLAY, and DISPLAY set to nothing, do not.
    const Case cases[] = {
        {{}, false},
        {{"PATH=/usr/bin", "HOME=/root"}, false},
        {{"DISPLAY="}, false},
        {{"DISPLAY=:0"}, true},
        {{"WAYLAND_DISPLAY=wayland-0"}, true},
        {{"DISPLAYX=:0", "XWAYLAND_DISPLAY=1"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hasDesktopSession(c.env), c.session) << ::testing::PrintToString(c.env);
        if (!c.session) {
            // Without a session, openWithDesktop refuses with noDesktop instead of trying to start
            // anything.
            EXPECT_EQ(openWithDesktop("/tmp", c.env).error().kind, OsErrorKind::noDesktop);
        }
    }
}

TEST(Desktop, OurOwnSessionIsReadFromOurEnvironment) {
    // Both display variables are removed for this test, so the calls without an env argument read
    // this process's own environment and find no session.
    ScopedVariable display("DISPLAY", std::nullopt);
    ScopedVariable wayland("WAYLAND_DISPLAY", std::nullopt);
    EXPECT_FALSE(hasDesktopSession());
    EXPECT_EQ(openWithDesktop("https://127.0.0.1:1/").error().kind, OsErrorKind::noDesktop);
}

// ------------------------------------------------------- folders, machine

TEST(Folders, TempAndHomeComeFromTheEnvironmentFirst) {
    {
        ScopedVariable temp("TMPDIR", "/var/tmp/x");
        // TMPDIR, when set, is taken as it is.
        EXPECT_EQ(tempFolder(), "/var/tmp/x");
    }
    {
        ScopedVariable temp("TMPDIR", std::nullopt);
        // /tmp when TMPDIR is unset.
        EXPECT_EQ(tempFolder(), "/tmp");
    }
    {
        ScopedVariable home("HOME", "/home/집");
        // Non-ASCII bytes in HOME come back unchanged.
        EXPECT_EQ(homeFolder().value(), "/home/집");
    }
    ScopedVariable home("HOME", std::nullopt);
    // With HOME unset, the home folder must come from the user's password database entry.
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(homeFolder().value(), user->pw_dir);
}

TEST(Machine, MemoryAndProcessorsMatchTheSystemsFigures) {
    std::ifstream meminfo("/proc/meminfo");
    std::string label;
    std::uint64_t kilobytes = 0;
    // The first line of /proc/meminfo is the "MemTotal:" label followed by a figure in kilobytes.
    meminfo >> label >> kilobytes;
    ASSERT_EQ(label, "MemTotal:");
    // MemTotal leaves out memory the kernel reserved for itself.
    EXPECT_GE(totalMemoryBytes(), kilobytes * 1024);
    // Upper bound of 110 percent of MemTotal. For example, 8,000,000 kB gives 8,192,000,000 bytes
    // as the floor and 9,011,200,000 bytes as the ceiling.
    EXPECT_LT(totalMemoryBytes(), kilobytes * 1024 * 11 / 10);
    // Must equal std::thread::hardware_concurrency exactly.
    EXPECT_EQ(logicalProcessorCount(), std::thread::hardware_concurrency());
}

}  // namespace
}  // namespace bv::platform
