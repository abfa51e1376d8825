/*
 * Windows counterpart of the outgoing connections. tcpConnect tries each resolved address of
 * either family with a non-blocking connect under one shared deadline. udpRequest sends one
 * datagram to the first IPv4 address and waits for one reply. Host names are converted from UTF-8
 * and resolved with GetAddrInfoW after Winsock is started. Winsock codes become OsError with the
 * system's English text where it is plain ASCII. The local Socket type closes a socket on every
 * early return until release hands it to a TcpConnection.
 */
#ifdef _WIN32

#include <winsock2.h>
#include <ws2tcpip.h>
#include "platform/win_util.h"  // first: Winsock before windows.h

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "platform/outgoing.h"
#include "platform/platform.h"
#include "platform/shared_parts.h"

namespace bv::platform {

using Clock = std::chrono::steady_clock;

namespace detail {
// Handles on this side are SOCKET values stored in intptr_t, so the cast back is exact.
void closeSocketHandle(std::intptr_t handle) { ::closesocket(static_cast<SOCKET>(handle)); }
}  // namespace detail

namespace {

// Winsock's messages come from the system's table like any other error.
OsError socketError(const std::string& what, int code = WSAGetLastError()) {
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its address in
    // text, hence the cast of &text and the LocalFree below.
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&text), 0,
        nullptr);
    // This fallback is kept when no message exists or the message has non-ASCII characters; it
    // reads as "connect: error " followed by the code.
    std::string message = what + ": error " + std::to_string(code);
    // Only the plain ASCII of an English message, so no conversion is needed.
    if (length && std::all_of(text, text + length, [](wchar_t c) { return c < 0x80; })) {
        std::string english(text, text + length);
        // System messages end with a line break and sometimes a space; these are trimmed so the
        // text fits inside a longer message.
        while (!english.empty() && (english.back() == '\n' || english.back() == '\r' || english.back() == ' '))
            english.pop_back();
        message = what + ": " + english;
    }
    if (text) LocalFree(text);
    return {OsErrorKind::failed, code, message};
}

// Owns one SOCKET and closes it on destruction unless release was called first. It is movable so
// connectOne can return it inside OsResult, but it cannot be move-assigned.
class Socket {
public:
    explicit Socket(SOCKET sock = INVALID_SOCKET) : sock_(sock) {}
    Socket(Socket&& other) noexcept : sock_(other.release()) {}
    Socket& operator=(Socket&&) = delete;
    ~Socket() {
        if (sock_ != INVALID_SOCKET) ::closesocket(sock_);
    }
    SOCKET get() const { return sock_; }
    explicit operator bool() const { return sock_ != INVALID_SOCKET; }
    SOCKET release() { return std::exchange(sock_, INVALID_SOCKET); }

private:
    SOCKET sock_;
};

