/*
 * Runs one streaming GET on its own thread, appending each chunk to text_ under mu_ and waking
 * cv_. waitFor sleeps on cv_ until the needle appears, and the destructor stops the client so the
 * blocked Get returns before the join.
 */
#include "tests/fakes/event_stream_reader.h"

namespace bv::test {

EventStreamReader::EventStreamReader(int port, const std::string& path) : client_("127.0.0.1", port) {
    // If the stream stays silent for 60 s, the Get ends and no more text arrives.
    client_.set_read_timeout(60, 0);
    thread_ = std::thread([this, path] {
        client_.Get(path, [this](const char* data, size_t size) {
            {
                std::lock_guard lock(mu_);
                text_.append(data, size);
            }
            cv_.notify_all();
            // Returning true keeps the stream open for the next chunk.
            return true;
        });
    });
}

EventStreamReader::~EventStreamReader() {
    client_.stop();
    if (thread_.joinable()) thread_.join();
}

bool EventStreamReader::waitFor(const std::string& needle, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return text_.find(needle) != std::string::npos; });
}

std::string EventStreamReader::text() {
    std::lock_guard lock(mu_);
    return text_;
}

}  // namespace bv::test
