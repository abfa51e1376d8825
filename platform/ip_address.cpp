// IP addresses to and from text and socket addresses, the same calls on
// every system.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include "platform/platform.h"
#include "platform/socket_address.h"

namespace bv::platform {

std::optional<IpAddress> parseIp(const std::string& text) {
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        // in_addr holds the address in network order, so its bytes in memory order are the dotted
        // parts from left to right.
        const auto* b = reinterpret_cast<const std::uint8_t*>(&v4);
        return IpAddress{{b, b + 4}};
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) return IpAddress{{v6.s6_addr, v6.s6_addr + 16}};
    return std::nullopt;
}

// A size other than 4 or 16 leaves the zero-filled buffer as it is, so the result is an empty
// string.
std::string ipText(const IpAddress& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.bytes.size() == 4) inet_ntop(AF_INET, address.bytes.data(), text, sizeof text);
    if (address.bytes.size() == 16) inet_ntop(AF_INET6, address.bytes.data(), text, sizeof text);
    return text;
}

// Any family other than IPv4 and IPv6 returns the defaults, an empty ip and port -1; callers such
// as networkInterfaces treat an empty ip as no address.
SocketAddress addressOf(const sockaddr* address) {
    SocketAddress out;
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) out.ip = text;
        // ntohs turns the network-order port into a host number, so bytes 0x1F 0x90 give 8080.
        out.port = ntohs(in->sin_port);
    } else if (address->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text)) out.ip = text;
        out.port = ntohs(in6->sin6_port);
    }
    return out;
}

// Builds the wildcard address for binding on every local address and returns its length for bind;
// any family other than AF_INET6 gets IPv4.
int anyAddress(int family, std::uint16_t port, sockaddr_storage& address) {
    // Zeroing first clears the fields not set below, such as the IPv6 flow label and scope id.
    address = {};
    if (family == AF_INET6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        v6->sin6_family = AF_INET6;
        v6->sin6_addr = in6addr_any;
        v6->sin6_port = htons(port);
        return sizeof(sockaddr_in6);
    }
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_ANY);
    v4->sin_port = htons(port);
    return sizeof(sockaddr_in);
}

}  // namespace bv::platform
