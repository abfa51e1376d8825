/*
 * Makes outgoing connections on POSIX systems. tcpConnect resolves a host to addresses of either
 * family and tries each in turn with a non-blocking connect. udpRequest sends one datagram to the
 * first IPv4 address and waits for one reply. Both compute a single deadline at the start, so
 * every connect attempt and the reply wait share one timeout instead of each getting the full
 * amount. The shared helpers resolve, msLeft and timedOut serve both paths.
 */
#ifndef _WIN32

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/outgoing.h"
#include "platform/platform.h"
#include "platform/shared_parts.h"
#include "platform/posix_util.h"

namespace bv::platform {

using posix::osError;
using posix::retryOnInterrupt;
using posix::UniqueFd;
using Clock = std::chrono::steady_clock;

namespace detail {
// Handles on this side are file descriptors widened to intptr_t, so narrowing back to int is
// exact.
void closeSocketHandle(std::intptr_t handle) { ::close(static_cast<int>(handle)); }
}  // namespace detail

namespace {

// Deleter that frees the resolver's list with freeaddrinfo on every return path, early error
// returns included.
struct AddrInfoFree {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddrList = std::unique_ptr<addrinfo, AddrInfoFree>;

// The port is passed as decimal text with AI_NUMERICSERV, so it is never looked up as a service
// name; for example, 8080 becomes "8080". A port of 0 or above 65535 is refused with EINVAL before
// any lookup. getaddrinfo's codes are not errno values, so rc is described with gai_strerror.
OsResult<AddrList> resolve(const std::string& host, int port, int family, int type) {
    if (port <= 0 || port > 65535) return std::unexpected(OsError{OsErrorKind::failed, EINVAL, "port out of range"});
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = type;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) return std::unexpected(OsError{OsErrorKind::failed, rc, "resolve " + host + ": " + ::gai_strerror(rc)});
    return AddrList(list);
}

// Milliseconds until the deadline, for poll: a past deadline gives 0, so poll returns at once, and
// the 2^30 cap keeps a huge timeout within int. For example, 1500 ms left gives 1500, and -20
// gives 0.
int msLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

OsError timedOut(const std::string& what) { return {OsErrorKind::timedOut, ETIMEDOUT, what + ": timed out"}; }

// A non-blocking connect to one address, finished within the deadline.
OsResult<UniqueFd> connectOne(const addrinfo& a, Clock::time_point deadline) {
    // SOCK_NONBLOCK makes connect return EINPROGRESS instead of blocking for the system's own
    // connect timeout. SOCK_CLOEXEC keeps the descriptor out of programs started later.
    UniqueFd fd(::socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a.ai_protocol));
    if (!fd) return std::unexpected(osError("socket"));
    if (::connect(fd.get(), a.ai_addr, a.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) return std::unexpected(osError("connect"));
        // Writable means the handshake has ended, successfully or not; SO_ERROR below tells which.
        pollfd p{fd.get(), POLLOUT, 0};
        const int n = retryOnInterrupt([&] { return ::poll(&p, 1, msLeft(deadline)); });
        if (n < 0) return std::unexpected(osError("poll"));
        if (n == 0) return std::unexpected(timedOut("connect"));
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len);
        // err is the connection's own error, such as ECONNREFUSED, so it is passed explicitly
        // instead of the current errno.
        if (err != 0) return std::unexpected(osError("connect", err));
    }
    // Back to blocking: the callers wait with waitReadable and friends.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

}  // namespace

// Returns the first address that connects, in the resolver's order. Each failure replaces last, so
// when all fail the final attempt's error is returned, and an empty list keeps "no address". The
// deadline is checked before each attempt, so a slow address can use up the time left for the ones
// after it.
OsResult<TcpConnection> tcpConnect(const std::string& host, int port, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    auto list = resolve(host, port, AF_UNSPEC, SOCK_STREAM);
    if (!list) return std::unexpected(list.error());
    OsError last{OsErrorKind::failed, 0, "connect: no address"};
    for (const addrinfo* a = list->get(); a; a = a->ai_next) {
        if (Clock::now() >= deadline) return std::unexpected(timedOut("connect"));
        auto fd = connectOne(*a, deadline);
        // release hands the descriptor to the connection, so UniqueFd does not close it here.
        if (fd) return TcpConnection(fd->release());
        last = fd.error();
    }
    return std::unexpected(last);
}

// Only the first IPv4 address is used. The buffer holds maxReply bytes, and a maxReply of 0
// becomes 1. recv of a longer datagram keeps its first bytes and discards the rest; an empty
// datagram gives an empty string.
OsResult<std::string> udpRequest(const std::string& host, int port, std::string_view datagram,
                                 std::chrono::milliseconds timeout, std::size_t maxReply) {
    const auto deadline = Clock::now() + timeout;
    auto list = resolve(host, port, AF_INET, SOCK_DGRAM);
    if (!list) return std::unexpected(list.error());
    const addrinfo& a = *list->get();
    UniqueFd fd(::socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC, a.ai_protocol));
    if (!fd) return std::unexpected(osError("socket"));
    // Connected, so only the peer's answer is read and an ICMP refusal shows.
    if (::connect(fd.get(), a.ai_addr, a.ai_addrlen) != 0) return std::unexpected(osError("connect"));
    if (retryOnInterrupt([&] { return ::send(fd.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL); }) < 0)
        return std::unexpected(osError("send"));
    pollfd p{fd.get(), POLLIN, 0};
    // One wait for what remains of the deadline; the first datagram from the peer is taken as the
    // reply, and any later one is never read.
    const int n = retryOnInterrupt([&] { return ::poll(&p, 1, msLeft(deadline)); });
    if (n < 0) return std::unexpected(osError("poll"));
    if (n == 0) return std::unexpected(timedOut("receive"));
    std::string reply(std::max<std::size_t>(maxReply, 1), '\0');
    const auto got = retryOnInterrupt([&] { return ::recv(fd.get(), reply.data(), reply.size(), 0); });
    if (got < 0) return std::unexpected(osError("receive"));
    reply.resize(static_cast<std::size_t>(got));
    return reply;
}

}  // namespace bv::platform

#endif  // _WIN32
