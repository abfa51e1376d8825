// Follows a server-sent event stream on a thread of its own and keeps every
// byte that arrives, for tests to wait on.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace bv::test {

class EventStreamReader {
public:
    EventStreamReader(int port, const std::string& path);
    ~EventStreamReader();

    // True once the received text contains `needle`.
    bool waitFor(const std::string& needle, std::chrono::milliseconds timeout);
    std::string text();

private:
    httplib::Client client_;
    std::thread thread_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::string text_;
};

}  // namespace bv::test
