// The HTTP side of addresses, the reachability check, the public IP and the
// firewall.
#pragma once

#include <functional>
#include <vector>

#include <httplib.h>

#include "net/reach.h"
#include "server/server.h"

namespace bv {

void getServerAddress(const httplib::Request& req, httplib::Response& res, Server& server);
// Body {"kind": text}; a body that cannot be read counts as an empty kind.
void postReachCheck(const httplib::Request& req, httplib::Response& res, Server& server, const ReachDeps& deps);
void getPublicIP(const httplib::Request& req, httplib::Response& res);
// Allows the targets, then answers {"firewall": state} read afresh.
void postFirewallAllow(const httplib::Request& req, httplib::Response& res,
                       const std::vector<platform::FirewallTarget>& targets);

}  // namespace bv
