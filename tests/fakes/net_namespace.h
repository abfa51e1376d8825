// Moves the calling thread, and every thread and program it starts from then
// on, into a new network namespace that holds only loopback (brought up). A
// program started there sees no local network address, so whatever it aims
// at "this computer's first address" goes to 127.0.0.1 and nowhere else.
#pragma once

#include <sched.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace bv::test {

// Empty on success; else why not (making a namespace needs root), for GTEST_SKIP.
inline std::string isolateNetwork() {
    if (::unshare(CLONE_NEWNET) != 0)
        return "cannot make a network namespace (needs root): " + std::string(std::strerror(errno));
    auto ip = platform::spawnProcess({"ip", {"link", "set", "lo", "up"}, {}, std::nullopt});
    if (!ip) return "cannot run ip (iproute2): " + ip.error().what;
    ip->input().close();
    const auto code = ip->wait();
    return code && *code == 0 ? "" : "ip link set lo up failed";
}

}  // namespace bv::test
