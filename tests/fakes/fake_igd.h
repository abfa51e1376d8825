// The HTTP side of a home router's UPnP Internet Gateway Device: the device
// description (a WAN connection service with a relative control address and
// no URLBase) and the SOAP actions the program uses. For tests that cannot
// reach a real router by SSDP; the program reads the description address
// from BV_UPNP_DESCRIPTION_URL. GET /mappings lists what is mapped.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "tests/fakes/fake_http_server.h"

namespace bv::test {

class FakeIgd {
public:
    explicit FakeIgd(std::string externalIP = "45.83.17.9");

    std::string descriptionUrl() const { return http_.url("/rootDesc.xml"); }
    std::map<std::string, std::string> env() const { return {{"BV_UPNP_DESCRIPTION_URL", descriptionUrl()}}; }
    std::string mappingsUrl() const { return http_.url("/mappings"); }
    // Mapped ports as "<proto> <port>".
    std::set<std::string> mappings() const;
    // A port another device already holds: mapping it is refused with 718.
    void takenElsewhere(int port, const std::string& proto);

private:
    void control(const httplib::Request& req, httplib::Response& res);

    FakeHttpServer http_;
    const std::string externalIP_;
    mutable std::mutex mu_;
    std::set<std::string> mapped_;
    std::set<std::string> taken_;
};

}  // namespace bv::test
