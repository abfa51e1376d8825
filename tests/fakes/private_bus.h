// A D-Bus message bus of the test's own (Debian's dbus-daemon with the
// session bus rules, listening on a socket in a temporary folder), standing
// in for the session bus or the system bus. Ended when destroyed.
#pragma once

#include <optional>
#include <string>

#include "platform/platform.h"
#include "tests/fakes/temp_dir.h"

namespace bv::test {

class PrivateBus {
public:
    PrivateBus();  // fails the calling test (ADD_FAILURE) when the daemon cannot start
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool running() const { return !address_.empty(); }
    // "unix:path=…": the value for DBUS_SESSION_BUS_ADDRESS or DBUS_SYSTEM_BUS_ADDRESS.
    const std::string& address() const { return address_; }

private:
    TempDir dir_;
    std::optional<platform::ChildProcess> daemon_;
    std::string address_;
};

// Whether dbus-daemon is installed (tests skip without it).
bool haveDbusDaemon();

}  // namespace bv::test
