// The firewall in front of the servers: whether it lets them in, and adding
// the rules that do, with the system's administrator prompt.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace bv::platform {

// ---------------------------------------------------------------- firewall

// What the firewall must let in for a server: its program (what Windows
// rules name) and a port with its protocol ("TCP" or "UDP"; what ufw and
// firewalld rules name). Each system looks at the half it knows.
struct FirewallTarget {
    std::filesystem::path program;
    int port = 0;
    std::string proto;
    bool operator==(const FirewallTarget&) const = default;
};

// ok: nothing is in the way (no firewall on, or every target allowed);
// missing: some target has no allow rule; blocked: a rule refuses some
// target; unknown: no targets, or no usable answer in time.
enum class FirewallState { ok, missing, blocked, unknown };
std::string_view firewallStateText(FirewallState state);  // "ok", "missing", "blocked", "unknown"

// The firewall tools, as programs to run (a bare name is looked up on PATH):
// ufw, firewall-cmd and pkexec here; Windows runs its own PowerShell.
struct FirewallTools {
    std::filesystem::path ufw = "ufw";
    std::filesystem::path firewallCmd = "firewall-cmd";
    std::filesystem::path pkexec = "pkexec";
};

// Reads the active firewall's rules for the targets; a tool that has not
// answered within `limit` makes the state unknown.
FirewallState firewallState(const std::vector<FirewallTarget>& targets, const FirewallTools& tools,
                            std::chrono::milliseconds limit);
// Why allowing failed: the user dismissed the administrator prompt, the
// prompt did not grant the rights, nobody answered it in time, or the tools
// failed (`what` says how, in English).
struct AllowFailure {
    enum class Kind { cancelled, refused, timedOut, failed };
    Kind kind = Kind::failed;
    std::string what;
};
// Adds allow rules for the targets (replacing rules that refuse them) with
// one administrator prompt, waiting up to `wait` for it. With no firewall on
// there is nothing to do.
std::expected<void, AllowFailure> firewallAllow(const std::vector<FirewallTarget>& targets, const FirewallTools& tools,
                       std::chrono::milliseconds wait);

}  // namespace bv::platform
