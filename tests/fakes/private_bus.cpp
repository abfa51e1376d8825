/*
 * Starts a dbus-daemon of the test's own on a socket in its temporary folder, then keeps trying to
 * connect to that socket until one connection succeeds, and only then sets the address. If the
 * daemon cannot be spawned or does not listen within ten seconds, the test is marked failed and
 * the address stays empty, which running() reports. The destructor ends and reaps any daemon that
 * was spawned.
 */
#include "tests/fakes/private_bus.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace bv::test {

namespace {
constexpr const char* kDaemon = "/usr/bin/dbus-daemon";

// The socket file exists from its bind on, a moment before the daemon listens.
bool accepts(const std::filesystem::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket.string();
    // A path too long for sun_path can never be connected to, so the constructor's wait runs until
    // its deadline. Shorter paths keep a terminating zero because the address was zero-filled.
    if (path.size() >= sizeof(address.sun_path)) return false;
    std::copy(path.begin(), path.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return connected;
}
}  // namespace

bool haveDbusDaemon() { return std::filesystem::exists(kDaemon); }

PrivateBus::PrivateBus() {
    const auto socket = dir_.path() / "bus";
    auto env = platform::currentEnvironment();
    // The daemon never starts services of the machine's own.
    platform::setVariable(env, "XDG_DATA_DIRS", (dir_.path() / "none").string());
    // --nofork keeps the daemon itself as the spawned process, so terminate() in the destructor
    // reaches it.
    auto daemon = platform::spawnProcess({.program = kDaemon,
                                          .args = {"--session", "--nofork", "--nopidfile",
                                                   "--address=unix:path=" + socket.string()},
                                          .environment = env});
    if (!daemon) {
        ADD_FAILURE() << "dbus-daemon: " << daemon.error().what;
        return;
    }
    daemon_ = std::move(*daemon);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!accepts(socket)) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "dbus-daemon did not listen within 10 s";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Set only after a connection succeeds, so running() is never true for a daemon that is still
    // starting.
    address_ = "unix:path=" + socket.string();
}

PrivateBus::~PrivateBus() {
    if (!daemon_) return;
    (void)daemon_->terminate();
    (void)daemon_->wait();
}

}  // namespace bv::test
