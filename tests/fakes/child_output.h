// Reading a child's output and waiting for a condition, for the process tests.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace bv::test {

// Everything the child writes until every writer has closed the pipe.
inline std::string readAll(platform::PipeReader& reader) {
    std::string text;
    char buffer[4096];
    for (;;) {
        auto n = reader.read(buffer);
        if (!n || *n == 0) return text;
        text.append(buffer, *n);
    }
}

// The first line the child writes (without its newline).
inline std::string firstLine(platform::PipeReader& reader) {
    std::string line;
    char c = 0;
    while (reader.read({&c, 1}).value_or(0) == 1 && c != '\n') line += c;
    return line;
}

// Polls until the condition holds or the time allowed has passed.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace bv::test
