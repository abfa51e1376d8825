// An HTTP server on 127.0.0.1 standing in for an outside web service. Each
// path gets a canned reply or a handler; replies can misbehave on purpose
// (no Content-Length, slow, stalled after the headers, dropped mid-body).
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bv::test {

struct FakeReply {
    enum class Mode {
        Whole,             // the body, then done
        StallAfterHeaders, // headers, then not one byte until the server stops
        DropMidBody,       // announces the whole length, sends `dropAfter` bytes, hangs up
    };
    int status = 200;
    std::string body;
    std::string contentType = "application/octet-stream";
    bool contentLength = true;  // false: chunked, so the size is unknown to the client
    Mode mode = Mode::Whole;
    size_t chunkSize = 64 * 1024;
    std::chrono::milliseconds chunkDelay{0};  // pause before each chunk
    size_t dropAfter = 0;
    // When > 0 the body is `generatedSize` bytes of generatedByte(i) instead of `body`.
    int64_t generatedSize = 0;
};

// Byte i of a generated body: a fixed pseudo-random pattern.
unsigned char generatedByte(int64_t i);

class FakeHttpServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    using Clock = std::chrono::steady_clock;

    FakeHttpServer();
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    int port() const { return port_; }
    std::string base() const;                       // "http://127.0.0.1:<port>"
    std::string url(const std::string& path) const; // base() + path

    void reply(const std::string& path, FakeReply reply);
    void replyJSON(const std::string& path, const std::string& json, int status = 200);
    // A sequence of replies for one path: the n-th request gets the n-th
    // (the last one repeats).
    void replies(const std::string& path, std::vector<FakeReply> sequence);
    void handle(const std::string& path, Handler handler);

    int hits(const std::string& path) const;
    std::vector<Clock::time_point> hitTimes(const std::string& path) const;
    // The headers of the latest request to `path`.
    httplib::Headers lastHeaders(const std::string& path) const;

private:
    void dispatch(const httplib::Request& req, httplib::Response& res);
    void send(const FakeReply& reply, httplib::Response& res);
    bool waitUntilStopping(std::chrono::milliseconds d);

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mu_;
    std::condition_variable stopCv_;
    bool stopping_ = false;
    std::map<std::string, std::vector<FakeReply>> replies_;
    std::map<std::string, Handler> handlers_;
    std::map<std::string, std::vector<Clock::time_point>> hits_;
    std::map<std::string, httplib::Headers> lastHeaders_;
};

// A TCP port that nothing listens on right now (picked by the system).
int unusedPort();

}  // namespace bv::test
