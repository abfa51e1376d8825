// Port mappings on the home router over UPnP, through libminiupnpc: the
// router is found by SSDP (or read from a given description address), the
// library picks the WAN connection service of a connected router, and the
// mappings this run made are recorded so they can be removed at quit.
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>

#include <array>
#include <memory>

#include "core/settings.h"
#include "core/text.h"
#include "net/tunnels.h"

namespace bv {

using ojson = nlohmann::ordered_json;

namespace {

constexpr const char* kNoAnswer = "공유기에서 UPnP 응답이 없습니다. 공유기 설정에서 UPnP를 켜거나 playit.gg를 사용하세요";
constexpr const char* kNotIgd = "공유기가 포트 열기(UPnP IGD)를 지원하지 않습니다";
// The library takes a router for usable only when it is connected and its
// outside address is a public one; a router behind another router (private
// outside address) is refused here rather than mapped in vain.
constexpr const char* kNotConnected =
    "공유기를 찾았지만 인터넷 쪽 주소가 없거나 사설 주소입니다. 공유기가 두 겹이거나 통신사 NAT 환경이라 포트를 열어도 "
    "외부에서 접속할 수 없어요. 공유기의 인터넷 연결을 확인하거나 playit.gg를 사용하세요";
// Each search target is asked in turn until one is answered, so the wait is
// shared among them.
constexpr int kDiscoverMsPerTarget = 1000;

// What the router said to a refused command, in the user's words.
Error commandError(int code) {
    if (code == 718) return Error("이 포트는 이미 다른 기기에 열려 있습니다 (공유기 설정에서 확인하세요)").tag(Upstream{});
    const char* text = strupnperror(code);
    return Error(fmt::format("공유기가 요청을 거부했습니다 ({} {})", code, text ? text : "")).tag(Upstream{});
}

struct DeviceList {
    UPNPDev* list = nullptr;
    ~DeviceList() { freeUPNPDevlist(list); }
};

struct Urls {
    UPNPUrls urls{};
    ~Urls() { FreeUPNPUrls(&urls); }
};

// The router the library judges usable: an Internet Gateway Device that says
// it is connected (and, for this library, has an outside address).
Result<igdClient> discoverIGD() {
    Urls urls;
    IGDdatas data{};
    std::array<char, 64> lan{};
    const std::string description = setting(Setting::UpnpDescriptionUrl);
    int found = 0;
    if (!description.empty()) {
        // A router known by its description address: no search needed.
        found = UPNP_GetIGDFromUrl(description.c_str(), &urls.urls, &data, lan.data(), lan.size());
        if (found == 0) return fail(Error(kNoAnswer).tag(Upstream{}));
        if (!UPNPIGD_IsConnected(&urls.urls, &data)) found = 2;
    } else {
        static const char* const kTargets[] = {
            "urn:schemas-upnp-org:device:InternetGatewayDevice:1",
            "urn:schemas-upnp-org:service:WANIPConnection:1",
            "urn:schemas-upnp-org:device:InternetGatewayDevice:2",
            "urn:schemas-upnp-org:service:WANPPPConnection:1",
            nullptr,
        };
        int error = 0;
        DeviceList devices;
        devices.list = upnpDiscoverDevices(kTargets, kDiscoverMsPerTarget, nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error, 0);
        if (!devices.list) return fail(Error(kNoAnswer).tag(Upstream{}));
        found = UPNP_GetValidIGD(devices.list, &urls.urls, &data, lan.data(), lan.size());
    }
    if (found == 0) return fail(Error(kNoAnswer).tag(Upstream{}));
    if (found == 2) return fail(Error(kNotConnected).tag(Upstream{}));
    if (found != 1 || !urls.urls.controlURL || data.first.servicetype[0] == 0)
        return fail(Error(kNotIgd).tag(Upstream{}));
    return igdClient{urls.urls.controlURL, data.first.servicetype, lan.data()};
}

std::string externalIP(const igdClient& igd) {
    std::array<char, 64> ip{};
    if (UPNP_GetExternalIPAddress(igd.controlURL.c_str(), igd.serviceType.c_str(), ip.data()) != 0) return "";
    return std::string(trimSpace(ip.data()));
}

}  // namespace

Result<igdClient> Tunnels::discover() {
    {
        std::lock_guard lock(mu_);
        if (igd_) return *igd_;
    }
    // Not under the lock: two first calls may both search; the later one's
    // router is kept.
    auto found = discoverIGD();
    if (!found) return found;
    std::lock_guard lock(mu_);
    igd_ = *found;
    return found;
}

std::string Tunnels::routerExternalIP() {
    auto igd = discover();
    return igd ? externalIP(*igd) : "";
}

Result<ojson> Tunnels::upnpOpen(const std::vector<UpnpPort>& ports, const std::string& serverName) {
    auto igd = discover();
    if (!igd) return std::unexpected(igd.error());
    const std::string outside = externalIP(*igd);
    std::string warning;
    if (!outside.empty() && isPrivateIP(outside))
        warning = fmt::format(
            "공유기의 바깥 주소({})가 사설 IP입니다. 공유기가 두 겹이거나 통신사 NAT 환경이라 포트를 열어도 외부에서 "
            "접속이 안 될 수 있어요. 이 경우 playit.gg를 쓰세요.",
            outside);
    Status result;
    for (const auto& p : ports) {
        const std::string port = std::to_string(p.port);
        const std::string description = fmt::format("NorvaleBrightvane {}", p.port);
        const int code = UPNP_AddPortMapping(igd->controlURL.c_str(), igd->serviceType.c_str(), port.c_str(),
                                             port.c_str(), igd->localIP.c_str(), description.c_str(), p.proto.c_str(),
                                             nullptr, "0");
        if (code != UPNPCOMMAND_SUCCESS) {
            result = std::unexpected(commandError(code));
            break;
        }
        std::lock_guard lock(mu_);
        upnp_[p] = serverName;
    }
    publish();
    if (!result) return std::unexpected(result.error());
    ojson out = ojson::object();
    out["externalIP"] = outside;
    out["localIP"] = igd->localIP;
    out["warning"] = warning;
    return out;
}

Status Tunnels::upnpRemove(int port, const std::string& proto) {
    auto igd = discover();
    if (!igd) return std::unexpected(igd.error());
    const std::string protocol = proto == "UDP" ? "UDP" : "TCP";
    const std::string portText = std::to_string(port);
    const int code =
        UPNP_DeletePortMapping(igd->controlURL.c_str(), igd->serviceType.c_str(), portText.c_str(), protocol.c_str(), nullptr);
    {
        std::lock_guard lock(mu_);
        upnp_.erase(UpnpPort{port, protocol});
    }
    publish();
    if (code != UPNPCOMMAND_SUCCESS) return std::unexpected(commandError(code));
    return {};
}

}  // namespace bv
