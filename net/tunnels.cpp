/*
 * Classifies addresses as private or as belonging to the tunnel service, and keeps the Tunnels
 * object's shared state behind mu_. status builds a JSON snapshot from that state under the lock,
 * then adds the machine's LAN addresses and OS name outside it. Publication runs on its own
 * thread: requestPublish raises a flag, and publisherLoop sends one snapshot and then waits
 * publishEvery before it looks at the flag again. The destructor and stopAll both raise quitting_
 * and stop the agent first, then join the agent threads or remove the recorded mappings with mu_
 * released.
 */
#include "net/tunnels.h"

#include <algorithm>

#include "core/paths.h"
#include "core/text.h"
#include "net/lan_ips.h"

namespace bv {

using ojson = nlohmann::ordered_json;

namespace {

// The tunnel service's address domains: the Java tunnels' names, the
// numbered hosts and the service's own.
constexpr std::string_view kPlayitDomains[] = {"joinmc.link", "ply.gg", "playit.gg"};

std::string lowerTrimmed(std::string_view text) {
    std::string out = lowerAscii(trimSpace(text));
    return out;
}

// The host of "host", "host:port", "[v6]:port" or a bare IPv6 address
// (brackets kept).
std::string hostPart(const std::string& address) {
    // A bracketed form keeps its brackets, e.g. "[::1]:25565" gives "[::1]"; without a closing
    // bracket the whole text is returned.
    if (address.starts_with('[')) {
        const auto close = address.find(']');
        return close == std::string::npos ? address : address.substr(0, close + 1);
    }
    const auto colon = address.find(':');
    // Two or more colons mean a bare IPv6 address such as "fe80::1", which is returned whole;
    // exactly one colon splits "host:25565" into "host".
    if (colon == std::string::npos || address.find(':', colon + 1) != std::string::npos) return address;
    return address.substr(0, colon);
}

bool inRange(const std::vector<std::uint8_t>& b, std::size_t at, std::initializer_list<std::uint8_t> prefix,
             int bits) {
    int left = bits;
    std::size_t i = at;
    for (std::uint8_t p : prefix) {
        const int take = std::min(left, 8);
        const std::uint8_t mask = static_cast<std::uint8_t>(0xFF << (8 - take));
        if ((b[i] & mask) != (p & mask)) return false;
        left -= take;
        ++i;
    }
    return true;
}

}  // namespace

bool isPrivateIP(const std::string& ip) {
    auto parsed = platform::parseIp(std::string(trimSpace(ip)));
    // Text that does not parse counts as private, as the header promises.
    if (!parsed) return true;
    const auto& b = parsed->bytes;
    // v4 is the offset of the four IPv4 bytes inside bytes: 0 for a plain IPv4 address, 12 for the
    // ::ffff: form.
    std::size_t v4 = 0;
    bool isV4 = parsed->v4();
    if (!isV4) {
        // An IPv4 address written in IPv6 form (::ffff:a.b.c.d) is judged as IPv4.
        const bool mapped = std::all_of(b.begin(), b.begin() + 10, [](auto x) { return x == 0; }) && b[10] == 0xFF &&
                            b[11] == 0xFF;
        if (mapped) {
            isV4 = true;
            v4 = 12;
        }
    }
    if (isV4) {
        return inRange(b, v4, {10}, 8) || inRange(b, v4, {172, 16}, 12) || inRange(b, v4, {192, 168}, 16) ||
               inRange(b, v4, {127}, 8) || inRange(b, v4, {169, 254}, 16) || inRange(b, v4, {100, 64}, 10);
    }
    // ::1 is fifteen zero bytes followed by a 1; fc00::/7 is the unique-local range and fe80::/10
    // is link-local.
    const bool loopback = std::all_of(b.begin(), b.begin() + 15, [](auto x) { return x == 0; }) && b[15] == 1;
    return loopback || inRange(b, 0, {0xFC}, 7) || inRange(b, 0, {0xFE, 0x80}, 10);
}

bool isPlayitHost(const std::string& address) {
    std::string host = hostPart(lowerTrimmed(address));
    // The trailing dot of a fully qualified name such as "ply.gg." is dropped so that it still
    // matches.
    if (host.ends_with('.')) host.pop_back();
    for (std::string_view domain : kPlayitDomains) {
        if (host == domain) return true;
        // A dot must come just before the suffix, so "abc.ply.gg" matches but "xply.gg" does not.
        if (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.')
            return true;
    }
    return false;
}

// The publisher thread starts here. pubMu_, pubCv_ and pubWanted_ are declared before publisher_,
// so they are constructed before it runs, and publisher_ is destroyed first.
Tunnels::Tunnels(Hub& hub, std::filesystem::path base)
    : hub_(hub), base_(std::move(base)), publisher_([this](std::stop_token stop) { publisherLoop(stop); }) {}

Tunnels::~Tunnels() {
    // Stopping quitting_ first ends an agent download that is still running before its threads are
    // joined.
    quitting_.request_stop();
    stopPlayit();
    std::vector<Worker> threads;
    {
        std::lock_guard lock(mu_);
        // The workers are moved out under the lock and destroyed after it is released, so the
        // joins never wait while mu_ is held.
        threads.swap(agentThreads_);
    }
    threads.clear();  // joins the agent's reader and waiter
    publisher_.request_stop();
}

ojson Tunnels::status() const {
    ojson t = ojson::object();
    std::vector<UpnpPort> maps;
    {
        std::lock_guard lock(mu_);
        std::string st = playitSt_;
        // With no recorded agent state, the presence of the agent program on disk is reported as
        // "installed".
        if (st.empty()) {
            std::error_code ec;
            if (std::filesystem::is_regular_file(playitPath(), ec)) st = "installed";
        }
        t["playit"] = st;
        t["playitErr"] = playitErr_;
        t["playitLog"] = ojson(std::vector<std::string>(log_.begin(), log_.end()));
        // Only the keys are copied under the lock; the JSON list, the LAN addresses and the OS
        // name are built after it is released.
        for (const auto& [key, _] : upnp_) maps.push_back(key);
    }
    // The map's order is by port, then by protocol text.
    ojson list = ojson::array();
    for (const auto& m : maps) list.push_back(ojson{{"port", m.port}, {"proto", m.proto}});
    t["upnpMaps"] = std::move(list);
    t["lanIPs"] = lanIPs();
    t["os"] = platform::osName();
    return t;
}

void Tunnels::publish() const { hub_.publish("tunnel", status()); }

// Calls that arrive before the publisher wakes share one flag, so they result in a single
// publication.
void Tunnels::requestPublish() {
    {
        std::lock_guard lock(pubMu_);
        pubWanted_ = true;
    }
    pubCv_.notify_one();
}

void Tunnels::publisherLoop(std::stop_token stop) {
    std::unique_lock lock(pubMu_);
    while (!stop.stop_requested()) {
        // wait returns false only when a stop was requested, and that ends the thread.
        if (!pubCv_.wait(lock, stop, [this] { return pubWanted_; })) return;
        pubWanted_ = false;
        // pubMu_ is released while the snapshot is built and sent, so requestPublish callers do
        // not block on publication.
        lock.unlock();
        publish();
        lock.lock();
        // Lines that arrive meanwhile go out together with the next publication.
        pubCv_.wait_for(lock, stop, timings_.publishEvery, [] { return false; });
    }
}

void Tunnels::setDirectCheck(std::function<bool(Server&)> check) {
    std::lock_guard lock(mu_);
    directCheck_ = std::move(check);
}

bool Tunnels::isDirect(Server& server) const {
    // The check is copied under the lock and called after it is released; with no check set, every
    // server counts as not direct.
    std::function<bool(Server&)> check;
    {
        std::lock_guard lock(mu_);
        check = directCheck_;
    }
    return check && check(server);
}

void Tunnels::stopAll() {
    quitting_.request_stop();
    stopPlayit();
    // The keys are copied first because upnpRemove itself locks mu_ and erases from upnp_. A
    // failed removal is ignored so the remaining mappings are still tried.
    std::vector<UpnpPort> maps;
    {
        std::lock_guard lock(mu_);
        for (const auto& [key, _] : upnp_) maps.push_back(key);
    }
    for (const auto& m : maps) (void)upnpRemove(m.port, m.proto);
}

bool Tunnels::wantsPlayit(const std::string& address) const {
    const std::string trimmed = lowerTrimmed(address);
    if (trimmed.empty()) return false;
    if (isPlayitHost(trimmed)) return true;
    std::string host = hostPart(trimmed);
    if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
    if (platform::parseIp(host)) return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(playitPath(), ec);
}

}  // namespace bv
