#include "tests/fakes/fake_window_browser.h"

#include <signal.h>

#include "platform/platform.h"
#include "tests/fakes/recording_opener.h"

namespace bv::test {

namespace fs = std::filesystem;

FakeWindowBrowser::FakeWindowBrowser(bool failing) : program_(dir_ / "browser") {
    // The trap is set before anything is written down: a test that sees the
    // start may close the window at once. Short naps in the foreground, so
    // nothing outlives the script holding its output open.
    const std::string stay = failing ? "exit 1\n" : "while :; do sleep 0.1; done\n";
    writeFile(program_,
              "#!/bin/sh\n"
              "trap 'exit 0' TERM\n"
              "echo $$ >> \"$0.pids\"\n"
              "line=''\n"
              "for a in \"$@\"; do line=\"$line<$a>\"; done\n"
              "printf '%s\\n' \"$line\" >> \"$0.log\"\n" +
                  stay);
    fs::permissions(program_, fs::perms(0755));
}

FakeWindowBrowser::~FakeWindowBrowser() {
    for (const auto& pid : logLines(program_.string() + ".pids"))
        if (const std::int64_t id = std::stoll(pid); platform::processAlive(id)) ::kill(static_cast<pid_t>(id), SIGTERM);
}

std::vector<std::string> FakeWindowBrowser::starts() const { return logLines(program_.string() + ".log"); }

std::vector<std::string> FakeWindowBrowser::waitStarts(size_t count, std::chrono::milliseconds timeout) const {
    return waitLogLines(program_.string() + ".log", count, timeout);
}

std::int64_t FakeWindowBrowser::lastPid() const {
    const auto pids = logLines(program_.string() + ".pids");
    return pids.empty() ? 0 : std::stoll(pids.back());
}

void FakeWindowBrowser::closeWindow() const {
    if (const auto pid = lastPid(); pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
}

bool FakeWindowBrowser::windowOpen() const {
    const auto pid = lastPid();
    return pid > 0 && platform::processAlive(pid);
}

}  // namespace bv::test
