// A bare TCP connection to a local HTTP server, for tests that need the exact
// bytes on the wire (chunk framing, event streams) or a connection that is
// deliberately never read.
#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bv::test {

class RawHttp {
public:
    explicit RawHttp(int port);  // connects to 127.0.0.1:port; connected() tells
    ~RawHttp();
    RawHttp(const RawHttp&) = delete;
    RawHttp& operator=(const RawHttp&) = delete;

    bool connected() const { return sock_ != INVALID_SOCKET; }
    bool send(std::string_view bytes);
    // Reads until `done(received())` holds, the peer closes or `timeout`
    // passes; true when `done` held.
    bool readUntil(const std::function<bool(const std::string&)>& done,
                   std::chrono::milliseconds timeout);
    // Reads whatever arrives during `d`.
    void readFor(std::chrono::milliseconds d);
    // Everything received so far.
    const std::string& received() const { return received_; }
    bool peerClosed() const { return peerClosed_; }
    void close();

private:
    socket_t sock_ = INVALID_SOCKET;
    std::string received_;
    bool peerClosed_ = false;
};

// "GET <target> HTTP/1.1" with the given Host and extra header lines.
std::string rawRequest(std::string_view method, std::string_view target, std::string_view host,
                       std::string_view extraHeaders = {}, std::string_view body = {});

// The part after the blank line that ends the headers ("" while incomplete).
std::string_view bodyOf(std::string_view response);
// The complete chunks at the start of a chunked body, each without its framing.
std::vector<std::string> completeChunks(std::string_view chunkedBody);

}  // namespace bv::test
