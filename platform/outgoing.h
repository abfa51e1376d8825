// Connections this program opens itself: a TCP connection and one UDP
// request and answer, for probing game servers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace bv::platform {

// ------------------------------------------------------- outgoing sockets

// A TCP connection we opened, by its system handle (for the socket calls
// above). Move-only; closed when destroyed.
class TcpConnection {
public:
    TcpConnection() = default;
    explicit TcpConnection(std::intptr_t handle) : handle_(handle) {}
    TcpConnection(TcpConnection&& other) noexcept;
    TcpConnection& operator=(TcpConnection&& other) noexcept;
    ~TcpConnection();

    std::intptr_t handle() const { return handle_; }

private:
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t handle_ = kClosed;
};

// Connects to host (a name, IPv4 or IPv6 text) and port, trying its
// addresses in the resolver's order until one accepts; `timeout` bounds the
// whole attempt. A failure of kind timedOut when time ran out.
OsResult<TcpConnection> tcpConnect(const std::string& host, int port, std::chrono::milliseconds timeout);

// One UDP exchange: sends `datagram` to host and port (IPv4) and waits up to
// `timeout` for one datagram back, of which at most `maxReply` bytes are
// kept. A failure of kind timedOut when nothing came back in time.
OsResult<std::string> udpRequest(const std::string& host, int port, std::string_view datagram,
                                 std::chrono::milliseconds timeout, std::size_t maxReply);

}  // namespace bv::platform
