/*
 * Lists this computer's IPv4 addresses as shown to players on the same network. It filters the
 * platform's interface list: down, loopback and virtual-bridge interfaces are dropped, addresses
 * are reduced to dotted IPv4, and link-local ones are removed.
 */
#include "net/lan_ips.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "core/text.h"

namespace bv {

namespace {

bool virtualBridge(const std::string& name) {
    // Matched as a substring ignoring ASCII case, so "vEthernet (WSL)" counts as a bridge.
    static constexpr std::array<std::string_view, 4> kinds{"vmware", "virtualbox", "vethernet", "docker"};
    const std::string lower = lowerAscii(name);
    for (std::string_view kind : kinds)
        if (lower.find(kind) != std::string::npos) return true;
    return false;
}

// Dotted IPv4 text of an IPv4 address or of one written in IPv6 form
// (::ffff:a.b.c.d); empty for anything else.
std::string ipv4Of(const std::string& address) {
    const auto ip = platform::parseIp(address);
    if (!ip) return {};
    if (ip->v4()) return platform::ipText(*ip);
    // The 12-byte prefix of an IPv4-mapped IPv6 address. The last 4 bytes then form the IPv4
    // address.
    static constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (!std::equal(std::begin(kMapped), std::end(kMapped), ip->bytes.begin())) return {};
    return platform::ipText(platform::IpAddress{{ip->bytes.begin() + 12, ip->bytes.end()}});
}

}  // namespace

std::vector<std::string> lanIPsOf(const std::vector<platform::NetInterface>& interfaces) {
    std::vector<std::string> out;
    for (const auto& iface : interfaces) {
        if (!iface.up || iface.loopback || virtualBridge(iface.name)) continue;
        for (const std::string& address : iface.addresses) {
            const std::string v4 = ipv4Of(address);
            // Skips addresses that are not IPv4 and link-local addresses (169.254.x.x).
            if (v4.empty() || v4.starts_with("169.254.")) continue;
            out.push_back(v4);
        }
    }
    return out;
}

std::vector<std::string> lanIPs() { return lanIPsOf(platform::networkInterfaces()); }

}  // namespace bv
