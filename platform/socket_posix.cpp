/*
 * Waits on, reads from, writes to and inspects connected sockets on POSIX, taking each socket as
 * the integer handle the rest of the program passes around. waitReadable and waitWritable share
 * waitFor, a single poll with a clamped timeout. socketPeerGone combines a zero-timeout wait with
 * a one-byte peek. Interrupted calls are retried through retryOnInterrupt, so a signal does not
 * show up as a failure.
 */
#ifndef _WIN32

#include <algorithm>
#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "platform/platform.h"
#include "platform/socket_address.h"
#include "platform/posix_util.h"

namespace bv::platform {

using posix::retryOnInterrupt;

namespace {

SocketWait waitFor(std::intptr_t sock, short events, std::chrono::milliseconds timeout) {
    pollfd p{static_cast<int>(sock), events, 0};
    // A negative timeout becomes 0, a check without waiting, instead of poll's wait forever; the
    // 2^30 cap keeps the count within int.
    const int ms = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, 1 << 30));
    const int n = retryOnInterrupt([&] { return ::poll(&p, 1, ms); });
    if (n < 0) return SocketWait::failed;
    if (n == 0) return SocketWait::timedOut;
    // A hang-up still leaves what arrived before it to read.
    if ((p.revents & events) != 0) return SocketWait::ready;
    // Only an error or a hang-up was reported. The hang-up counts as ready for readers, so they
    // read the remaining data and then the 0 of end of stream, while writers get failed.
    return (p.revents & POLLHUP) != 0 && (events & POLLIN) != 0 ? SocketWait::ready : SocketWait::failed;
}

}  // namespace

SocketWait waitReadable(std::intptr_t sock, std::chrono::milliseconds timeout) {
    return waitFor(sock, POLLIN, timeout);
}

SocketWait waitWritable(std::intptr_t sock, std::chrono::milliseconds timeout) {
    return waitFor(sock, POLLOUT, timeout);
}

std::ptrdiff_t socketReceive(std::intptr_t sock, std::span<char> buffer) {
    return retryOnInterrupt([&] { return ::recv(static_cast<int>(sock), buffer.data(), buffer.size(), 0); });
}

std::ptrdiff_t socketSend(std::intptr_t sock, std::string_view bytes) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
    return retryOnInterrupt(
        [&] { return ::send(static_cast<int>(sock), bytes.data(), bytes.size(), MSG_NOSIGNAL); });
}

bool socketPeerGone(std::intptr_t sock) {
    // Not readable means the peer is still there. A peek of 0 bytes is the peer's orderly end, and
    // a real error other than "nothing to read after all" also counts as gone. A peeked byte stays
    // for the next read.
    if (waitFor(sock, POLLIN, std::chrono::milliseconds(0)) != SocketWait::ready) return false;
    char byte;
    const auto n = retryOnInterrupt(
        [&] { return ::recv(static_cast<int>(sock), &byte, 1, MSG_PEEK | MSG_DONTWAIT); });
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

void socketShutdown(std::intptr_t sock) { ::shutdown(static_cast<int>(sock), SHUT_RDWR); }

SocketAddress socketPeerAddress(std::intptr_t sock) {
    sockaddr_storage addr{};
    socklen_t size = sizeof addr;
    if (::getpeername(static_cast<int>(sock), reinterpret_cast<sockaddr*>(&addr), &size) != 0) return {};
    return addressOf(reinterpret_cast<const sockaddr*>(&addr));
}

SocketAddress socketLocalAddress(std::intptr_t sock) {
    sockaddr_storage addr{};
    socklen_t size = sizeof addr;
    if (::getsockname(static_cast<int>(sock), reinterpret_cast<sockaddr*>(&addr), &size) != 0) return {};
    return addressOf(reinterpret_cast<const sockaddr*>(&addr));
}

}  // namespace bv::platform

#endif  // _WIN32
