/*
 * HTTP handlers that read the request, call the address, reachability, public IP and firewall
 * functions, and write each result as JSON or an error.
 */
#include "net/reach_routes.h"

#include "api/writers.h"
#include "net/firewall.h"

namespace bv {

void getServerAddress(const httplib::Request&, httplib::Response& res, Server& server) {
    writeJSON(res, toJSON(addressInfo(server)));
}

void postReachCheck(const httplib::Request& req, httplib::Response& res, Server& server, const ReachDeps& deps) {
    std::string kind;
    const auto doc = nlohmann::json::parse(req.body, nullptr, false);
    // A body that is not an object, or has no string kind, leaves kind empty; reachCheck then
    // checks the public address without the router or firewall probes.
    if (doc.is_object() && doc.contains("kind") && doc["kind"].is_string()) kind = doc["kind"];
    auto result = reachCheck(server, kind, deps);
    // Every reachCheck failure, a stopped server included, is tagged as a bad request.
    if (!result) return writeErr(res, result.error().tag(BadRequest{}));
    writeJSON(res, toJSON(*result));
}

void getPublicIP(const httplib::Request&, httplib::Response& res) {
    auto ip = publicIP();
    // The lookup error is passed on with its own tag.
    if (!ip) return writeErr(res, ip.error());
    writeJSON(res, nlohmann::ordered_json{{"ip", *ip}});
}

void postFirewallAllow(const httplib::Request&, httplib::Response& res,
                       const std::vector<platform::FirewallTarget>& targets) {
    if (auto done = firewallAllow(targets); !done) return writeErr(res, done.error().tag(BadRequest{}));
    writeJSON(res, nlohmann::ordered_json{{"firewall", firewallState(targets)}});
}

}  // namespace bv
