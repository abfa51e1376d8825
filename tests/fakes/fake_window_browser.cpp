#include "tests/fakes/fake_window_browser.h"

#include <signal.h>

#include <sstream>
#include <thread>

#include "platform/platform.h"

namespace bv::test {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace

FakeWindowBrowser::FakeWindowBrowser(bool failing) : program_(dir_ / "browser") {
    const std::string stay = failing ? "exit 1\n"
                                     : "trap 'kill $child 2>/dev/null; exit 0' TERM\n"
                                       "sleep 600 & child=$!\n"
                                       "wait $child\n";
    writeFile(program_,
              "#!/bin/sh\n"
              "echo $$ >> \"$0.pids\"\n"
              "line=''\n"
              "for a in \"$@\"; do line=\"$line<$a>\"; done\n"
              "printf '%s\\n' \"$line\" >> \"$0.log\"\n" +
                  stay);
    fs::permissions(program_, fs::perms(0755));
}

FakeWindowBrowser::~FakeWindowBrowser() {
    for (const auto& pid : lines(readFile(program_.string() + ".pids")))
        if (const std::int64_t id = std::stoll(pid); platform::processAlive(id)) ::kill(static_cast<pid_t>(id), SIGTERM);
}

std::vector<std::string> FakeWindowBrowser::starts() const { return lines(readFile(program_.string() + ".log")); }

std::vector<std::string> FakeWindowBrowser::waitStarts(size_t count, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto seen = starts();
    while (seen.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        seen = starts();
    }
    return seen;
}

std::int64_t FakeWindowBrowser::lastPid() const {
    const auto pids = lines(readFile(program_.string() + ".pids"));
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
