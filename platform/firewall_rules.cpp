/*
 * Turns ufw and firewalld listings into PortRule lists and judges the targets against them, and
 * names each FirewallState. lines and words split the output, port and portRules read port specs,
 * parseUfwStatus keeps only incoming rules open to anyone, and judge lets the first rule covering
 * a target's port and protocol decide it.
 */
#include "platform/firewall_rules.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace bv::platform {

std::string_view firewallStateText(FirewallState state) {
    switch (state) {
        case FirewallState::ok: return "ok";
        case FirewallState::missing: return "missing";
        case FirewallState::blocked: return "blocked";
        // unknown breaks out so that it and any value outside the four named ones reach the single
        // return below.
        case FirewallState::unknown: break;
    }
    return "unknown";
}

}  // namespace bv::platform

namespace bv::platform::fw {

namespace {

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        const size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        // Runs of whitespace separate words and no word is empty: " a  b " gives "a" and "b".
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    // A trailing newline adds no empty last line, while inner blank lines are kept: "a\r\n\nb"
    // gives "a", "", "b".
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

std::optional<int> port(std::string_view text) {
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be one port from 1 to 65535: "0", "70000", "80x", " 80" and "" all give
    // nothing.
    if (ec != std::errc() || end != text.data() + text.size() || v < 1 || v > 65535) return std::nullopt;
    return v;
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// "25565", "25565/tcp", "25560:25570/udp", "80,443/tcp" ("-" separates a
// range for firewalld); nothing for an application profile's name.
std::vector<PortRule> portRules(std::string_view text, bool allow, char rangeMark) {
    std::string proto;
    if (const size_t slash = text.find('/'); slash != std::string_view::npos) {
        proto = lower(text.substr(slash + 1));
        text = text.substr(0, slash);
        // A suffix other than tcp or udp, in any case, drops the whole spec; no suffix leaves
        // proto empty, meaning both.
        if (proto != "tcp" && proto != "udp") return {};
    }
    std::vector<PortRule> out;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const size_t mark = item.find(rangeMark);
        const auto from = port(item.substr(0, mark));
        // Without the mark the item is one port: "25560:25570/udp" gives 25560 to 25570 udp,
        // "80,443/tcp" gives 80 and 443 both tcp, and a name fails port and yields nothing.
        const auto to = mark == std::string_view::npos ? from : port(item.substr(mark + 1));
        // One bad item discards the rules already read from the same spec.
        if (!from || !to) return {};
        out.push_back({*from, *to, proto, allow});
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

}  // namespace

UfwStatus parseUfwStatus(std::string_view text) {
    UfwStatus out;
    bool inTable = false;
    for (std::string_view line : lines(text)) {
        const auto w = words(line);
        if (w.empty()) continue;
        if (w[0] == "Status:" && w.size() >= 2) {
            out.kind = w[1] == "active" ? UfwStatus::Kind::active : UfwStatus::Kind::inactive;
            continue;
        }
        if (w[0] == "Default:") {
            out.allowsByDefault = line.find("allow (incoming)") != std::string_view::npos;
            continue;
        }
        // Only lines after one starting with "--" are read as rules, so heading lines are never
        // taken for rules.
        if (w[0] == "--") {
            inTable = true;
            continue;
        }
        if (!inTable || w.size() < 3) continue;
        // To [(v6)] ACTION [IN|OUT|FWD] From...
        size_t i = 1;
        if (w[i] == "(v6)") ++i;
        if (i >= w.size()) continue;
        const std::string_view action = w[i++];
        // LIMIT still lets connections in, so it counts as an allow; other actions are skipped.
        const bool allow = action == "ALLOW" || action == "LIMIT";
        if (!allow && action != "DENY" && action != "REJECT") continue;
        if (i < w.size() && (w[i] == "OUT" || w[i] == "FWD")) continue;
        if (i < w.size() && w[i] == "IN") ++i;
        if (i >= w.size() || w[i] != "Anywhere") continue;
        if (w[0] == "Anywhere") {
            // A To column of Anywhere covers every port and both protocols.
            out.rules.push_back({1, 65535, "", allow});
            continue;
        }
        for (PortRule& r : portRules(w[0], allow, ':')) out.rules.push_back(std::move(r));
    }
    // Without a "Status:" line any rules read are dropped.
    if (out.kind == UfwStatus::Kind::unreadable) out.rules.clear();
    return out;
}

std::vector<PortRule> parseFirewalldPorts(std::string_view text) {
    std::vector<PortRule> out;
    for (std::string_view w : words(text))
        for (PortRule& r : portRules(w, true, '-')) out.push_back(std::move(r));
    return out;
}

std::string firewalldServicePorts(std::string_view info) {
    for (std::string_view line : lines(info)) {
        const auto w = words(line);
        if (w.empty() || w[0] != "ports:") continue;
        const size_t at = line.find("ports:");
        // Returns the text after the six-character label, leading space included, which
        // parseFirewalldPorts splits away; no "ports:" line gives an empty string.
        return std::string(line.substr(at + 6));
    }
    return {};
}

FirewallState judge(const std::vector<PortRule>& rules, const std::vector<FirewallTarget>& targets,
                    bool allowsByDefault) {
    bool missing = false;
    bool any = false;
    for (const FirewallTarget& t : targets) {
        if (t.port <= 0) continue;  // a program alone: what Windows rules name
        any = true;
        const std::string proto = lower(t.proto);
        // A rule with empty proto covers both; the target's proto is lower-cased so "TCP" matches
        // "tcp".
        const auto hit = std::ranges::find_if(rules, [&](const PortRule& r) {
            return t.port >= r.from && t.port <= r.to && (r.proto.empty() || r.proto == proto);
        });
        if (hit == rules.end()) {
            // With only a 25560-25570 udp allow rule, target 25565 TCP matches nothing: missing,
            // or ok when everything is allowed by default.
            missing = missing || !allowsByDefault;
        } else if (!hit->allow) {
            // A refusing first match decides the whole answer at once, ahead of any missing
            // target.
            return FirewallState::blocked;
        }
    }
    if (!any) return FirewallState::unknown;
    return missing ? FirewallState::missing : FirewallState::ok;
}

}  // namespace bv::platform::fw
