/*
 * Starts Xvfb with -displayfd 1, so the server writes its chosen display number on its own output.
 * A reader thread drains that output, passes the first all-digit line to the constructor through a
 * promise, and keeps reading until the pipe ends. The destructor ends the server before joining
 * that thread.
 */
#include "tests/fakes/xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <future>

namespace bv::test {

namespace {
constexpr const char* kServer = "/usr/bin/Xvfb";
}

bool haveXvfb() { return std::filesystem::exists(kServer); }

Xvfb::Xvfb(const std::string& screen) {
    // -displayfd: the server picks a free number and writes it on its output
    // once it accepts clients.
    auto server = platform::spawnProcess(
        {.program = kServer,
         .args = {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", screen},
         .workingFolder = {},
         .environment = std::nullopt});
    if (!server) {
        ADD_FAILURE() << "Xvfb: " << server.error().what;
        return;
    }
    server_ = std::move(*server);
    std::promise<std::string> number;
    auto answer = number.get_future();
    // Reads to the end, so that whatever the server says later never fills the pipe.
    reader_ = std::thread([&output = server_->output(), number = std::move(number)]() mutable {
        std::string line;
        bool told = false;
        char buffer[256];
        for (;;) {
            const auto got = output.read(buffer);
            if (!got || *got == 0) break;
            for (std::size_t i = 0; i < *got; ++i) {
                if (buffer[i] != '\n') {
                    line += buffer[i];
                    continue;
                }
                const bool digits = !line.empty() && std::all_of(line.begin(), line.end(), [](unsigned char c) {
                    return std::isdigit(c) != 0;
                });
                // Only the first all-digit line is passed on, because a promise can be given a
                // value once.
                if (digits && !told) {
                    number.set_value(line);
                    told = true;
                }
                line.clear();
            }
        }
        // An empty answer tells the constructor that output ended without a number, so it need not
        // wait out the 20 s.
        if (!told) number.set_value("");
    });
    // On a timeout the server is ended so that its output closes and the reader can finish.
    if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "Xvfb did not start within 20 s";
        (void)server_->terminate();
        return;
    }
    const auto value = answer.get();
    if (value.empty()) {
        ADD_FAILURE() << "Xvfb ended without naming its display";
        return;
    }
    display_ = ":" + value;
}

Xvfb::~Xvfb() {
    if (server_) {
        (void)server_->terminate();
        (void)server_->wait();
    }
    // Joining last matters, because the reader only returns once the ended server's output closes.
    if (reader_.joinable()) reader_.join();
}

}  // namespace bv::test
