// Before a start: the ports the server would listen on must not be held by
// another of our servers or by some other program. A clash on the port
// players need refuses the start; one that only keeps Bedrock players out of
// a Java server is a console warning.
#include <fmt/format.h>

#include "core/ports.h"
#include "server/server.h"

namespace bv {

namespace {

// The ports a server listens on: the game port (TCP, Java only) and the
// Bedrock port (UDP: a Bedrock server's own, or Geyser's on a crossplay Java server).
struct Ports {
    int game = 0;
    int bedrock = 0;
};

Ports portsOf(const ServerConfig& c, int bePort) {
    return {c.type == "bedrock" ? 0 : c.port, bedrockPortOf(c, bePort)};
}

// The refusal when `refuse`, else the warning on the console and a go-ahead.
Status refuseOrWarn(Server& server, bool refuse, std::string refusal, const std::string& warning) {
    if (refuse) return fail(std::move(refusal));
    server.sys("{}", warning);
    return {};
}

Status clashWithOurServers(Server& self, const Ports& mine, bool bedrock) {
    for (const auto& other : self.host().list()) {
        if (other.get() == &self || !other->isActive()) continue;
        const ServerConfig oc = other->config();
        const Ports theirs = portsOf(oc, other->bedrockPort());
        const auto taken = [&](int p) { return p > 0 && (p == theirs.game || p == theirs.bedrock); };
        if (taken(mine.game))
            return fail(fmt::format("'{}' 서버가 켜져 있어 포트 {}번을 쓸 수 없습니다. 그 서버를 먼저 끄거나, 두 서버를 같이 켜려면 "
                                    "실행 설정 탭에서 포트를 바꿔 주세요",
                                    oc.name, mine.game));
        if (!taken(mine.bedrock)) continue;
        auto ok = refuseOrWarn(self, bedrock,
                               fmt::format("'{}' 서버가 켜져 있어 베드락 포트 {}번을 쓸 수 없습니다. 그 서버를 먼저 끄거나 "
                                           "실행 설정 탭에서 포트를 바꿔 주세요",
                                           oc.name, mine.bedrock),
                               fmt::format("주의: '{}' 서버가 베드락 포트 {}번을 쓰고 있어, 이 서버에는 베드락(BE) 플레이어가 "
                                           "접속하지 못할 수 있습니다",
                                           oc.name, mine.bedrock));
        if (!ok) return ok;
    }
    return {};
}

Status clashWithOtherPrograms(Server& self, const Ports& mine, bool bedrock, bool netherNet) {
    if (mine.game > 0 && !freePort(mine.game))
        return fail(fmt::format("포트 {}번을 다른 프로그램이 쓰고 있습니다. 다른 서버나 프로그램을 끄거나 포트를 바꿔 주세요",
                                mine.game));
    if (mine.bedrock > 0 && !freeUDPPort(mine.bedrock)) {
        auto ok = refuseOrWarn(self, bedrock,
                               fmt::format("베드락 포트 {}번(UDP)을 다른 프로그램이 쓰고 있습니다. 다른 베드락 서버를 끄거나, "
                                           "이 컴퓨터의 마인크래프트(베드락)를 끈 뒤 다시 시작해 주세요",
                                           mine.bedrock),
                               fmt::format("주의: 베드락 포트 {}번(UDP)을 다른 프로그램이 쓰고 있어 베드락(BE) 플레이어가 "
                                           "접속하지 못할 수 있습니다",
                                           mine.bedrock));
        if (!ok) return ok;
    }
    if (mine.bedrock > 0 && mine.bedrock != mine.game && !freePort(mine.bedrock))
        return refuseOrWarn(self, bedrock && netherNet,
                            fmt::format("베드락 포트 {}번(TCP)을 다른 프로그램이 쓰고 있습니다. 그 프로그램을 끄거나 실행 설정 "
                                        "탭에서 포트를 바꿔 주세요",
                                        mine.bedrock),
                            fmt::format("주의: 베드락 포트 {}번(TCP)을 다른 프로그램이 쓰고 있어 베드락(BE) 플레이어가 "
                                        "접속하지 못할 수 있습니다",
                                        mine.bedrock));
    return {};
}

}  // namespace

Status Server::checkPorts() {
    ServerConfig c;
    Ports mine;
    bool netherNet;
    {
        std::lock_guard lock(mu_);
        c = cfg_;
        mine = portsOf(cfg_, bePort_);
        netherNet = netherNet_;
    }
    const bool bedrock = c.type == "bedrock";
    if (auto ok = clashWithOurServers(*this, mine, bedrock); !ok) return ok;
    // The Bedrock and Geyser transport warnings join here with those features.
    return clashWithOtherPrograms(*this, mine, bedrock, netherNet);
}

int Server::bedrockPort() const {
    std::lock_guard lock(mu_);
    return portsOf(cfg_, bePort_).bedrock;
}

}  // namespace bv
