#ifdef _WIN32

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <climits>

#include "platform/platform.h"
#include "platform/socket_address.h"

namespace bv::platform {

namespace {

SOCKET socketOf(std::intptr_t sock) { return static_cast<SOCKET>(sock); }

// Whether socketShutdown ended this socket: a send after it fails so, and
// sending nothing sends nothing otherwise.
bool wasShutDown(SOCKET sock) {
    return ::send(sock, "", 0, 0) == SOCKET_ERROR && WSAGetLastError() == WSAESHUTDOWN;
}

// POLLRDNORM and POLLWRNORM: WSAPoll refuses the priority bits that POLLIN
// and POLLOUT carry elsewhere. The wait goes in slices: Windows does not
// promise that another thread's shutdown ends a poll, as it does on Linux.
SocketWait waitFor(std::intptr_t sock, short events, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::milliseconds kSlice{250};
    const auto deadline = Clock::now() + std::max(timeout, std::chrono::milliseconds(0));
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        WSAPOLLFD p{socketOf(sock), events, 0};
        const int n = WSAPoll(&p, 1, static_cast<int>(std::clamp(left, std::chrono::milliseconds(0), kSlice).count()));
        if (n == SOCKET_ERROR) return SocketWait::failed;
        if (n > 0) {
            // A hang-up still leaves what arrived before it to read.
            if ((p.revents & events) != 0) return SocketWait::ready;
            return (p.revents & POLLHUP) != 0 && (events & POLLRDNORM) != 0 ? SocketWait::ready : SocketWait::failed;
        }
        if (wasShutDown(socketOf(sock))) return SocketWait::failed;
        if (left <= kSlice) return SocketWait::timedOut;
    }
}

int chunk(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, INT_MAX)); }

}  // namespace

SocketWait waitReadable(std::intptr_t sock, std::chrono::milliseconds timeout) {
    return waitFor(sock, POLLRDNORM, timeout);
}

SocketWait waitWritable(std::intptr_t sock, std::chrono::milliseconds timeout) {
    return waitFor(sock, POLLWRNORM, timeout);
}

std::ptrdiff_t socketReceive(std::intptr_t sock, std::span<char> buffer) {
    const int n = ::recv(socketOf(sock), buffer.data(), chunk(buffer.size()), 0);
    return n == SOCKET_ERROR ? -1 : n;
}

// Windows raises no signal for a peer that has gone: the send just fails.
std::ptrdiff_t socketSend(std::intptr_t sock, std::string_view bytes) {
    const int n = ::send(socketOf(sock), bytes.data(), chunk(bytes.size()), 0);
    return n == SOCKET_ERROR ? -1 : n;
}

// Readable with nothing to read is the peer's end (or a reset). Counting the
// waiting bytes, unlike a peek, cannot block when another thread took them
// in between.
bool socketPeerGone(std::intptr_t sock) {
    WSAPOLLFD p{socketOf(sock), POLLRDNORM, 0};
    const int n = WSAPoll(&p, 1, 0);
    if (n <= 0) return false;
    u_long waiting = 0;
    if (::ioctlsocket(socketOf(sock), FIONREAD, &waiting) != 0) return true;
    return waiting == 0;
}

// A receive blocked in another thread is pending I/O on the socket, which
// the shutdown alone does not end; cancelling it does.
void socketShutdown(std::intptr_t sock) {
    ::shutdown(socketOf(sock), SD_BOTH);
    CancelIoEx(reinterpret_cast<HANDLE>(sock), nullptr);
}

SocketAddress socketPeerAddress(std::intptr_t sock) {
    sockaddr_storage addr{};
    int size = sizeof addr;
    if (::getpeername(socketOf(sock), reinterpret_cast<sockaddr*>(&addr), &size) != 0) return {};
    return addressOf(reinterpret_cast<const sockaddr*>(&addr));
}

SocketAddress socketLocalAddress(std::intptr_t sock) {
    sockaddr_storage addr{};
    int size = sizeof addr;
    if (::getsockname(socketOf(sock), reinterpret_cast<sockaddr*>(&addr), &size) != 0) return {};
    return addressOf(reinterpret_cast<const sockaddr*>(&addr));
}

}  // namespace bv::platform

#endif  // _WIN32
