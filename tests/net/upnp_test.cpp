// Port mappings against a real router: miniupnpd in a network namespace of
// its own, with two client namespaces on its LAN bridge. The code under test
// runs on a thread that has joined a client namespace, so its discovery
// multicast and SOAP calls go only to that router.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "net/tunnels.h"
#include "tests/fakes/app_process.h"
#include "tests/fakes/fake_igd.h"
#include "tests/fakes/registry_files.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Also the externalIP that the mapping calls must report back.
constexpr const char* kOutside = "45.83.17.9";  // exists only inside the router's namespace
constexpr const char* kNoAnswer =
    "공유기에서 UPnP 응답이 없습니다. 공유기 설정에서 UPnP를 켜거나 playit.gg를 사용하세요";

// Output is discarded and std::system's raw status is returned, so callers only compare it with
// zero.
int sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Collects the command's whole standard output; if popen fails the result is empty.
std::string shOut(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Runs `fn` on a thread that has joined the named network namespace.
void inNamespace(const std::string& ns, const std::function<void()>& fn) {
    // setns with CLONE_NEWNET changes only the calling thread's network namespace, so the test's
    // own thread stays where it was. The join makes fn finish before the call returns. A failed
    // ASSERT ends only this lambda, and fn is then not run.
    std::thread t([&] {
        const int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << ns;
        ASSERT_EQ(setns(fd, CLONE_NEWNET), 0) << ns;
        close(fd);
        fn();
    });
    t.join();
}

// router: br0 192.168.77.1/24 (the LAN), wan0 with the outside address;
// clients a (.10) and b (.11) on the bridge; lonely: no network at all.
class Router : public ::testing::Test {
protected:
    // The test is skipped without root or without ip, nft and miniupnpd, and also when the first
    // namespace cannot be made.
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root (CI runs as root)";
        for (const char* tool : {"ip", "nft", "/usr/sbin/miniupnpd"})
            if (sh(std::string("command -v ") + tool) != 0) GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
        // Names carry the process id so concurrent test processes do not collide.
        const std::string tag = std::to_string(getpid());
        router = "bvr" + tag, a = "bva" + tag, b = "bvb" + tag, lonely = "bvl" + tag;
        if (sh("ip netns add " + router) != 0) GTEST_SKIP() << "this machine cannot make network namespaces";
        // From here on TearDown deletes the namespaces; a skip before this point has nothing to
        // remove.
        made = true;
        for (const auto& ns : {a, b, lonely}) ASSERT_EQ(sh("ip netns add " + ns), 0);
        const std::string r = "ip -n " + router + " ";
        std::vector<std::string> steps = {
            r + "link set lo up",
            r + "link add br0 type bridge",
            r + "addr add 192.168.77.1/24 dev br0",
            r + "link set br0 up",
            // The outside: one end of a pair that leads nowhere (no dummy module everywhere).
            r + "link add wan0 type veth peer name wan1",
            r + "addr add " + kOutside + "/24 dev wan0",
            r + "link set wan1 up",
            r + "link set wan0 up",
            "ip -n " + lonely + " link set lo up",
        };
        int host = 10;
        // Each client gets a veth pair: one end joins the router's bridge, the other becomes eth0
        // in the client, with the router as its default route.
        for (const auto& [ns, lan] : {std::pair{a, "la" + tag}, std::pair{b, "lb" + tag}}) {
            steps.push_back("ip link add " + lan + " netns " + router + " type veth peer name eth0 netns " + ns);
            steps.push_back(r + "link set " + lan + " master br0 up");
            steps.push_back("ip -n " + ns + " link set lo up");
            steps.push_back("ip -n " + ns + " addr add 192.168.77." + std::to_string(host++) + "/24 dev eth0");
            steps.push_back("ip -n " + ns + " link set eth0 up");
            steps.push_back("ip -n " + ns + " route add default via 192.168.77.1");
        }
        // Steps run in order, and the first one that fails stops SetUp with its command in the
        // message.
        for (const auto& step : steps) ASSERT_EQ(sh(step), 0) << step;
        // Debian's package does not make the tables it writes its rules into.
        test::writeFile(dir / "tables.nft", R"(table inet filter {
  chain forward { type filter hook forward priority 0; policy accept; jump miniupnpd; }
  chain miniupnpd { }
  chain prerouting { type nat hook prerouting priority -100; policy accept; jump prerouting_miniupnpd; }
  chain postrouting { type nat hook postrouting priority 100; policy accept; jump postrouting_miniupnpd; }
  chain prerouting_miniupnpd { }
  chain postrouting_miniupnpd { }
}
)");
        // The tables are loaded into the router namespace before the daemon starts, since its
        // configuration names these tables and chains.
        ASSERT_EQ(sh("ip netns exec " + router + " nft -f " + (dir / "tables.nft").string()), 0);
        // UPnP listens on br0 port 5000 with wan0 as the outside interface, and NAT-PMP is off.
        // The allow line lets LAN hosts map ports 1024-65535, and the deny line refuses everything
        // else. secure_mode limits a client to mappings towards its own address.
        test::writeFile(dir / "miniupnpd.conf", std::string("ext_ifname=wan0\nlistening_ip=br0\nport=5000\n") +
                                                    "enable_natpmp=no\nenable_upnp=yes\nsecure_mode=yes\n"
                                                    "system_uptime=yes\nuuid=3c1b7f2e-8a51-4c7e-9d35-0b7e2f9a4d11\n"
                                                    "upnp_table_name=filter\nupnp_nat_table_name=filter\n"
                                                    "upnp_forward_chain=miniupnpd\nupnp_nat_chain=prerouting_miniupnpd\n"
                                                    "upnp_nat_postrouting_chain=postrouting_miniupnpd\n"
                                                    "allow 1024-65535 192.168.77.0/24 1024-65535\n"
                                                    "deny 0-65535 0.0.0.0/0 0-65535\n");
        // The daemon runs in the foreground inside the router namespace through ip netns exec, so
        // the ChildProcess handle owns it and its output.
        platform::SpawnOptions spawn;
        spawn.program = "ip";
        spawn.args = {"netns", "exec", router, "/usr/sbin/miniupnpd", "-d", "-f", (dir / "miniupnpd.conf").string(),
                      "-P", (dir / "miniupnpd.pid").string()};
        auto started = platform::spawnProcess(spawn);
        ASSERT_TRUE(started) << started.error().what;
        daemon.emplace(std::move(*started));
        // Copies the daemon's output into log under logMu until a read fails or returns zero
        // bytes, so daemonLog can show it when a mapping call fails.
        daemonOutput = std::thread([this] {
            std::array<char, 4096> buf;
            while (true) {
                auto n = daemon->output().read(buf);
                if (!n || *n == 0) break;
                std::lock_guard lock(logMu);
                log.append(buf.data(), *n);
            }
        });
        // Polls up to 100 times at 50 ms, about five seconds, for TCP 5000 to listen in the
        // router. If it never does, SetUp still returns and the tests fail on their own.
        for (int i = 0; i < 100 && sh("ip netns exec " + router + " ss -ltn | grep -q ':5000 '") != 0; ++i)
            std::this_thread::sleep_for(50ms);
    }

    // The daemon is stopped and waited for before the reader is joined, because the reader only
    // ends when the output closes.
    void TearDown() override {
        if (daemon) {
            (void)daemon->terminate();
            (void)daemon->wait();
        }
        if (daemonOutput.joinable()) daemonOutput.join();
        if (!made) return;
        // Names stay empty when SetUp skipped before setting them.
        for (const auto& ns : {router, a, b, lonely})
            if (!ns.empty()) sh("ip netns del " + ns);
    }

    // The router's port forwards as miniupnpd wrote them into nftables
    // ("iif wan0 @nh,72,8 0x6 th dport 25565 dnat ip to 192.168.77.10:25565"),
    // each as "<proto> <port> <client>".
    std::set<std::string> forwards() {
        std::set<std::string> out;
        std::istringstream lines(shOut("ip netns exec " + router + " nft list chain inet filter prerouting_miniupnpd"));
        for (std::string line; std::getline(lines, line);) {
            const auto dport = line.find("th dport ");
            const auto to = line.find("dnat ip to ");
            if (dport == std::string::npos || to == std::string::npos) continue;
            const std::string proto = line.find(" 0x6 ") != std::string::npos    ? "TCP"
                                      : line.find(" 0x11 ") != std::string::npos ? "UDP"
                                                                                 : "?";
            // 9 is the length of "th dport "; the port runs up to the next space.
            const std::string port = line.substr(dport + 9, line.find(' ', dport + 9) - dport - 9);
            // 11 is the length of "dnat ip to "; the client runs up to the colon that starts the
            // port.
            const std::string client = line.substr(to + 11, line.find(':', to) - to - 11);
            out.insert(proto + " " + port + " " + client);
        }
        return out;
    }
    // Returns a copy taken under the lock, because the reader thread may still be appending.
    std::string daemonLog() {
        std::lock_guard lock(logMu);
        return log;
    }

    test::TempDir dir;
    std::string router, a, b, lonely;
    bool made = false;
    std::optional<platform::ChildProcess> daemon;
    std::thread daemonOutput;
    std::mutex logMu;
    std::string log;
};

