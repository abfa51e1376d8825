// A server's addresses for friends, and the reachability check: an outside
// status service, probes from this computer, the router's outside address
// and the firewall, turned into Korean advice.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "platform/firewall.h"

namespace bv {

class Server;

// The public IP from the echo service, kept for 300 s.
Result<std::string> publicIP();

// Host and port as a player types them: the host alone for port 0 or the
// edition's default, IPv6 hosts in brackets.
std::string hostPortText(const std::string& host, int port, bool bedrock);

struct AddressInfo {
    std::string publicIP;
    std::string publicError;
    std::vector<std::string> lanIPs;
    int port = 0;
    std::string tunnel;
    std::string share;
    std::string shareLan;
    std::string shareKind;
    std::string edition;
    bool direct = false;
    int bedrockPort = 0;
    std::string tunnelBedrock;
};
nlohmann::ordered_json toJSON(const AddressInfo& info);

// From the server's settings and what this computer knows.
AddressInfo addressInfo(const Server& server);

struct ReachResult {
    std::string address;
    bool online = false;
    bool checked = false;
    std::string checkError;
    bool cached = false;
    int cacheLeft = 0;
    int players = 0;
    int maxPlayers = 0;
    std::string version;
    std::string via;
    bool localOK = false;
    std::string lanIP;
    std::string routerWAN;
    bool doubleNAT = false;
    std::string firewall;
    std::vector<std::string> hints;
    std::string kind;
    bool bedrock = false;
    bool netherNet = false;
    std::string bedrockLocal;
    bool direct = false;
    int port = 0;
};
nlohmann::ordered_json toJSON(const ReachResult& result);

// The numbered advice for a result that is not online (none when it is).
std::vector<std::string> reachHints(const ReachResult& r);

// What the check needs from outside this folder: the router's outside
// address (empty: no router or no answer; no function: not asked) and what
// the firewall must let in.
struct ReachDeps {
    std::function<std::string()> routerWAN;
    std::function<std::vector<platform::FirewallTarget>()> firewallTargets;
};

// kind "tunnel" checks the saved tunnel address, anything else the public
// address. Fails only when the server is not running, or the address to
// check is not known.
Result<ReachResult> reachCheck(Server& server, const std::string& kind, const ReachDeps& deps);

}  // namespace bv
