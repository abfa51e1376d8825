#include "api/connection_limits.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "platform/platform.h"

namespace bv {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

bool equalsNoCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) ==
                                                                std::tolower(static_cast<unsigned char>(y)); });
}

// One connection's bytes, buffered. While a request header is being read,
// reads stop at the header's deadline and at its byte cap; either marks the
// connection to be closed once the library has answered.
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(socket_t sock, const ConnectionLimits& limits) : sock_(sock), limits_(limits) {}

    // Waits, idle, for the next request's first byte.
    bool waitForRequest() {
        if (off_ < len_) return true;
        readable_ = platform::waitReadable(sock_, limits_.keepAliveTimeout) == platform::SocketWait::ready;
        return readable_;
    }
    void beginHeader() {
        inHeader_ = true;
        headerBytes_ = 0;
        deadline_ = Clock::now() + limits_.headerDeadline;
    }
    void endHeader() { inHeader_ = false; }
    // The header broke a limit; the connection must not be used again.
    bool cutShort() const { return cutShort_; }

    bool is_readable() const override {
        return off_ < len_ || platform::waitReadable(sock_, readWait()) == platform::SocketWait::ready;
    }

    bool is_writable() const override {
        return platform::waitWritable(sock_, limits_.writeTimeout) == platform::SocketWait::ready &&
               !platform::socketPeerGone(sock_);
    }

    ssize_t read(char* ptr, size_t size) override {
        if (off_ == len_) {
            if (!inHeader_ && size >= buffer_.size()) return receive(ptr, size);
            const ssize_t n = receive(buffer_.data(), buffer_.size());
            if (n <= 0) return n;
            off_ = 0;
            len_ = static_cast<size_t>(n);
        }
        size = std::min(size, len_ - off_);
        if (inHeader_) {
            headerBytes_ += size;
            if (headerBytes_ > limits_.maxHeaderBytes) {
                cutShort_ = true;
                return -1;
            }
        }
        std::memcpy(ptr, buffer_.data() + off_, size);
        off_ += size;
        return static_cast<ssize_t>(size);
    }

    // No wait for room first: the library gives every accepted socket a send
    // time-out of writeTimeout, which bounds a blocked send as that wait did.
    ssize_t write(const char* ptr, size_t size) override {
        if (platform::socketPeerGone(sock_)) return -1;
        return platform::socketSend(sock_, std::string_view(ptr, size));
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        auto address = platform::socketPeerAddress(sock_);
        ip = std::move(address.ip);
        port = address.port;
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override {
        auto address = platform::socketLocalAddress(sock_);
        ip = std::move(address.ip);
        port = address.port;
    }

    socket_t socket() const override { return sock_; }

private:
    // The read time-out, shortened to what is left of the header's deadline.
    milliseconds readWait() const {
        if (!inHeader_) return limits_.readTimeout;
        auto left = std::chrono::ceil<milliseconds>(deadline_ - Clock::now());
        return std::clamp(left, milliseconds(0), limits_.readTimeout);
    }

    ssize_t receive(char* into, size_t size) {
        // Right after waitForRequest found bytes waiting there is no need to ask again.
        if (!std::exchange(readable_, false)) {
            const milliseconds wait = readWait();
            if (wait.count() <= 0 || platform::waitReadable(sock_, wait) != platform::SocketWait::ready) {
                if (inHeader_) cutShort_ = true;
                return -1;
            }
        }
        return platform::socketReceive(sock_, std::span<char>(into, size));
    }

    socket_t sock_;
    const ConnectionLimits& limits_;
    std::array<char, 4096> buffer_{};
    size_t off_ = 0;
    size_t len_ = 0;
    bool inHeader_ = false;
    bool cutShort_ = false;
    bool readable_ = false;
    size_t headerBytes_ = 0;
    Clock::time_point deadline_;
};

// No Content-Length and no chunked body: the request has no body, and the
// library must not wait for the peer to close. A transfer coding the library
// cannot read leaves no way to find the next request, so that connection ends.
void settleBodyLength(httplib::Request& req, bool& closeAfter) {
    if (req.has_header("Content-Length")) return;
    const std::string coding = req.get_header_value("Transfer-Encoding");
    if (equalsNoCase(coding, "chunked")) return;
    req.set_header("Content-Length", "0");
    if (!coding.empty()) closeAfter = true;
}

void refuseBusy(socket_t sock) {
    // Take what the client already sent, so closing does not reset the
    // connection before it has read the answer.
    std::array<char, 8192> scratch;
    if (platform::waitReadable(sock, milliseconds(200)) == platform::SocketWait::ready)
        (void)platform::socketReceive(sock, scratch);
    const std::string body =
        "{\"error\":\"동시에 열린 연결이 너무 많습니다. 잠시 뒤 다시 시도해 주세요\"}\n";
    (void)platform::socketSend(
        sock, fmt::format("HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\n"
                          "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
                          body.size(), body));
}

}  // namespace

struct LimitedHttpServer::Connection {
    socket_t sock;
    bool waiting = true;  // for a request header (idle or arriving)
    Clock::time_point since = Clock::now();
};

std::shared_ptr<LimitedHttpServer::Connection> LimitedHttpServer::admit(socket_t sock) {
    std::lock_guard lock(mu_);
    if (live_.size() >= limits_.maxConnections) {
        auto oldest = live_.end();
        for (auto it = live_.begin(); it != live_.end(); ++it)
            if ((*it)->waiting && (oldest == live_.end() || (*it)->since < (*oldest)->since)) oldest = it;
        if (oldest == live_.end()) return nullptr;
        // Its own thread closes the socket, after release(), which needs
        // mu_: the socket is still open here.
        platform::socketShutdown((*oldest)->sock);
        (*oldest)->waiting = false;
        live_.erase(oldest);
    }
    auto conn = std::make_shared<Connection>(Connection{sock});
    live_.push_back(conn);
    return conn;
}

void LimitedHttpServer::setWaiting(Connection& conn, bool waiting) {
    std::lock_guard lock(mu_);
    conn.waiting = waiting;
    conn.since = Clock::now();
}

void LimitedHttpServer::release(const std::shared_ptr<Connection>& conn) {
    std::lock_guard lock(mu_);
    std::erase(live_, conn);
}

void LimitedHttpServer::closeWaiting() {
    std::lock_guard lock(mu_);
    for (const auto& conn : live_)
        if (conn->waiting) platform::socketShutdown(conn->sock);
}

namespace {
// Each connection is served on one thread from start to end.
thread_local bool closeRequested = false;
}  // namespace

void closeAfterAnswer(httplib::Response& res) {
    res.set_header("Connection", "close");
    closeRequested = true;
}

bool LimitedHttpServer::process_and_close_socket(socket_t sock) {
    bool served = false;
    if (auto conn = admit(sock)) {
        ConnectionStream stream(sock, limits_);
        while (svr_sock_ != INVALID_SOCKET && stream.waitForRequest()) {
            stream.beginHeader();
            bool closed = false;
            served = process_request(stream, false, closed, [&](httplib::Request& req) {
                stream.endHeader();
                setWaiting(*conn, false);
                settleBodyLength(req, closed);
            });
            setWaiting(*conn, true);
            if (!served || closed || stream.cutShort() || std::exchange(closeRequested, false)) break;
        }
        release(conn);
    } else {
        refuseBusy(sock);
    }
    closeRequested = false;
    platform::socketShutdown(sock);
    httplib::detail::close_socket(sock);
    return served;
}

}  // namespace bv
