// Reading the answers of the Linux firewall tools (ufw and firewalld) and
// judging the server ports against the rules they list. Pure functions, so
// the tools' real output shapes can be checked without the tools.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/firewall.h"

namespace bv::platform::fw {

// One rule for incoming traffic to a port range; proto "tcp", "udp", or
// empty for both.
struct PortRule {
    int from = 0;
    int to = 0;
    std::string proto;
    bool allow = true;
    bool operator==(const PortRule&) const = default;
};

struct UfwStatus {
    enum class Kind { active, inactive, unreadable };
    Kind kind = Kind::unreadable;
    bool allowsByDefault = false;  // "Default: allow (incoming)"
    std::vector<PortRule> rules;   // in ufw's order: the first that matches decides
};
// `ufw status verbose`: its status line, default policy and the rules open
// to anyone (rules for one source only, outgoing rules and application
// profiles are left out).
UfwStatus parseUfwStatus(std::string_view text);

// "25565/tcp 19132/udp 27000-27010/udp" (firewall-cmd --list-ports, or the
// "ports:" line of --info-service): allow rules.
std::vector<PortRule> parseFirewalldPorts(std::string_view text);
// The "ports:" line of `firewall-cmd --info-service=<name>`, without its label.
std::string firewalldServicePorts(std::string_view info);

// The state of the targets under these rules: the first matching rule decides
// each target; none matching is "missing" unless everything is allowed by default.
FirewallState judge(const std::vector<PortRule>& rules, const std::vector<FirewallTarget>& targets,
                    bool allowsByDefault = false);

}  // namespace bv::platform::fw
