/*
 * Answers the Linux side of firewall.h. readFirewall finds which firewall is on, firewalld first
 * and then ufw, runs its tool for the rules and hands the text to the fw parsers and judge.
 * firewallState keeps only the judged state. firewallAllow also uses which firewall answered to
 * build one shell script of firewall-cmd or ufw commands, run through pkexec so the administrator
 * prompt appears once. All tool calls in one reading share a single deadline, so the limit bounds
 * the whole reading, not each call.
 */
#ifndef _WIN32

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/firewall.h"
#include "platform/firewall_rules.h"
#include "platform/platform.h"
#include "platform/tool_run.h"

namespace bv::platform {

namespace {

using Clock = std::chrono::steady_clock;

// A shell script's word in single quotes.
std::string shellQuote(const std::string& text) {
    // Each quote inside closes the word, adds an escaped quote and reopens it, so it's becomes
    // 'it'\''s'; used for the tool paths written into the script.
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string portProto(const FirewallTarget& t) {
    // Only "UDP" or "udp" gives udp; any other proto, empty included, is written as tcp, so port
    // 19132 with "UDP" yields "19132/udp".
    std::string proto = t.proto == "UDP" || t.proto == "udp" ? "udp" : "tcp";
    return std::to_string(t.port) + "/" + proto;
}

// unknown means no usable answer; firewallAllow then takes the ufw path.
enum class Which { none, ufw, firewalld, unknown };

struct Reading {
    Which which = Which::none;
    FirewallState state = FirewallState::ok;
};

// firewalld first: it answers without administrator rights; ufw's status
// needs them, and an unreadable ufw leaves the answer unknown.
Reading readFirewall(const std::vector<FirewallTarget>& targets, const FirewallTools& tools, Clock::time_point deadline) {
    const ToolRun fwState = runTool(tools.firewallCmd, {"--state"}, deadline);
    if (fwState.kind == ToolRun::Kind::timedOut) return {Which::unknown, FirewallState::unknown};
    // firewalld counts as on only when firewall-cmd exits 0 with output starting "running"; an
    // absent tool, another exit code or other text falls through to ufw.
    if (fwState.kind == ToolRun::Kind::done && fwState.code == 0 && fwState.output.find("running") == 0) {
        const ToolRun ports = runTool(tools.firewallCmd, {"--list-ports"}, deadline);
        const ToolRun services = runTool(tools.firewallCmd, {"--list-services"}, deadline);
        if (ports.kind != ToolRun::Kind::done || ports.code != 0 || services.kind != ToolRun::Kind::done ||
            services.code != 0)
            return {Which::firewalld, FirewallState::unknown};
        std::vector<fw::PortRule> rules = fw::parseFirewalldPorts(ports.output);
        std::string list = services.output;
        // The service names are split on whitespace and each is looked up, since a listed service
        // opens its ports just as listed ports do; all of them become allow rules.
        size_t i = 0;
        while (i < list.size()) {
            while (i < list.size() && std::isspace(static_cast<unsigned char>(list[i]))) ++i;
            const size_t start = i;
            while (i < list.size() && !std::isspace(static_cast<unsigned char>(list[i]))) ++i;
            if (i == start) break;
            const ToolRun info = runTool(tools.firewallCmd, {"--info-service=" + list.substr(start, i - start)}, deadline);
            if (info.kind != ToolRun::Kind::done) return {Which::firewalld, FirewallState::unknown};
            for (auto& r : fw::parseFirewalldPorts(fw::firewalldServicePorts(info.output))) rules.push_back(r);
        }
        return {Which::firewalld, fw::judge(rules, targets)};
    }
    const ToolRun ufw = runTool(tools.ufw, {"status", "verbose"}, deadline);
    if (ufw.kind == ToolRun::Kind::notInstalled) return {Which::none, FirewallState::ok};
    if (ufw.kind == ToolRun::Kind::timedOut) return {Which::unknown, FirewallState::unknown};
    // parseUfwStatus gives unreadable when no "Status:" line appears, which falls to the unknown
    // return below.
    const fw::UfwStatus status = fw::parseUfwStatus(ufw.output);
    switch (status.kind) {
        case fw::UfwStatus::Kind::inactive: return {Which::none, FirewallState::ok};
        case fw::UfwStatus::Kind::active: return {Which::ufw, fw::judge(status.rules, targets, status.allowsByDefault)};
        case fw::UfwStatus::Kind::unreadable: break;
    }
    return {Which::unknown, FirewallState::unknown};
}

}  // namespace

FirewallState firewallState(const std::vector<FirewallTarget>& targets, const FirewallTools& tools,
                            std::chrono::milliseconds limit) {
    // Only targets with a port count on Linux; program-only targets cannot be judged here, the
    // same answer judge gives.
    if (std::ranges::none_of(targets, [](const FirewallTarget& t) { return t.port > 0; })) return FirewallState::unknown;
    return readFirewall(targets, tools, Clock::now() + limit).state;
}

std::expected<void, AllowFailure> firewallAllow(const std::vector<FirewallTarget>& all, const FirewallTools& tools,
                       std::chrono::milliseconds wait) {
    std::vector<FirewallTarget> targets;
    for (const auto& t : all)
        if (t.port > 0) targets.push_back(t);
    if (targets.empty()) return {};
    // This reading gets a fixed 15 seconds; wait is kept for the prompt alone.
    const Reading now = readFirewall(targets, tools, Clock::now() + std::chrono::seconds(15));
    // firewalld not running and ufw inactive or absent: success without any prompt.
    if (now.which == Which::none) return {};
    // One prompt: every change goes into one script run as administrator.
    std::string script;
    if (now.which == Which::firewalld) {
        const std::string cmd = shellQuote(tools.firewallCmd.string());
        std::string ports;
        for (const auto& t : targets) ports += " --add-port=" + portProto(t);
        // Runtime rules go first and, only if that succeeds, the same ports permanently: for 25565
        // TCP the script is 'firewall-cmd' --add-port=25565/tcp && 'firewall-cmd' --permanent
        // --add-port=25565/tcp.
        script = cmd + ports + " && " + cmd + " --permanent" + ports;
    } else {
        // ufw, also when its status could not be read without the rights.
        const std::string cmd = shellQuote(tools.ufw.string());
        for (const auto& t : targets) {
            // Deletes are silenced and ended with ";" so a deny or reject rule that does not exist
            // fails quietly without stopping the script.
            script += cmd + " delete deny " + portProto(t) + " >/dev/null 2>&1; ";
            script += cmd + " delete reject " + portProto(t) + " >/dev/null 2>&1; ";
        }
        std::vector<std::string> allows;
        for (const auto& t : targets) allows.push_back(cmd + " allow " + portProto(t));
        // The allows are chained with &&, so the first failing allow stops the script and its exit
        // code becomes the script's.
        for (size_t i = 0; i < allows.size(); ++i) script += (i ? " && " : "") + allows[i];
    }
    const ToolRun run = runTool(tools.pkexec, {"/bin/sh", "-c", script}, Clock::now() + wait);
    using Kind = AllowFailure::Kind;
    if (run.kind == ToolRun::Kind::notInstalled) return std::unexpected(AllowFailure{Kind::failed, run.output});
    if (run.kind == ToolRun::Kind::timedOut)
        return std::unexpected(AllowFailure{Kind::timedOut, "no answer to the administrator prompt"});
    // pkexec exits 126 when its dialog is dismissed and 127 when authorisation is not obtained;
    // other nonzero codes come from the script.
    if (run.code == 126) return std::unexpected(AllowFailure{Kind::cancelled, "prompt dismissed"});
    if (run.code == 127) return std::unexpected(AllowFailure{Kind::refused, "not authorised"});
    if (run.code != 0) {
        // At most 300 characters of output go into what, with trailing line breaks removed.
        std::string out = run.output.substr(0, 300);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return std::unexpected(AllowFailure{Kind::failed, "exit " + std::to_string(run.code) + ": " + out});
    }
    return {};
}

}  // namespace bv::platform

#endif  // _WIN32
