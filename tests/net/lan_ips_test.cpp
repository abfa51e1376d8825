/*
 * Tests lanIPsOf, which filters a list of platform interfaces down to the IPv4 LAN addresses worth
 * showing. It also runs lanIPs on the real machine and checks that its result holds no loopback or
 * link-local address and only IPv4.
 */
#include <gtest/gtest.h>

#include "net/lan_ips.h"

namespace bv {
namespace {

using Iface = platform::NetInterface;

TEST(LanIPs, KeepsOnlyUpIPv4AddressesOfRealInterfaces) {
    const std::vector<Iface> interfaces{
        {"lo", true, true, {"127.0.0.1", "::1"}},
        {"eth0", true, false, {"192.168.0.12", "fe80::1", "169.254.3.4"}},
        {"vEthernet (WSL)", true, false, {"172.20.0.1"}},
        {"VETHERNET (Default Switch)", true, false, {"172.21.0.1"}},
        {"docker0", true, false, {"172.17.0.1"}},
        {"VirtualBox Host-Only", true, false, {"192.168.56.1"}},
        {"VMware Network Adapter", true, false, {"192.168.57.1"}},
        {"wlan0", false, false, {"10.0.0.9"}},
        {"eth1", true, false, {"::ffff:10.1.2.3", "2001:db8::5"}},
    };
    // Only eth0's address and eth1's v4-mapped address, unwrapped, survive, in input order.
    // Loopback, 169.254, IPv6, the down wlan0 and the virtual adapters (names matched regardless
    // of case) are dropped.
    EXPECT_EQ(lanIPsOf(interfaces), (std::vector<std::string>{"192.168.0.12", "10.1.2.3"}));
}

TEST(LanIPs, ThisMachineHasNoLoopbackOrLinkLocalAmongThem) {
    // On a machine without a network the list may be empty, and then nothing is checked.
    for (const std::string& ip : lanIPs()) {
        EXPECT_FALSE(ip.starts_with("127.")) << ip;
        EXPECT_FALSE(ip.starts_with("169.254.")) << ip;
        EXPECT_TRUE(platform::parseIp(ip) && platform::parseIp(ip)->v4()) << ip;
    }
}

}  // namespace
}  // namespace bv
