/*
 * Serves a fake UPnP gateway over plain HTTP: the constructor publishes a fixed device
 * description, routes SOAP control posts to control(), and exposes the current mappings as JSON.
 * control() reads the action name from the SOAPAction header and a "<protocol> <port>" key from
 * the body, then answers while holding mu_, so each change to mapped_ happens together with its
 * reply. Tests seed conflicts with takenElsewhere() and read results through mappings() or GET
 * /mappings.
 */
#include "tests/fakes/fake_igd.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace bv::test {

namespace {

constexpr const char* kService = "urn:schemas-upnp-org:service:WANIPConnection:1";

// The service type is filled in from kService, so the description and every SOAP response name the
// same service; its controlURL is the path the constructor routes to control().
std::string description() {
    return fmt::format(R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
<specVersion><major>1</major><minor>0</minor></specVersion>
<device>
<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>
<friendlyName>Fake router</friendlyName>
<deviceList><device>
<deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>
<serviceList><service>
<serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>
<serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId>
<controlURL>/ctl/CmnIfCfg</controlURL><eventSubURL>/evt/CmnIfCfg</eventSubURL><SCPDURL>/WANCfg.xml</SCPDURL>
</service></serviceList>
<deviceList><device>
<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>
<serviceList><service>
<serviceType>{}</serviceType>
<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId>
<controlURL>/ctl/IPConn</controlURL><eventSubURL>/evt/IPConn</eventSubURL><SCPDURL>/WANIPCn.xml</SCPDURL>
</service></serviceList>
</device></deviceList>
</device></deviceList>
</device>
</root>
)",
                       kService);
}

// Returns the text after the first `open` up to the next `close`, or empty when either is missing;
// e.g. the quoted header "svc#AddPortMapping" with open "#" and a double quote as close gives
// AddPortMapping.
std::string between(const std::string& text, const std::string& open, const std::string& close) {
    const auto a = text.find(open);
    if (a == std::string::npos) return "";
    const auto b = text.find(close, a + open.size());
    return b == std::string::npos ? "" : text.substr(a + open.size(), b - a - open.size());
}

// The response element is the action name plus "Response" in the service namespace; {0} fills both
// its opening and closing tag.
std::string envelope(const std::string& action, const std::string& inner) {
    return fmt::format(R"(<?xml version="1.0"?>
<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" s:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body><u:{0}Response xmlns:u="{1}">{2}</u:{0}Response></s:Body></s:Envelope>)",
                       action, kService, inner);
}

// A fault is HTTP 500 with the UPnPError code and text in the detail, which is what separates it
// from a normal answer.
void fault(httplib::Response& res, int code, const std::string& text) {
    res.status = 500;
    res.set_content(fmt::format(R"(<?xml version="1.0"?>
<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" s:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body><s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail><UPnPError xmlns="urn:schemas-upnp-org:control-1-0"><errorCode>{}</errorCode><errorDescription>{}</errorDescription></UPnPError></detail></s:Fault></s:Body></s:Envelope>)",
                                code, text),
                    "text/xml; charset=\"utf-8\"");
}

}  // namespace

FakeIgd::FakeIgd(std::string externalIP) : externalIP_(std::move(externalIP)) {
    http_.reply("/rootDesc.xml", FakeReply{.body = description(), .contentType = "text/xml"});
    http_.handle("/ctl/IPConn", [this](const httplib::Request& req, httplib::Response& res) { control(req, res); });
    http_.handle("/mappings", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(nlohmann::json(mappings()).dump(), "application/json");
    });
}

std::set<std::string> FakeIgd::mappings() const {
    std::lock_guard lock(mu_);
    return mapped_;
}

void FakeIgd::takenElsewhere(int port, const std::string& proto) {
    std::lock_guard lock(mu_);
    taken_.insert(proto + " " + std::to_string(port));
}

void FakeIgd::control(const httplib::Request& req, httplib::Response& res) {
    const std::string header = req.get_header_value("SOAPAction");
    const std::string action = between(header, "#", "\"");
    // The key has the format takenElsewhere() stores, e.g. "TCP 25565"; for actions without these
    // elements it is a lone space, and only the mapping actions read it.
    const std::string key = between(req.body, "<NewProtocol>", "</NewProtocol>") + " " +
                            between(req.body, "<NewExternalPort>", "</NewExternalPort>");
    // Held through the reply, so a conflict check and its insert cannot interleave with another
    // request or with mappings().
    std::lock_guard lock(mu_);
    if (action == "GetStatusInfo") {
        res.set_content(envelope(action, "<NewConnectionStatus>Connected</NewConnectionStatus>"
                                         "<NewLastConnectionError>ERROR_NONE</NewLastConnectionError>"
                                         "<NewUptime>1000</NewUptime>"),
                        "text/xml");
    } else if (action == "GetExternalIPAddress") {
        res.set_content(envelope(action, "<NewExternalIPAddress>" + externalIP_ + "</NewExternalIPAddress>"), "text/xml");
    } else if (action == "AddPortMapping") {
        // A port seeded by takenElsewhere() is refused with 718 and never enters mapped_; adding a
        // key that is already mapped succeeds again without a second entry, since mapped_ is a
        // set.
        if (taken_.contains(key)) return fault(res, 718, "ConflictInMappingEntry");
        mapped_.insert(key);
        res.set_content(envelope(action, ""), "text/xml");
    } else if (action == "DeletePortMapping") {
        // Deleting a key that was never mapped, or was already deleted, answers fault 714.
        if (mapped_.erase(key) == 0) return fault(res, 714, "NoSuchEntryInArray");
        res.set_content(envelope(action, ""), "text/xml");
    } else {
        fault(res, 401, "Invalid Action");
    }
}

}  // namespace bv::test
