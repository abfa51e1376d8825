// A stand-in for the Chromium-family browser that shows the program's window
// (BV_WINDOW_BROWSER): a script that writes down its arguments and its
// process id, then stays until it is asked to end, as a window stays open
// until it is closed. Ending it (SIGTERM) is the user closing the window.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fakes/temp_dir.h"

namespace bv::test {

class FakeWindowBrowser {
public:
    // `failing`: ends at once with an error, as a browser that cannot open a window.
    explicit FakeWindowBrowser(bool failing = false);
    ~FakeWindowBrowser();  // ends any window still open

    const std::filesystem::path& program() const { return program_; }
    // The arguments of each start, each one written as "<argument>".
    std::vector<std::string> starts() const;
    std::vector<std::string> waitStarts(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // The process id of the latest start.
    std::int64_t lastPid() const;
    // The user closes the latest window.
    void closeWindow() const;
    bool windowOpen() const;

private:
    TempDir dir_;
    std::filesystem::path program_;
};

}  // namespace bv::test
