/*
 * Checks the exact hint list that reachHints builds from a ReachResult, and the address text from
 * hostPortText. publicJava gives a reachable public Java result on port 25570 with a LAN address
 * and a firewall that allows the port. Each test changes a few fields of it and compares the whole
 * list. The order asserted here is local reach, double NAT, port forwarding, firewall, then the
 * cache notice.
 */
#include <gtest/gtest.h>

#include "net/reach.h"

namespace bv {
namespace {

const std::string kJavaLocal =
    "이 컴퓨터 안에서도 서버 포트에 연결되지 않습니다. 서버가 완전히 켜졌는지, server.properties의 server-ip가 비어 있는지 "
    "확인하세요.";
const std::string kFirewallMissing = "방화벽에 서버 포트 허용 규칙이 없습니다. 아래 '방화벽 허용 추가'를 눌러 주세요.";
const std::string kFirewallGeneral = "방화벽이나 백신 프로그램이 서버 포트를 막고 있지 않은지 확인하세요.";

ReachResult publicJava() {
    ReachResult r;
    r.kind = "public";
    r.port = 25570;
    r.localOK = true;
    r.lanIP = "192.168.0.12";
    r.firewall = "ok";
    return r;
}

TEST(ReachHints, PublicCheckInOrder) {
    ReachResult r = publicJava();
    r.localOK = false;
    r.doubleNAT = true;
    r.routerWAN = "100.72.1.1";
    r.firewall = "missing";
    r.cached = true;
    r.cacheLeft = 40;
    EXPECT_EQ(reachHints(r),
              (std::vector<std::string>{
                  kJavaLocal,
                  "공유기 바깥 주소(100.72.1.1)가 실제 공인 IP와 다릅니다. 공유기가 두 겹이거나 통신사 NAT 환경이라 포트포워딩만으로는 "
                  "열리지 않습니다. playit.gg를 쓰는 것을 권장합니다.",
                  "공유기 관리 페이지에서 포트포워딩을 추가하세요: 외부 포트 25570 → 내부 IP 192.168.0.12, 내부 포트 25570, TCP.",
                  kFirewallMissing,
                  "확인 결과는 잠시 저장됩니다. 방금 설정을 바꿨다면 42초 뒤에 다시 확인해 주세요.",
              }));
    // Setting online clears every hint even though every problem flag is still raised.
    r.online = true;
    EXPECT_TRUE(reachHints(r).empty());
}

TEST(ReachHints, ProtocolLocalAddressDirectAndFirewallVariants) {
    struct Case {
        const char* name;
        void (*change)(ReachResult&);
        std::vector<std::string> want;
    };
    // Each case starts from a fresh publicJava and applies only its own change. NetherNet bedrock
    // asks for TCP and UDP, RakNet bedrock asks for UDP only, and "blocked", "unknown" and an
    // empty firewall all give the general firewall hint.
    const std::vector<Case> cases = {
        {"bedrock on NetherNet, no local address, firewall not looked at",
         [](ReachResult& r) {
             r.bedrock = r.netherNet = true;
             r.port = 19132;
             r.localOK = false;
             // An empty lanIP makes the forwarding hint name this computer's IP in words instead
             // of an address.
             r.lanIP.clear();
             r.firewall.clear();
         },
         {"이 컴퓨터 안에서도 서버 포트 19132번이 응답하지 않습니다. 서버가 완전히 켜졌는지 확인하세요.",
          "공유기 관리 페이지에서 포트포워딩을 추가하세요: 외부 포트 19132 → 내부 IP 이 컴퓨터의 IP, 내부 포트 19132, TCP와 UDP 둘 "
          "다 (한쪽만 열면 접속되지 않습니다).",
          kFirewallGeneral}},
        {"bedrock on RakNet, firewall unknown",
         [](ReachResult& r) {
             r.bedrock = true;
             r.firewall = "unknown";
         },
         {"공유기 관리 페이지에서 포트포워딩을 추가하세요: 외부 포트 25570 → 내부 IP 192.168.0.12, 내부 포트 25570, UDP (TCP가 "
          "아닙니다).",
          kFirewallGeneral}},
        {"directly connected, firewall blocked",
         [](ReachResult& r) {
             r.direct = true;
             r.firewall = "blocked";
         },
         {"이 컴퓨터는 공유기 없이 인터넷에 직접 연결되어 있어서 포트포워딩은 필요 없습니다. 막는 것이 있다면 방화벽이나 백신 "
          "프로그램입니다.",
          kFirewallGeneral}},
        {"tunnel, java",
         [](ReachResult& r) {
             r.kind = "tunnel";
             r.firewall.clear();
         },
         {"playit 창이 켜져 있는지 확인하세요. playit을 끄면 주소로 접속할 수 없습니다.",
          "playit.gg 사이트의 터널 설정에서 종류가 Minecraft Java이고 Local Port가 25570인지 확인하세요.",
          "그래도 안 되면 그 주소가 한국에서 막힌 것일 수 있습니다. playit.gg 사이트의 Tunnels에서 터널을 열고 Disable 버튼 옆 메뉴 → "
          "Delete로 삭제한 뒤, 터널을 다시 만들어 새 주소를 저장하세요."}},
    };
    for (const auto& c : cases) {
        ReachResult r = publicJava();
        c.change(r);
        EXPECT_EQ(reachHints(r), c.want) << c.name;
    }
    // A tunnel check for a bedrock server gives two hints, and both point away from the tunnel
    // towards forwarding.
    ReachResult tunnelBedrock = publicJava();
    tunnelBedrock.kind = "tunnel";
    tunnelBedrock.bedrock = true;
    const auto hints = reachHints(tunnelBedrock);
    ASSERT_EQ(hints.size(), 2u);
    EXPECT_TRUE(hints[0].starts_with("베드락 전용 서버는 playit.gg 터널에 바로 연결되지 않습니다."));
    EXPECT_TRUE(hints[1].starts_with("포트포워딩(또는 공유기 자동 포트 열기)으로 여는 것을 권장합니다."));
}

// The port is left out when it is the edition's default: 25565 for Java, 19132 for bedrock. IPv6
// gets brackets only when a port is written, port 0 writes none, and an empty host gives empty
// text.
TEST(ReachAddresses, HostPortAndPrivateRanges) {
    EXPECT_EQ(hostPortText("203.0.113.5", 25565, false), "203.0.113.5");
    EXPECT_EQ(hostPortText("203.0.113.5", 25570, false), "203.0.113.5:25570");
    EXPECT_EQ(hostPortText("203.0.113.5", 19132, true), "203.0.113.5");
    EXPECT_EQ(hostPortText("203.0.113.5", 25565, true), "203.0.113.5:25565");
    EXPECT_EQ(hostPortText("2001:db8::5", 25570, false), "[2001:db8::5]:25570");
    EXPECT_EQ(hostPortText("2001:db8::5", 0, false), "2001:db8::5");
    EXPECT_EQ(hostPortText("", 25570, false), "");
}

}  // namespace
}  // namespace bv
