// The program's own window: a Chromium-family browser showing the page as
// an application window (no tabs, no address bar) with a profile of its own
// under the data folder's cache. Closing the window ends that browser
// process, which is how the program learns of it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "platform/desktop.h"
#include "platform/platform.h"

namespace bv {

struct WindowSize {
    int width = 0;
    int height = 0;
};
// Pixels: 1340 × 880 at 100 %, scaled with the dpi, and at most 94 % of the
// screen's width and 90 % of its height.
WindowSize windowSize(int screenWidth, int screenHeight, int dpi);

// The browser of the WindowBrowser setting, else the first one installed;
// empty when there is none.
std::filesystem::path windowBrowser();

// The browser's arguments for an application window on `address`.
std::vector<std::string> windowArguments(const std::string& address, const std::filesystem::path& profile,
                                         const std::optional<platform::ScreenInfo>& screen);

class AppWindow {
public:
    // How the browser ended when nobody asked it to.
    enum class Ending { closedByUser, failedToStart };

    // `ended` runs on a thread of the window's own, never after close().
    AppWindow(std::filesystem::path browser, std::filesystem::path profile, std::function<void(Ending)> ended);
    ~AppWindow();  // close()
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    // Starts the browser on `address`; a window already open is brought to
    // the front instead and `address` is not used.
    Status open(const std::string& address);
    bool isOpen() const;
    // Asks the browser to close (and kills it when it has not within 5 s).
    void close();

private:
    void watch(std::shared_ptr<platform::ChildProcess> child, std::chrono::steady_clock::time_point started);

    const std::filesystem::path browser_;
    const std::filesystem::path profile_;
    const std::function<void(Ending)> ended_;
    mutable std::mutex mu_;
    std::shared_ptr<platform::ChildProcess> child_;  // while the browser runs
    bool closing_ = false;
    std::vector<std::jthread> watchers_;
};

}  // namespace bv
