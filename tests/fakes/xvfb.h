// An X display of the test's own: Debian's Xvfb on the first free display
// number, reachable only through its local socket. Ended when destroyed.
#pragma once

#include <optional>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace bv::test {

class Xvfb {
public:
    // `screen`: width x height x depth. Fails the calling test (ADD_FAILURE)
    // when the server cannot start.
    explicit Xvfb(const std::string& screen = "800x600x24");
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool running() const { return !display_.empty(); }
    // ":N", the value for DISPLAY.
    const std::string& display() const { return display_; }

private:
    std::optional<platform::ChildProcess> server_;
    std::thread reader_;
    std::string display_;
};

// Whether Xvfb is installed (tests skip without it).
bool haveXvfb();

}  // namespace bv::test
