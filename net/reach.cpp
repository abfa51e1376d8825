/*
 * Builds the addresses a server is shared under and runs the reachability check behind the reach
 * routes. addressInfo combines the server's config, this computer's LAN addresses and the cached
 * public IP. reachCheck builds on it: it starts five probe threads, each writing its own fields of
 * one ReachResult, waits for them on a latch, then copies in the outside status service's answer.
 * reachHints turns the finished result into advice, first about the local probe, then by whether
 * the public address or the tunnel was checked.
 */
#include "net/reach.h"

#include <algorithm>
#include <latch>
#include <thread>

#include <fmt/format.h>

#include "core/cache.h"
#include "core/http_client.h"
#include "core/settings.h"
#include "core/text.h"
#include "net/external_status.h"
#include "net/firewall.h"
#include "net/lan_ips.h"
#include "net/probes.h"
#include "net/tunnels.h"
#include "server/server.h"

namespace bv {

namespace {

using namespace std::chrono_literals;

// The firewall's name in the advice: Windows' own there, whichever of ufw
// and firewalld is on here, which open ports rather than programs.
#ifdef _WIN32
constexpr const char* kFirewallName = "Windows 방화벽";
constexpr const char* kRuleSubject = "서버 프로그램";
constexpr const char* kBlockedSubject = "서버 프로그램을";
#else
constexpr const char* kFirewallName = "방화벽";
constexpr const char* kRuleSubject = "서버 포트";
constexpr const char* kBlockedSubject = "서버 포트를";
#endif

// Counts a probe down however it ends.
struct Done {
    std::latch& latch;
    // Counting down in the destructor means a probe that returns early, or ends any other way,
    // still releases pending.wait().
    ~Done() { latch.count_down(); }
};

// Tries the status ping first, with up to 3 s. A plain TCP connect is tried only when the ping
// connected but got no status, so a server that refuses status still counts as up; a silent server
// costs up to 6 s.
bool javaAnswers(const std::string& target) {
    const JavaPing ping = javaStatusPing(target, 3s);
    if (ping.status) return true;
    // A server with the status turned off takes the connection and says nothing.
    return ping.connected && tcpOpen(target, 3s);
}

// Host and port, the port always written.
std::string withAnyPort(const std::string& host, int port) { return withPortDef(host, port, -1); }

}  // namespace

Result<std::string> publicIP() {
    // Cached under "public-ip" for 300 s. A reply that does not parse as an IP after trimming
    // whitespace fails with an upstream tag.
    return cached<std::string>("public-ip", 300s, []() -> Result<std::string> {
        auto body = getBytes(setting(Setting::IpEchoUrl));
        if (!body)
            return fail(Error("공인 IP 확인 실패: " + body.error().message()).tag(Upstream{}));
        const std::string text(trimSpace(*body));
        if (!platform::parseIp(text)) return fail(Error("공인 IP 확인 실패").tag(Upstream{}));
        return text;
    });
}

std::string hostPortText(const std::string& host, int port, bool bedrock) {
    // The default port left out for each edition: 19132 for Bedrock, 25565 for Java.
    return withPortDef(host, port, bedrock ? 19132 : 25565);
}

nlohmann::ordered_json toJSON(const AddressInfo& a) {
    nlohmann::ordered_json j;
    j["publicIP"] = a.publicIP;
    // publicError is written only when set; every other key is always present, in this order.
    if (!a.publicError.empty()) j["publicError"] = a.publicError;
    j["lanIPs"] = a.lanIPs;
    j["port"] = a.port;
    j["tunnel"] = a.tunnel;
    j["share"] = a.share;
    j["shareLan"] = a.shareLan;
    j["shareKind"] = a.shareKind;
    j["edition"] = a.edition;
    j["direct"] = a.direct;
    j["bedrockPort"] = a.bedrockPort;
    j["tunnelBedrock"] = a.tunnelBedrock;
    return j;
}

AddressInfo addressInfo(const Server& server) {
    const ServerConfig c = server.config();
    const bool bedrock = server.isBedrock();
    // Crossplay counts only for a Java server; a Bedrock server's crossplay setting is ignored.
    const bool crossplay = !bedrock && c.crossplay;
    const int bePort = crossplay ? server.crossplayNet().port : 0;

    AddressInfo a;
    a.lanIPs = lanIPs();
    // A failed public IP lookup leaves publicIP empty and records its message instead of failing
    // the whole answer.
    if (auto ip = publicIP())
        a.publicIP = *ip;
    else
        a.publicError = ip.error().message();
    a.port = c.port;
    a.tunnel = std::string(trimSpace(c.tunnelAddress));
    a.edition = bedrock ? "bedrock" : "java";
    // A saved tunnel wins over the public address for sharing; with neither, share and shareKind
    // stay empty.
    if (!a.tunnel.empty()) {
        a.share = a.tunnel;
        a.shareKind = "tunnel";
    } else if (!a.publicIP.empty()) {
        a.share = hostPortText(a.publicIP, c.port, bedrock);
        a.shareKind = "public";
    }
    if (!a.lanIPs.empty()) a.shareLan = hostPortText(a.lanIPs.front(), c.port, bedrock);
    // Direct means the public IP is one of this computer's own addresses, which is the case
    // reachHints treats as needing no port forwarding.
    a.direct = !a.publicIP.empty() && std::ranges::find(a.lanIPs, a.publicIP) != a.lanIPs.end();
    if (crossplay) {
        // Geyser's port from crossplayNet, or 19132 when it reports none; servers without
        // crossplay keep 0.
        a.bedrockPort = bePort > 0 ? bePort : 19132;
        a.tunnelBedrock = std::string(trimSpace(c.tunnelBedrock));
    }
    return a;
}

nlohmann::ordered_json toJSON(const ReachResult& r) {
    nlohmann::ordered_json j;
    j["address"] = r.address;
    j["online"] = r.online;
    j["checked"] = r.checked;
    // checkError is written only when the outside check failed.
    if (!r.checkError.empty()) j["checkError"] = r.checkError;
    j["cached"] = r.cached;
    j["cacheLeft"] = r.cacheLeft;
    j["players"] = r.players;
    j["maxPlayers"] = r.maxPlayers;
    j["version"] = r.version;
    j["via"] = r.via;
    j["localOK"] = r.localOK;
    j["lanIP"] = r.lanIP;
    j["routerWAN"] = r.routerWAN;
    j["doubleNAT"] = r.doubleNAT;
    j["firewall"] = r.firewall;
    j["hints"] = r.hints;
    j["kind"] = r.kind;
    j["bedrock"] = r.bedrock;
    j["netherNet"] = r.netherNet;
    j["bedrockLocal"] = r.bedrockLocal;
    j["direct"] = r.direct;
    j["port"] = r.port;
    return j;
}

std::vector<std::string> reachHints(const ReachResult& r) {
    std::vector<std::string> h;
    // An online result gets no advice at all, even when the local probe failed.
    if (r.online) return h;
    if (!r.localOK) {
        h.push_back(r.bedrock ? fmt::format("이 컴퓨터 안에서도 서버 포트 {}번이 응답하지 않습니다. 서버가 완전히 켜졌는지 확인하세요.", r.port)
                              : "이 컴퓨터 안에서도 서버 포트에 연결되지 않습니다. 서버가 완전히 켜졌는지, server.properties의 "
                                "server-ip가 비어 있는지 확인하세요.");
    }
    if (r.kind == "public") {
        if (r.doubleNAT)
            h.push_back(fmt::format("공유기 바깥 주소({})가 실제 공인 IP와 다릅니다. 공유기가 두 겹이거나 통신사 NAT 환경이라 "
                                    "포트포워딩만으로는 열리지 않습니다. playit.gg를 쓰는 것을 권장합니다.",
                                    r.routerWAN));
        if (r.direct) {
            h.push_back(fmt::format("이 컴퓨터는 공유기 없이 인터넷에 직접 연결되어 있어서 포트포워딩은 필요 없습니다. 막는 것이 "
                                    "있다면 {}이나 백신 프로그램입니다.",
                                    kFirewallName));
        } else {
            // Protocol to forward: Java uses TCP, NetherNet Bedrock both TCP and UDP, other
            // Bedrock UDP only.
            const char* proto = !r.bedrock    ? "TCP"
                                : r.netherNet ? "TCP와 UDP 둘 다 (한쪽만 열면 접속되지 않습니다)"
                                              : "UDP (TCP가 아닙니다)";
            h.push_back(fmt::format("공유기 관리 페이지에서 포트포워딩을 추가하세요: 외부 포트 {} → 내부 IP {}, 내부 포트 {}, {}.",
                                    r.port, r.lanIP.empty() ? "이 컴퓨터의 IP" : r.lanIP, r.port, proto));
        }
        // Any state other than "missing" and "ok", including the empty one left when the firewall
        // probe did not run, gets the general firewall-or-antivirus warning.
        if (r.firewall == "missing")
            h.push_back(fmt::format("{}에 {} 허용 규칙이 없습니다. 아래 '방화벽 허용 추가'를 눌러 주세요.", kFirewallName,
                                    kRuleSubject));
        else if (r.firewall != "ok")
            h.push_back(fmt::format("{}이나 백신 프로그램이 {} 막고 있지 않은지 확인하세요.", kFirewallName, kBlockedSubject));
    } else if (r.bedrock) {
        // Reached for a Bedrock server checked through its tunnel.
        h.push_back("베드락 전용 서버는 playit.gg 터널에 바로 연결되지 않습니다. playit의 예전 'Minecraft Bedrock' 터널은 최신 "
                    "마인크래프트(26.60 이상)에서 접속되지 않고, 새 'Minecraft Bedrock (NetherNet)' 터널은 WaterdogPE라는 "
                    "프로그램을 사이에 둬야 하는데 그러면 재접속할 때마다 인벤토리가 초기화됩니다.");
        h.push_back("포트포워딩(또는 공유기 자동 포트 열기)으로 여는 것을 권장합니다. playit을 꼭 써야 한다면 Paper 서버에 "
                    "베드락 동시 접속을 켜서 쓰는 방법이 있습니다.");
    } else {
        // Reached for a Java server checked through its tunnel.
        h.push_back("playit 창이 켜져 있는지 확인하세요. playit을 끄면 주소로 접속할 수 없습니다.");
        h.push_back(fmt::format("playit.gg 사이트의 터널 설정에서 종류가 Minecraft Java이고 Local Port가 {}인지 확인하세요.", r.port));
        h.push_back("그래도 안 되면 그 주소가 한국에서 막힌 것일 수 있습니다. playit.gg 사이트의 Tunnels에서 터널을 열고 Disable "
                    "버튼 옆 메뉴 → Delete로 삭제한 뒤, 터널을 다시 만들어 새 주소를 저장하세요.");
    }
    // Two seconds are added to the cache's remaining time; e.g. cacheLeft 28 advises waiting 30
    // seconds.
    if (r.cached && r.cacheLeft > 0)
        h.push_back(fmt::format("확인 결과는 잠시 저장됩니다. 방금 설정을 바꿨다면 {}초 뒤에 다시 확인해 주세요.", r.cacheLeft + 2));
    return h;
}

Result<ReachResult> reachCheck(Server& server, const std::string& requested, const ReachDeps& deps) {
    // The status must be exactly "running" before anything is probed.
    if (server.status() != "running")
        return fail("서버가 켜져 있어야 확인할 수 있습니다. 서버를 시작한 뒤 다시 눌러 주세요");
    const AddressInfo info = addressInfo(server);
    const nlohmann::ordered_json summary = server.summary();
    const ServerConfig cfg = server.config();

    ReachResult r;
    r.bedrock = server.isBedrock();
    r.netherNet = r.bedrock && summary.value("netherNet", false);
    r.port = info.port;
    r.direct = info.direct;
    r.lanIP = info.lanIPs.empty() ? "" : info.lanIPs.front();
    // Only "tunnel" selects the tunnel; every other kind, the empty one included, checks the
    // public address.
    if (requested == "tunnel") {
        r.kind = "tunnel";
        if (info.tunnel.empty()) return fail("저장된 playit.gg 주소가 없습니다");
        r.address = info.tunnel;
    } else {
        r.kind = "public";
        if (info.publicIP.empty()) return fail(fmt::format("내 공인 IP를 알아내지 못했습니다: {}", info.publicError));
        r.address = hostPortText(info.publicIP, info.port, r.bedrock);
    }
    // Router and firewall probes run only when "public" was asked for by name, not when the public
    // address is the fallback.
    const bool exactlyPublic = requested == "public";
    // The crossplay NetherNet probe runs for a Java crossplay server with a Bedrock port, unless
    // the summary reports signaling "nxs".
    const bool crossplayProbe = !r.bedrock && cfg.crossplay && info.bedrockPort > 0 &&
                                summary.value("signaling", std::string()) != "nxs";

    // Written only by the fifth probe and read only after the latch opens.
    Result<OutsideStatus> outside = fail("");
    // The count must equal the number of probes started below, or wait() would block forever or
    // return too early.
    std::latch pending(5);
    std::vector<std::jthread> probes;
    // Each probe writes fields of r that no other probe touches, so the threads share r without a
    // lock. They capture by reference and are joined when the vector is destroyed before return.
    probes.emplace_back([&] {
        Done done{pending};
        // Probes the first LAN address, or loopback when there is none, with the port always
        // written.
        const std::string target = withAnyPort(r.lanIP.empty() ? "127.0.0.1" : r.lanIP, r.port);
        r.localOK = r.bedrock ? bedrockAnswers(target, 2s) : javaAnswers(target);
    });
    probes.emplace_back([&] {
        Done done{pending};
        if (!crossplayProbe) return;
        // Set to "no" first so a failed probe can be told apart from one that did not run, which
        // leaves it empty.
        r.bedrockLocal = "no";
        if (netherNetProbe(withAnyPort("127.0.0.1", info.bedrockPort), 2s)) r.bedrockLocal = "ok";
    });
    probes.emplace_back([&] {
        Done done{pending};
        if (!exactlyPublic || !deps.routerWAN) return;
        r.routerWAN = std::string(trimSpace(deps.routerWAN()));
        // Only an address counts as private here; a router's garbage answer is not a double NAT.
        r.doubleNAT = (platform::parseIp(r.routerWAN) && isPrivateIP(r.routerWAN)) ||
                      (!r.routerWAN.empty() && !info.publicIP.empty() && r.routerWAN != info.publicIP);
    });
    probes.emplace_back([&] {
        Done done{pending};
        if (!exactlyPublic || !deps.firewallTargets) return;
        r.firewall = firewallState(deps.firewallTargets());
    });
    probes.emplace_back([&] {
        Done done{pending};
        outside = externalStatus(r.address, r.bedrock);
    });
    // Fields of r and outside are read only after this wait.
    pending.wait();

    // A failed outside check leaves checked and online false, so the hints below give the full
    // offline advice.
    if (!outside) {
        r.checkError = "바깥에서 확인해 주는 서비스에 연결하지 못했습니다: " + outside.error().message();
    } else {
        r.checked = true;
        r.online = outside->online;
        r.cached = outside->cached;
        r.cacheLeft = outside->cacheLeft;
        r.players = outside->players;
        r.maxPlayers = outside->maxPlayers;
        r.version = outside->version;
        r.via = outside->via;
    }
    r.hints = reachHints(r);
    return r;
}

}  // namespace bv
