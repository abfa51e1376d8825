// The firewall as the reachability check and the page see it: the servers'
// programs and ports, the state text, and allowing them with Korean errors.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "platform/firewall.h"

namespace bv {

class Server;

// Program paths whose rules matter, without duplicates (ignoring case) and
// only those that exist: the managed runtimes first, then every server's
// configured Java path and every Bedrock server's program, in registry order.
std::vector<std::filesystem::path> firewallPaths(const std::vector<std::filesystem::path>& runtimes,
                                                 const std::vector<std::shared_ptr<Server>>& servers);
// What the firewall must let in: each of firewallPaths, and every port each
// server needs forwarded with that server's program.
std::vector<platform::FirewallTarget> firewallTargets(const std::vector<std::filesystem::path>& runtimes,
                                                      const std::vector<std::shared_ptr<Server>>& servers);

// "ok", "missing", "blocked" or "unknown"; 15 s at most.
std::string firewallState(const std::vector<platform::FirewallTarget>& targets);
// One administrator prompt; the Korean error when it was refused or failed.
Status firewallAllow(const std::vector<platform::FirewallTarget>& targets);

}  // namespace bv
