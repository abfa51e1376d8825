// cpp-httplib's server with limits a local process cannot talk its way past:
// at most a fixed number of connections at once, a whole request header
// within a deadline (however slowly its bytes trickle in), a cap on the header
// bytes of one request, and no wait for a body that was never announced.
//
// When every place is taken, the connection that has waited longest for its
// next request header is closed to make room: a connection that sends
// nothing useful can never keep a real request out. Connections that are
// being served (an event stream, an upload) are never cut; with all of them
// busy, a new connection is answered 503.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include <httplib.h>

namespace bv {

struct ConnectionLimits {
    std::size_t maxConnections = 256;
    std::chrono::milliseconds headerDeadline{std::chrono::seconds(15)};
    std::size_t maxHeaderBytes = 64 * 1024;
    // The longest silence while a body arrives.
    std::chrono::milliseconds readTimeout{std::chrono::seconds(15)};
    // A write waits this long for a client that has stopped reading with
    // every buffer full. Long on purpose: a paused download or a frozen tab
    // is not a reason to cut the connection.
    std::chrono::milliseconds writeTimeout{std::chrono::hours(1)};
    // How long a connection may wait, idle, for its next request. Stopping
    // waits for such connections, so this also bounds how long a stop takes.
    std::chrono::milliseconds keepAliveTimeout{std::chrono::seconds(2)};
};

// For a handler that refuses a request: its answer says "Connection: close",
// the connection closes once the answer is written, and the body the request
// announced is never read. A caller without the right to be served cannot
// hold a place by trickling a long body.
void closeAfterAnswer(httplib::Response& res);

class LimitedHttpServer : public httplib::Server {
public:
    explicit LimitedHttpServer(ConnectionLimits limits) : limits_(limits) {}

    // Closes every connection that is waiting for a request, so that stopping
    // does not wait for their time-outs.
    void closeWaiting();

private:
    struct Connection;
    using Clock = std::chrono::steady_clock;

    bool process_and_close_socket(socket_t sock) override;

    // A place for the new connection (evicting the longest-waiting one when
    // all are taken), or null when every place is busy serving.
    std::shared_ptr<Connection> admit(socket_t sock);
    void setWaiting(Connection& conn, bool waiting);
    void release(const std::shared_ptr<Connection>& conn);

    const ConnectionLimits limits_;
    std::mutex mu_;
    std::vector<std::shared_ptr<Connection>> live_;
};

}  // namespace bv