// Not inherited by the programs we start, which must not keep a connection
// of ours open.
Socket openSocket(int family, int type, int protocol) {
    // WSASocketW returns INVALID_SOCKET on failure, which the Socket's bool test reports.
    // WSA_FLAG_OVERLAPPED allows overlapped I/O on the socket.
    return Socket(WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
}

struct AddrInfoFree {
    void operator()(ADDRINFOW* list) const { ::FreeAddrInfoW(list); }
};
using AddrList = std::unique_ptr<ADDRINFOW, AddrInfoFree>;

// Winsock must be started before GetAddrInfoW. The host is converted from UTF-8 in two passes: the
// first call measures and the second fills. An empty host or a failed conversion measures 0 and
// gives an empty name. GetAddrInfoW returns a Winsock code, which socketError describes.
OsResult<AddrList> resolve(const std::string& host, int port, int family, int type) {
    if (port <= 0 || port > 65535) return std::unexpected(OsError{OsErrorKind::failed, WSAEINVAL, "port out of range"});
    if (!win::startWinsock()) return std::unexpected(socketError("start Winsock"));
    const int size = MultiByteToWideChar(CP_UTF8, 0, host.data(), static_cast<int>(host.size()), nullptr, 0);
    std::wstring name(static_cast<std::size_t>(std::max(size, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, host.data(), static_cast<int>(host.size()), name.data(), size);
    ADDRINFOW hints{};
    hints.ai_family = family;
    hints.ai_socktype = type;
    hints.ai_flags = AI_NUMERICSERV;
    ADDRINFOW* list = nullptr;
    const std::wstring service = std::to_wstring(port);
    const int rc = ::GetAddrInfoW(name.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) return std::unexpected(socketError("resolve " + host, rc));
    return AddrList(list);
}

// Remaining milliseconds, clamped to 0 when past and to at most 2^30, for both select's timeval
// and WSAPoll.
int msLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

OsError timedOut(const std::string& what) { return {OsErrorKind::timedOut, WSAETIMEDOUT, what + ": timed out"}; }

// FIONBIO takes nonzero for non-blocking, so the value is the inverse of blocking.
bool setBlocking(SOCKET sock, bool blocking) {
    u_long nonBlocking = blocking ? 0 : 1;
    return ::ioctlsocket(sock, FIONBIO, &nonBlocking) == 0;
}

// A non-blocking connect to one address, finished within the deadline.
// select, not WSAPoll: WSAPoll does not report a refused connection on
// Windows 10 before 2004.
OsResult<Socket> connectOne(const ADDRINFOW& a, Clock::time_point deadline) {
    // The socket is created blocking and switched to non-blocking before connect, so that
    // WSAEWOULDBLOCK then means the connect is under way.
    Socket sock = openSocket(a.ai_family, a.ai_socktype, a.ai_protocol);
    if (!sock) return std::unexpected(socketError("socket"));
    if (!setBlocking(sock.get(), false)) return std::unexpected(socketError("socket"));
    if (::connect(sock.get(), a.ai_addr, static_cast<int>(a.ai_addrlen)) != 0) {
        if (WSAGetLastError() != WSAEWOULDBLOCK) return std::unexpected(socketError("connect"));
        // A completed connect shows in the write set and a failed one in the exception set. select
        // ignores its first argument on Windows, hence the 0.
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(sock.get(), &writable);
        FD_SET(sock.get(), &failed);
        const int ms = msLeft(deadline);
        // Splits the milliseconds into seconds and microseconds; for example, 2750 ms gives 2 s
        // and 750000 µs.
        timeval limit{ms / 1000, ms % 1000 * 1000};
        const int n = ::select(0, nullptr, &writable, &failed, &limit);
        if (n == SOCKET_ERROR) return std::unexpected(socketError("select"));
        if (n == 0) return std::unexpected(timedOut("connect"));
        int err = 0;
        int len = sizeof err;
        ::getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
        // Either set may have fired, so SO_ERROR is what tells a refused or unreachable connect
        // from a completed one.
        if (err != 0) return std::unexpected(socketError("connect", err));
    }
    // Back to blocking: the callers wait with waitReadable and friends.
    if (!setBlocking(sock.get(), true)) return std::unexpected(socketError("socket"));
    return sock;
}

}  // namespace

// Same order as on POSIX: each address in turn under one deadline, the last failure returned when
// all fail, and "no address" kept for an empty list.
OsResult<TcpConnection> tcpConnect(const std::string& host, int port, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    auto list = resolve(host, port, AF_UNSPEC, SOCK_STREAM);
    if (!list) return std::unexpected(list.error());
    OsError last{OsErrorKind::failed, 0, "connect: no address"};
    for (const ADDRINFOW* a = list->get(); a; a = a->ai_next) {
        if (Clock::now() >= deadline) return std::unexpected(timedOut("connect"));
        auto sock = connectOne(*a, deadline);
        // release empties the Socket so its destructor does not close the handle the connection
        // now holds.
        if (sock) return TcpConnection(static_cast<std::intptr_t>(sock->release()));
        last = sock.error();
    }
    return std::unexpected(last);
}

// Only the first IPv4 address is used. The datagram goes out with a blocking send, and WSAPoll
// then waits for one reply until the deadline.
OsResult<std::string> udpRequest(const std::string& host, int port, std::string_view datagram,
                                 std::chrono::milliseconds timeout, std::size_t maxReply) {
    const auto deadline = Clock::now() + timeout;
    auto list = resolve(host, port, AF_INET, SOCK_DGRAM);
    if (!list) return std::unexpected(list.error());
    const ADDRINFOW& a = *list->get();
    Socket sock = openSocket(a.ai_family, a.ai_socktype, a.ai_protocol);
    if (!sock) return std::unexpected(socketError("socket"));
    // Connected, so only the peer's answer is read and an ICMP refusal shows.
    if (::connect(sock.get(), a.ai_addr, static_cast<int>(a.ai_addrlen)) != 0)
        return std::unexpected(socketError("connect"));
    if (::send(sock.get(), datagram.data(), static_cast<int>(datagram.size()), 0) == SOCKET_ERROR)
        return std::unexpected(socketError("send"));
    WSAPOLLFD p{sock.get(), POLLRDNORM, 0};
    const int n = WSAPoll(&p, 1, msLeft(deadline));
    if (n == SOCKET_ERROR) return std::unexpected(socketError("poll"));
    if (n == 0) return std::unexpected(timedOut("receive"));
    // At least one byte, so a maxReply of 0 still gives recv a buffer; for example, maxReply 512
    // allocates 512 zero bytes.
    std::string reply(std::max<std::size_t>(maxReply, 1), '\0');
    const int got = ::recv(sock.get(), reply.data(), static_cast<int>(reply.size()), 0);
    // A longer datagram fills the buffer and reports so; the rest is dropped,
    // as intended.
    if (got == SOCKET_ERROR && WSAGetLastError() == WSAEMSGSIZE) return reply;
    if (got == SOCKET_ERROR) return std::unexpected(socketError("receive"));
    // Shrinks the buffer to what arrived; for example, a 40-byte answer in a 512-byte buffer
    // returns 40 bytes.
    reply.resize(static_cast<std::size_t>(got));
    return reply;
}

}  // namespace bv::platform

#endif  // _WIN32