// Client a maps three ports and sees them in nftables and in its status. Client b is refused the
// same outside port, one removal is checked, and stopAll removes the rest from both the router and
// the status.
TEST_F(Router, OpensListsClosesRefusesAConflictAndRemovesEverythingAtQuit) {
    Hub hub;
    auto events = hub.subscribe();
    test::TempDir data;
    const std::vector<UpnpPort> javaCrossplay = {{25565, "TCP"}, {19132, "TCP"}, {19132, "UDP"}};
    inNamespace(a, [&] {
        Tunnels tunnels(hub, data.path());
        auto opened = tunnels.upnpOpen(javaCrossplay, "야생 서버");
        ASSERT_TRUE(opened) << opened.error().message() << "\n" << daemonLog();
        EXPECT_EQ((*opened)["externalIP"], kOutside);
        EXPECT_EQ((*opened)["localIP"], "192.168.77.10");
        EXPECT_EQ((*opened)["warning"], "");
        EXPECT_EQ(tunnels.routerExternalIP(), kOutside);

        using Set = std::set<std::string>;
        EXPECT_EQ(forwards(), (Set{"TCP 25565 192.168.77.10", "TCP 19132 192.168.77.10", "UDP 19132 192.168.77.10"}));
        // Status lists the maps sorted by port, then protocol, not in the order they were
        // requested.
        EXPECT_EQ(tunnels.status()["upnpMaps"],
                  nlohmann::ordered_json::parse(
                      R"([{"port":19132,"proto":"TCP"},{"port":19132,"proto":"UDP"},{"port":25565,"proto":"TCP"}])"));
        // Drains every queued hub event and passes if any of them is "tunnel".
        hubMsg msg;
        bool published = false;
        while (events->tryPop(msg)) published |= msg.event == "tunnel";
        EXPECT_TRUE(published);

        // The other computer on the LAN wants the same outside port.
        inNamespace(b, [&] {
            Tunnels other(hub, data.path());
            auto refused = other.upnpOpen({{25565, "TCP"}}, "다른 서버");
            ASSERT_FALSE(refused);
            EXPECT_EQ(refused.error().message(), "이 포트는 이미 다른 기기에 열려 있습니다 (공유기 설정에서 확인하세요)");
            // A refused open leaves nothing in this instance's list.
            EXPECT_TRUE(other.status()["upnpMaps"].empty());
        });

        // A protocol written in lower case is not "UDP": the TCP mapping goes.
        ASSERT_TRUE(tunnels.upnpRemove(19132, "udp"));
        EXPECT_EQ(forwards(), (Set{"TCP 25565 192.168.77.10", "UDP 19132 192.168.77.10"}));
        EXPECT_EQ(tunnels.status()["upnpMaps"].size(), 2u);

        tunnels.stopAll();
        EXPECT_TRUE(tunnels.status()["upnpMaps"].empty());
        EXPECT_TRUE(forwards().empty());
    });
}

