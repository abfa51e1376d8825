/*
 * Picks an explanatory hint for console lines that reveal network trouble, by looking for fixed
 * substrings in a table, and throttles each hint key under the server's mutex before printing it.
 * It also works out, from the game version and the transport in server.properties, whether a
 * Bedrock server speaks NetherNet or the old RakNet. refreshBedrockTransport caches those flags on
 * the Server and publishes when they change, and warnBedrockTransport refreshes them and then
 * prints a warning for the old transport.
 */
#include "server/net_hints.h"

#include <array>

#include "core/text.h"
#include "core/version_compare.h"
#include "server/server.h"

namespace bv {

namespace {

struct HintRule {
    std::array<std::string_view, 2> needles;  // either one; an empty one never matches
    const char* key;
    const char* text;
};

// Order matters: netHintFor returns the first rule with a matching needle, so a line holding
// triggers from two rules yields the earlier rule's key.
constexpr std::array<HintRule, 5> kRules = {{
    {{"Registered with the external signaling service", ""},
     "nxs-ok",
     "베드락 접속용 외부 연결 서비스(playit.gg 등)에 등록되었습니다. 베드락 친구는 터널 주소와 포트 19132로 접속하면 "
     "됩니다."},
    {{"Could not register with the external signaling service", "Could not start the external signaling service"},
     "nxs-fail",
     "베드락 접속용 외부 연결 서비스에 등록하지 못했습니다. playit 창이 켜져 있는지 확인하고, 외부 접속 → playit.gg "
     "탭에서 Configuration help의 설정을 다시 복사해 적용해 주세요."},
    {{"NetherNet will not start", ""},
     "nn-fail",
     "Geyser가 베드락 접속(NetherNet)을 시작하지 못했습니다. 바로 위 영어 메시지에 원인이 적혀 있습니다. 베드락 "
     "플레이어는 지금 접속할 수 없습니다."},
    {{"NetherNet support is NOT enabled", ""},
     "nn-off",
     "이 Geyser는 옛 접속 방식으로 켜졌습니다. 서버를 끄고 실행 설정 탭의 'Geyser 최신으로 업데이트'를 눌러 주세요."},
    {{"TRANSPORT TYPE ERROR", "connection type is not set to NetherNet"},
     "bds-raknet",
     "이 서버가 옛 접속 방식(RakNet)으로 켜졌습니다. 최신 마인크래프트로는 접속할 수 없습니다. 게임 설정 탭의 '접속 "
     "방식'을 NetherNet으로 바꾸고 다시 시작해 주세요."},
}};

constexpr std::string_view kNetherNetFrom = "1.26.50";

// An empty version counts as new enough; otherwise the build must rank at or after kNetherNetFrom
// by cmpVer.
bool newEnough(const std::string& version) { return version.empty() || cmpVer(version, kNetherNetFrom) >= 0; }

}  // namespace

std::optional<NetHint> netHintFor(std::string_view line) {
    for (const auto& rule : kRules)
        for (std::string_view needle : rule.needles)
            if (!needle.empty() && line.find(needle) != std::string_view::npos) return NetHint{rule.key, rule.text};
    return std::nullopt;
}

bool hintDue(HintTimes& seen, const std::string& key, std::chrono::steady_clock::time_point now) {
    const auto it = seen.find(key);
    const bool due = it == seen.end() || now - it->second >= std::chrono::minutes(1);
    seen[key] = now;
    return due;
}

// Together with bedrockOldTransport: a build older than kNetherNetFrom gives false for both, and a
// newer one is NetherNet for any transport except "raknet" and old-transport only for "raknet".
bool bedrockNetherNet(const std::string& version, const std::string& transport) {
    return newEnough(version) && transport != "raknet";
}

bool bedrockOldTransport(const std::string& version, const std::string& transport) {
    return transport == "raknet" && newEnough(version);
}

}  // namespace bv

namespace bv {

// ---------------------------------------------------------------- Server

void Server::netHint(const std::string& line) {
    // Runs for every console line before parsing; only lines that match the table go on to the
    // throttle.
    auto hint = netHintFor(line);
    if (!hint) return;
    bool due;
    {
        // Only the throttle map is touched under mu_; sys runs after the lock is released.
        std::lock_guard lock(mu_);
        due = hintDue(netHints_, hint->key, std::chrono::steady_clock::now());
    }
    if (due) sys("{}", hint->text);
}

void Server::refreshBedrockTransport() {
    std::string transport;
    // If server.properties cannot be loaded, transport stays empty, which a new build treats as
    // NetherNet; a value such as " RakNet " is normalised to "raknet".
    if (auto props = loadProps()) transport = lowerAscii(trimSpace(props->Get("transport")));
    bool changed;
    {
        std::lock_guard lock(mu_);
        if (cfg_.type != "bedrock") return;
        const bool netherNet = bedrockNetherNet(cfg_.mcVersion, transport);
        const bool old = bedrockOldTransport(cfg_.mcVersion, transport);
        // The cached values are compared before they are overwritten, so publish fires only on a
        // real change; a non-Bedrock server returns with the cache untouched.
        changed = transport != beTransport_ || netherNet != netherNet_ || old != oldTransport_;
        beTransport_ = transport;
        netherNet_ = netherNet;
        oldTransport_ = old;
    }
    if (changed) publish();
}

void Server::warnBedrockTransport() {
    // Refreshing first makes the warning follow the current server.properties.
    refreshBedrockTransport();
    bool old;
    {
        std::lock_guard lock(mu_.reading());
        old = oldTransport_;
    }
    if (old)
        sys("주의: 이 서버는 옛 접속 방식(transport=raknet)으로 설정되어 있습니다. 최신 마인크래프트(베드락 26.60 "
            "이상)는 이 방식으로 접속할 수 없습니다. 게임 설정 탭의 '접속 방식'을 NetherNet으로 바꾸고 다시 시작해 "
            "주세요.");
}

}  // namespace bv
