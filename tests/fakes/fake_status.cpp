/*
 * Serves the reachability check's outside services from one httplib server on a loopback port,
 * running on its own thread. Three routes share state guarded by mu_. The IP echo returns ip_. The
 * primary and fallback status routes both go through answer, which counts the hit, records the
 * address and builds a reply for the mode set by setPrimary or setFallback. The constructor
 * returns only once the server is running. The destructor wakes any handler parked in hang before
 * stopping the server, so teardown does not wait out the 60-second hold.
 */
#include "tests/fakes/fake_status.h"

#include <chrono>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace bv::test {

namespace {

// Takes the text after the last colon as the port, e.g. "host:25565" gives 25565 and "[::1]:25565"
// gives 25565. It gives 0 when there is no colon, or when the last colon sits inside brackets
// ("[::1]"), i.e. a ']' follows it.
int portOf(const std::string& address) {
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos || address.find(']', colon) != std::string::npos) return 0;
    return std::stoi(address.substr(colon + 1));
}

}  // namespace

FakeStatus::FakeStatus() {
    // One request per connection, so that no idle connection holds up the destructor.
    server_.set_keep_alive_max_count(1);
    server_.Get("/ip", [this](const httplib::Request&, httplib::Response& res) {
        std::string body;
        {
            std::lock_guard lock(mu_);
            ++ipHits_;
            body = ip_;
        }
        res.set_content(body, "text/plain");
    });
    // The primary path carries the edition and then the address; matches[2] is the address, e.g.
    // "/v2/status/java/host:25565" gives "host:25565".
    server_.Get(R"(/v2/status/(java|bedrock)/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        answer(true, req.matches[2], res);
    });
    // A fallback path with or without the "/bedrock" prefix lands here; matches[1] is everything
    // after "/3/".
    server_.Get(R"((?:/bedrock)?/3/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        answer(false, req.matches[1], res);
    });
    // The port is chosen by the OS; 0 or below means no loopback port could be bound.
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake status: cannot bind");
    // Spinning until is_running() ensures that base() points at a listening server by the time the
    // constructor returns.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeStatus::~FakeStatus() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    // stopping_ is set and waiters are notified before server_.stop(). Otherwise a handler in hang
    // would keep its worker busy for up to 60 seconds and delay the stop and the join.
    stopCv_.notify_all();
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeStatus::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::map<std::string, std::string> FakeStatus::env() const {
    return {{"BV_STATUS_PRIMARY_URL", base()}, {"BV_STATUS_FALLBACK_URL", base()}, {"BV_IP_ECHO_URL", ipUrl()}};
}

void FakeStatus::setIp(std::string body) {
    std::lock_guard lock(mu_);
    ip_ = std::move(body);
}

void FakeStatus::setPrimary(StatusAnswer answer, int cacheLeft) {
    std::lock_guard lock(mu_);
    primary_ = answer;
    primaryCache_ = cacheLeft;
}

void FakeStatus::setFallback(StatusAnswer answer, int cacheLeft) {
    std::lock_guard lock(mu_);
    fallback_ = answer;
    fallbackCache_ = cacheLeft;
}

int FakeStatus::primaryHits() const {
    std::lock_guard lock(mu_);
    return primaryHits_;
}
int FakeStatus::fallbackHits() const {
    std::lock_guard lock(mu_);
    return fallbackHits_;
}
int FakeStatus::ipHits() const {
    std::lock_guard lock(mu_);
    return ipHits_;
}
std::string FakeStatus::lastAddress() const {
    std::lock_guard lock(mu_);
    return lastAddress_;
}

// Blocks the handler's worker thread until the destructor sets stopping_ or 60 seconds pass. It
// then returns with the response left untouched.
void FakeStatus::hang() {
    std::unique_lock lock(mu_);
    stopCv_.wait_for(lock, std::chrono::seconds(60), [this] { return stopping_; });
}

// Counting, address recording and reading the mode all happen under one lock. The reply is built
// after the lock is released, so a hang does not hold mu_.
void FakeStatus::answer(bool primary, const std::string& address, httplib::Response& res) {
    StatusAnswer mode;
    int cacheLeft;
    {
        std::lock_guard lock(mu_);
        (primary ? primaryHits_ : fallbackHits_)++;
        lastAddress_ = address;
        mode = primary ? primary_ : fallback_;
        cacheLeft = primary ? primaryCache_ : fallbackCache_;
    }
    // The hit is already counted before a hang, so primaryHits and fallbackHits include requests
    // that never got an answer.
    if (mode == StatusAnswer::hang) return hang();
    if (mode == StatusAnswer::error) {
        res.status = 500;
        res.set_content("oops", "text/plain");
        return;
    }
    if (mode == StatusAnswer::garbage) {
        res.set_content(primary ? "<html>rate limited</html>" : R"({"status":"busy"})", "application/json");
        return;
    }
    const bool online = mode != StatusAnswer::offline;
    // wrongPort reports port 1 whatever was asked. Otherwise the port comes from the path, e.g.
    // "host:25565" gives 25565.
    const int port = mode == StatusAnswer::wrongPort ? 1 : portOf(address);
    nlohmann::json doc;
    if (primary) {
        doc = {{"online", online}, {"host", address}, {"port", port}};
        if (online)
            doc.update({{"version", {{"name_raw", "Paper 1.21.4"}, {"name_clean", "Paper 1.21.4"}, {"name", ""}}},
                        {"players", {{"online", 3}, {"max", 20}}}});
        // With cacheLeft 30 the primary reply carries X-Cache-Hit "true" and
        // X-Cache-Time-Remaining "30". With cacheLeft 0 or below it carries only "false".
        if (cacheLeft > 0) {
            res.set_header("X-Cache-Hit", "true");
            res.set_header("X-Cache-Time-Remaining", std::to_string(cacheLeft));
        } else {
            res.set_header("X-Cache-Hit", "false");
        }
    } else {
        // The fallback reports its cache state in the body instead of headers. With cacheLeft 30,
        // cachehit is true and cacheexpire is now plus 30 in Unix seconds; otherwise cacheexpire
        // is 0.
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch()).count();
        doc = {{"online", online}, {"ip", "127.0.0.1"}, {"port", port},
               {"debug", {{"cachehit", cacheLeft > 0}, {"cacheexpire", cacheLeft > 0 ? now + cacheLeft : 0}}}};
        if (online) doc.update({{"version", "Paper 1.21.4"}, {"players", {{"online", 2}, {"max", 10}}}});
    }
    // When the address had no readable port (portOf gave 0) and the mode is not wrongPort, the
    // reply carries no port field at all.
    if (port == 0) doc.erase("port");
    res.set_content(doc.dump(), "application/json");
}

}  // namespace bv::test
