#include "shell/app_window.h"

#include <algorithm>
#include <chrono>

#include "core/paths.h"
#include "core/settings.h"

namespace bv {

namespace {

// A browser that ends this soon with a failure never showed a window (no
// display it can use, a profile it cannot write).
constexpr auto kStartupFailureWindow = std::chrono::seconds(5);
constexpr auto kCloseGrace = std::chrono::seconds(5);

int scaled(int base, int dpi) { return base * dpi / 96; }

}  // namespace

WindowSize windowSize(int screenWidth, int screenHeight, int dpi) {
    if (dpi <= 0) dpi = 96;
    return {std::min(screenWidth * 94 / 100, scaled(1340, dpi)), std::min(screenHeight * 90 / 100, scaled(880, dpi))};
}

std::filesystem::path windowBrowser() {
    if (const std::string chosen = setting(Setting::WindowBrowser); !chosen.empty()) return toPath(chosen);
    return platform::findWindowBrowser();
}

std::vector<std::string> windowArguments(const std::string& address, const std::filesystem::path& profile,
                                         const std::optional<platform::ScreenInfo>& screen) {
    std::vector<std::string> args = {
        "--app=" + address,
        "--user-data-dir=" + pathText(profile),
        "--no-first-run",
        "--no-default-browser-check",
        // The profile is ours alone: no keyring prompt for passwords it never keeps.
        "--password-store=basic",
        "--disable-features=Translate",
        "--class=Brightvane",
    };
    if (screen && screen->width > 0 && screen->height > 0) {
        // The browser counts in pixels of 100 %; the size above is in real pixels.
        const WindowSize size = windowSize(screen->width, screen->height, screen->dpi);
        const int dpi = screen->dpi > 0 ? screen->dpi : 96;
        args.push_back("--window-size=" + std::to_string(size.width * 96 / dpi) + "," +
                       std::to_string(size.height * 96 / dpi));
    }
    return args;
}

AppWindow::AppWindow(std::filesystem::path browser, std::filesystem::path profile, std::function<void(Ending)> ended)
    : browser_(std::move(browser)), profile_(std::move(profile)), ended_(std::move(ended)) {}

AppWindow::~AppWindow() {
    close();
    std::vector<std::jthread> watchers;
    {
        std::lock_guard lock(mu_);
        watchers.swap(watchers_);
    }
    watchers.clear();  // joins: every watcher has seen its browser end
}

Status AppWindow::open(const std::string& address) {
    std::lock_guard lock(mu_);
    if (closing_) return fail("창을 닫는 중입니다");
    if (child_) {
        (void)platform::raiseWindowOf(child_->pid());
        return {};
    }
    std::error_code ec;
    std::filesystem::create_directories(profile_, ec);
    auto child = platform::spawnProcess(
        {.program = browser_, .args = windowArguments(address, profile_, platform::screenInfo())});
    if (!child) return fail("프로그램 창을 열 수 없습니다: " + child.error().what);
    child_ = std::make_shared<platform::ChildProcess>(std::move(*child));
    // A finished watcher is joined here, so the list stays short.
    std::erase_if(watchers_, [](std::jthread& t) { return !t.joinable(); });
    watchers_.emplace_back([this, c = child_, started = std::chrono::steady_clock::now()] { watch(c, started); });
    return {};
}

bool AppWindow::isOpen() const {
    std::lock_guard lock(mu_);
    return child_ != nullptr;
}

// The browser's chatter is read away (a full pipe would stop it) on a
// thread of its own: helpers the browser leaves behind may hold the pipe
// open after the browser itself has ended.
void AppWindow::watch(std::shared_ptr<platform::ChildProcess> child, std::chrono::steady_clock::time_point started) {
    std::thread([child] {
        char buffer[4096];
        while (true) {
            auto n = child->output().read(std::span<char>(buffer));
            if (!n || *n == 0) break;
        }
    }).detach();
    const auto code = child->wait();
    bool report = false;
    {
        std::lock_guard lock(mu_);
        if (child_ == child) child_.reset();
        report = !closing_;
    }
    if (!report) return;
    const bool quick = std::chrono::steady_clock::now() - started < kStartupFailureWindow;
    ended_(quick && (!code || *code != 0) ? Ending::failedToStart : Ending::closedByUser);
}

void AppWindow::close() {
    std::shared_ptr<platform::ChildProcess> child;
    {
        std::lock_guard lock(mu_);
        closing_ = true;
        child = child_;
    }
    if (!child) return;
    (void)child->requestEnd();
    const auto deadline = std::chrono::steady_clock::now() + kCloseGrace;
    while (std::chrono::steady_clock::now() < deadline) {
        auto ended = child->tryWait();
        if (!ended || *ended) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    (void)child->terminate();
}

}  // namespace bv
