/*
 * Tests the game-protocol probes. It checks VarInt encoding, host:port parsing and the RakNet
 * unconnected ping layout byte by byte. It then runs javaStatusPing, tcpOpen, bedrockPing,
 * netherNetProbe and bedrockAnswers against real node peers, a closed port and a fake HTTP server.
 * The real-peer tests skip when their npm packages are missing. Timing checks show that refused or
 * stalled probes end within their limits.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <fmt/format.h>

#include "net/probes.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/net/peers.h"

namespace bv {
namespace {

using namespace std::chrono_literals;

// Two lowercase hex digits per byte, in order.
std::string hex(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
    return out;
}

TEST(VarInt, EncodesAsTheGameDoesAndReadsBack) {
    // Seven bits per byte, low group first, high bit set when more follows: 25565 is 93 + 199·128,
    // giving 0xdd, then 199 as 0xc7 with one more byte 0x01. −1 is encoded as its 32-bit pattern,
    // five bytes.
    const std::vector<std::pair<std::int32_t, std::string>> cases = {
        {0, "00"}, {1, "01"}, {127, "7f"}, {128, "8001"}, {255, "ff01"}, {25565, "ddc701"},
        {2097151, "ffff7f"}, {2147483647, "ffffffff07"}, {-1, "ffffffff0f"}};
    for (const auto& [value, bytes] : cases) {
        const std::string encoded = encodeVarInt(value);
        EXPECT_EQ(hex(encoded), bytes) << value;
        std::string_view view = encoded;
        EXPECT_EQ(readVarInt(view), value);
        EXPECT_TRUE(view.empty());
    }
    // The last byte still has its continuation bit set, so the value is cut short and reading
    // fails.
    std::string_view cut = "\x80\x80";
    EXPECT_FALSE(readVarInt(cut));
    // Six bytes is more than a 32-bit value can need, so reading fails.
    std::string_view tooLong = "\xff\xff\xff\xff\xff\x01";
    EXPECT_FALSE(readVarInt(tooLong));
}

TEST(HostPort, ReadsHostsPortsAndBrackets) {
    struct Case {
        const char* in;
        std::optional<std::pair<std::string, int>> want;
    };
    // A missing port takes the default 25565, and an unbracketed IPv6 address is taken whole as
    // the host. Port 0, ports above 65535, an empty port, non-digits, an empty host and an
    // unclosed bracket are all rejected.
    const std::vector<Case> cases = {
        {"203.0.113.5", std::pair{"203.0.113.5", 25565}}, {"203.0.113.5:25570", std::pair{"203.0.113.5", 25570}},
        {"[2001:db8::1]:19133", std::pair{"2001:db8::1", 19133}}, {"2001:db8::1", std::pair{"2001:db8::1", 25565}},
        {"x.joinmc.link", std::pair{"x.joinmc.link", 25565}}, {"host:0", std::nullopt},
        {"host:70000", std::nullopt}, {"host:", std::nullopt}, {"host:12a", std::nullopt}, {":25565", std::nullopt},
        {"[::1", std::nullopt}};
    for (const auto& c : cases) {
        const auto got = splitHostPort(c.in, 25565);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.in;
        if (got) EXPECT_EQ(std::pair(got->host, got->port), *c.want) << c.in;
    }
}

TEST(RakNet, PingIsThirtyThreeBytesLaidOutAsTheGameSendsIt) {
    const std::string ping = rakNetPing(0x0102030405060708ULL);
    EXPECT_EQ(ping.size(), 33u);
    // 1 id byte + 8 bytes of the argument, most significant first + 16 fixed bytes + 8 more bytes
    // = 33.
    EXPECT_EQ(hex(ping), "01" "0102030405060708" "00ffff00fefefefefdfdfdfd12345678" "133700000000" "4d43");
}

class RealPeers : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = test::peersMissing(); !why.empty()) GTEST_SKIP() << why;
    }
};

TEST_F(RealPeers, JavaStatusPingReadsWhatAnotherServerImplementationAnswers) {
    const int port = test::unusedPort();
    // maxPlayers 7 lets the check below prove the value came from the peer.
    test::Peer peer = test::javaPeer(port, 7);
    ASSERT_TRUE(peer.ready()) << peer.error();
    const std::string address = "127.0.0.1:" + std::to_string(port);

    const JavaPing ping = javaStatusPing(address, 3s);
    ASSERT_TRUE(ping.status) << ping.status.error().message();
    EXPECT_TRUE(ping.connected);
    EXPECT_EQ(ping.status->version, "1.20.4");
    EXPECT_EQ(ping.status->protocol, 765);
    EXPECT_EQ(ping.status->maxPlayers, 7);
    EXPECT_EQ(ping.status->players, 0);
    EXPECT_TRUE(tcpOpen(address, 3s));
    // The Java server speaks no RakNet.
    EXPECT_FALSE(bedrockPing(address, 300ms));

    // One with its status turned off takes the connection and drops it.
    const int quietPort = test::unusedPort();
    test::Peer quiet = test::javaPeer(quietPort, 7, false);
    ASSERT_TRUE(quiet.ready()) << quiet.error();
    const JavaPing refused = javaStatusPing("127.0.0.1:" + std::to_string(quietPort), 3s);
    // The connection counts as made even though no status came back.
    EXPECT_TRUE(refused.connected);
    EXPECT_FALSE(refused.status);
}

TEST_F(RealPeers, BedrockPingGetsTheUnconnectedPongOfARakNetResponder) {
    const int port = test::unusedPort();
    test::Peer peer = test::rakNetPeer(port);
    ASSERT_TRUE(peer.ready()) << peer.error();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    EXPECT_TRUE(bedrockPing(address, 2s));
    // No NetherNet endpoint there, so bedrockAnswers falls back to the ping.
    EXPECT_FALSE(netherNetProbe(address, 500ms));
    EXPECT_TRUE(bedrockAnswers(address, 2s));
}

TEST(Probes, NothingListeningOrTheWrongProtocolIsNoAnswer) {
    const int closed = test::unusedPort();
    const std::string address = "127.0.0.1:" + std::to_string(closed);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(tcpOpen(address, 2s));
    const JavaPing ping = javaStatusPing(address, 2s);
    EXPECT_FALSE(ping.connected);
    EXPECT_FALSE(ping.status);
    EXPECT_FALSE(bedrockPing(address, 2s));  // refused at once, both attempts
    EXPECT_FALSE(netherNetProbe(address, 2s));
    // All probes together must finish well before their 2s limits add up, so refusals are reported
    // at once.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);

    // A server that takes the connection but answers something else: the
    // connection counts, the status does not.
    test::FakeHttpServer http;
    // The HTTP server accepts TCP but its reply is not a status response.
    const JavaPing other = javaStatusPing("127.0.0.1:" + std::to_string(http.port()), 2s);
    EXPECT_TRUE(other.connected);
    EXPECT_FALSE(other.status);
    EXPECT_FALSE(tcpOpen("not a host name:1", 1s));
}

TEST(Probes, NetherNetJoinEndpointCountsOnlyWithASuccessStatus) {
    test::FakeHttpServer http;
    const std::string address = "127.0.0.1:" + std::to_string(http.port());
    // The fake's default reply is 404.
    EXPECT_FALSE(netherNetProbe(address, 2s));  // 404
    http.reply("/v1/join", {.status = 204});
    EXPECT_TRUE(netherNetProbe(address, 2s));
    // Success holds even when the body is far larger than what the probe reads.
    http.reply("/v1/join", {.status = 200, .generatedSize = 1 << 20});  // a body far past what is read
    EXPECT_TRUE(netherNetProbe(address, 2s));
    // A redirect is not a success status.
    http.reply("/v1/join", {.status = 302});
    EXPECT_FALSE(netherNetProbe(address, 2s));
    http.reply("/v1/join", {.status = 200, .body = "x", .mode = test::FakeReply::Mode::StallAfterHeaders});
    const auto started = std::chrono::steady_clock::now();
    // A reply that stalls after its headers is bounded by the 500ms limit.
    EXPECT_FALSE(netherNetProbe(address, 500ms));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

}  // namespace
}  // namespace bv
