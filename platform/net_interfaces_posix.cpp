/*
 * Lists the machine's interfaces from getifaddrs, which gives one entry per address. entryFor
 * folds entries with the same interface name into one NetInterface, and addressOf turns each IPv4
 * or IPv6 address into text.
 */
#ifndef _WIN32

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "platform/platform.h"
#include "platform/socket_address.h"

namespace bv::platform {

namespace {

// The linear search by name keeps the order in which names first appear; the up and loopback flags
// come from that first entry only.
NetInterface& entryFor(std::vector<NetInterface>& list, const ifaddrs* ifa) {
    for (auto& entry : list)
        if (entry.name == ifa->ifa_name) return entry;
    NetInterface& entry = list.emplace_back();
    entry.name = ifa->ifa_name;
    entry.up = (ifa->ifa_flags & IFF_UP) != 0;
    entry.loopback = (ifa->ifa_flags & IFF_LOOPBACK) != 0;
    return entry;
}

}  // namespace

std::vector<NetInterface> networkInterfaces() {
    std::vector<NetInterface> list;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return list;
    for (const ifaddrs* ifa = all; ifa != nullptr; ifa = ifa->ifa_next) {
        NetInterface& entry = entryFor(list, ifa);
        // The entry is made before this check, so an interface with no address is still listed.
        if (ifa->ifa_addr == nullptr) continue;
        if (std::string text = addressOf(ifa->ifa_addr).ip; !text.empty()) entry.addresses.push_back(std::move(text));
    }
    freeifaddrs(all);
    return list;
}

}  // namespace bv::platform

#endif
