// IP addresses to and from text, the same calls on every system.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include "platform/platform.h"

namespace bv::platform {

std::optional<IpAddress> parseIp(const std::string& text) {
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(&v4);
        return IpAddress{{b, b + 4}};
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) return IpAddress{{v6.s6_addr, v6.s6_addr + 16}};
    return std::nullopt;
}

std::string ipText(const IpAddress& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.bytes.size() == 4) inet_ntop(AF_INET, address.bytes.data(), text, sizeof text);
    if (address.bytes.size() == 16) inet_ntop(AF_INET6, address.bytes.data(), text, sizeof text);
    return text;
}

}  // namespace bv::platform