// With only loopback there is no router to discover. The failure must arrive within 8 s with the
// no-answer message, and no external IP is remembered.
TEST_F(Router, WithoutAnyRouterTheUserIsToldWhatToDo) {
    Hub hub;
    test::TempDir data;
    inNamespace(lonely, [&] {
        Tunnels tunnels(hub, data.path());
        const auto start = std::chrono::steady_clock::now();
        auto opened = tunnels.upnpOpen({{25565, "TCP"}}, "서버");
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().message(), kNoAnswer);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
        EXPECT_EQ(tunnels.routerExternalIP(), "");
    });
}

TEST(PrivateAddresses, RangesOfBothFamiliesAndAnythingUnreadable) {
    struct Case {
        const char* ip;
        bool isPrivate;
    };
    const Case cases[] = {
        {"", true},           {"router", true},          {"10.20.30.40", true},     {"172.16.0.1", true},
        {"172.31.255.255", true}, {"172.32.0.1", false}, {"192.168.0.1", true},     {"192.169.0.1", false},
        {"127.0.0.1", true},  {"169.254.3.4", true},      {"100.64.0.1", true},      {"100.127.255.255", true},
        {"100.128.0.1", false}, {"45.83.17.9", false},    {" 8.8.8.8 ", false},      {"::ffff:100.64.1.1", true},
        {"::ffff:45.83.17.9", false}, {"fd12::1", true},  {"fc00::1", true},         {"fe80::1", true},
        {"::1", true},        {"2001:db8::5", false},     {"fec0::1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isPrivateIP(c.ip), c.isPrivate) << c.ip;
}

// The routes through the real program, against the HTTP side of a router.
class UpnpRoutes : public ::testing::Test {
protected:
    using json = nlohmann::json;
    // A failed request gives a null json; a body that is not JSON throws.
    static json body(const httplib::Result& r) { return r ? json::parse(r->body) : json(); }
    test::TempDir dir;
    test::FakeIgd router;
};

// Server j has crossplay and a Geyser jar, so it maps 25570/TCP plus 19132 over TCP and UDP. It
// reports a Java address with its port and a bedrock address without one, since 19132 is the
// bedrock default.
TEST_F(UpnpRoutes, OpenAnswersAddressesAndCloseTakesTheNamedMapping) {
    json crossplay = {{"port", 25570}, {"crossplay", true}};
    json bedrock = {{"port", 19132}};
    test::writeFile(dir / "data" / "manager.json",
                    test::registryFile({test::serverRecord("j", "paper", crossplay), test::serverRecord("b", "bedrock", bedrock)})
                        .dump());
    // Opening reads the plug-in folder again: crossplay counts only with Geyser there.
    test::writeFile(dir / "data" / "servers" / "j" / "plugins" / "Geyser-Spigot.jar", "jar");
    test::AppProcess app(dir / "data", {}, true, router.env());

    const auto java = app.post("/api/tunnel/upnp/open", R"({"serverId":"j"})");
    ASSERT_EQ(java->status, 200) << java->body;
    EXPECT_EQ(body(java), json::parse(R"({"externalIP":"45.83.17.9","localIP":"127.0.0.1","warning":"",
        "ports":[{"port":25570,"proto":"TCP"},{"port":19132,"proto":"TCP"},{"port":19132,"proto":"UDP"}],
        "address":"45.83.17.9:25570","addressBedrock":"45.83.17.9"})"));
    // The fake router lists each mapping as "<proto> <port>".
    EXPECT_EQ(router.mappings(), (std::set<std::string>{"TCP 25570", "TCP 19132", "UDP 19132"}));

    // A bedrock server on 19132 gets a portless address and no separate addressBedrock.
    const auto be = app.post("/api/tunnel/upnp/open", R"({"serverId":"b"})");
    ASSERT_EQ(be->status, 200) << be->body;
    EXPECT_EQ(body(be)["address"], "45.83.17.9");
    EXPECT_FALSE(body(be).contains("addressBedrock"));

    // Closing takes exactly the named protocol, so the TCP mapping on 19132 stays.
    ASSERT_EQ(app.post("/api/tunnel/upnp/close", R"({"port":19132,"proto":"UDP"})")->status, 200);
    EXPECT_EQ(router.mappings(), (std::set<std::string>{"TCP 25570", "TCP 19132"}));
    // The tunnel route and the state route report the same map list.
    EXPECT_EQ(body(app.get("/api/tunnel"))["upnpMaps"],
              json::parse(R"([{"port":19132,"proto":"TCP"},{"port":25570,"proto":"TCP"}])"));
    EXPECT_EQ(body(app.get("/api/state"))["tunnel"]["upnpMaps"].size(), 2u);

    // At quit every mapping of the run goes.
    ASSERT_EQ(app.post("/api/quit")->status, 200);
    ASSERT_TRUE(app.waitExit(30s).has_value());
    EXPECT_TRUE(router.mappings().empty());
}

// Port 25565/TCP is held by another device on the fake router, which j is expected to use here.
// Bodies of the wrong shape, a string port and a port above 65535 get 400 without a checked
// message. None of the calls leaves a mapping behind.
TEST_F(UpnpRoutes, RefusalsAndBadRequests) {
    test::writeFile(dir / "data" / "manager.json", test::registryFile({test::serverRecord("j")}).dump());
    router.takenElsewhere(25565, "TCP");
    test::AppProcess app(dir / "data", {}, true, router.env());
    struct Case {
        const char* path;
        const char* body;
        int status;
        const char* error;
    };
    const Case cases[] = {
        {"/api/tunnel/upnp/open", R"({"serverId":"j"})", 502,
         "이 포트는 이미 다른 기기에 열려 있습니다 (공유기 설정에서 확인하세요)"},
        {"/api/tunnel/upnp/open", R"({"serverId":"nobody"})", 404, "서버를 찾을 수 없습니다"},
        {"/api/tunnel/upnp/open", "[1]", 400, nullptr},
        {"/api/tunnel/upnp/close", R"({"port":25565,"proto":"TCP"})", 502,
         "공유기가 요청을 거부했습니다 (714 NoSuchEntryInArray)"},
        {"/api/tunnel/upnp/close", R"({"port":"25565"})", 400, nullptr},
        {"/api/tunnel/upnp/close", R"({"port":70000})", 400, nullptr},
    };
    for (const auto& c : cases) {
        const auto r = app.post(c.path, c.body);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << c.path << " " << c.body << " " << r->body;
        if (c.error) {
            EXPECT_EQ(body(r)["error"], c.error) << c.body;
        }
    }
    EXPECT_TRUE(router.mappings().empty());
    EXPECT_TRUE(body(app.get("/api/tunnel"))["upnpMaps"].empty());
}

}  // namespace
}  // namespace bv
