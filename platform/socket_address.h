// Socket addresses to and from this layer's plain types, written once for
// both systems (their socket headers differ, the calls do not).
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstdint>

#include "platform/platform.h"

namespace bv::platform {

// The IP text and port of an IPv4 or IPv6 address; empty for any other.
SocketAddress addressOf(const sockaddr* address);

// The family's any-address (IPv4 or IPv6) with `port`; its length.
int anyAddress(int family, std::uint16_t port, sockaddr_storage& address);

}  // namespace bv::platform
