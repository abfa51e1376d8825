// This computer's addresses on its local networks, as friends on the same
// network would type them.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace bv {

// The IPv4 addresses (also written in IPv6 form) of the interfaces that are
// up, not loopback and not a virtual machine's or container's bridge; link-local
// addresses are left out. In the system's order.
std::vector<std::string> lanIPsOf(const std::vector<platform::NetInterface>& interfaces);
std::vector<std::string> lanIPs();

}  // namespace bv
