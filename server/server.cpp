/*
 * Holds the run-time state of one managed server. Each setter takes the StateMutex through lock(),
 * so every release counts a revision; pure readers use reading(), which leaves the count alone.
 * Install and retire decisions are checked and made in one locked step, so two callers never both
 * claim the server. summaryLocked builds the JSON snapshot clients receive. summaryText caches
 * that snapshot's encoding per revision and splices in a fresh uptime on each call. publish sends
 * the snapshot to the hub only after the lock is released.
 */
#include "server/server.h"

#include <algorithm>

#include "core/hub.h"
#include "core/json_text.h"
#include "core/paths.h"
#include "server/catalogue.h"

namespace bv {

namespace fs = std::filesystem;

// For example, a crossplay Java server whose Geyser has not reported yet (geyserPort 0) yields
// 19132. A Java server without crossplay yields 0.
int bedrockPortOf(const ServerConfig& c, int geyserPort) {
    if (c.type == "bedrock") return c.port;
    if (c.crossplay) return geyserPort > 0 ? geyserPort : 19132;
    return 0;
}

bool status::isActive(std::string_view s) { return s == kStarting || s == kRunning || s == kStopping; }

// A config not marked installed starts as install_failed rather than stopped, so it must be
// installed before it can start.
Server::Server(ServerHost& host, ServerConfig config)
    : host_(host), cfg_(std::move(config)), status_(cfg_.installed ? status::kStopped : status::kInstallFailed) {}

std::string Server::id() const {
    std::lock_guard lock(mu_.reading());
    return cfg_.id;
}

ServerConfig Server::config() const {
    std::lock_guard lock(mu_.reading());
    return cfg_;
}

std::string Server::status() const {
    std::lock_guard lock(mu_.reading());
    return status_;
}

void Server::setStatus(std::string s) {
    std::lock_guard lock(mu_);
    status_ = std::move(s);
}

// The checks run in priority order: a retirement reason, a leftover orphaned process, an active
// status, then an install already under way. Only when all pass does the status become installing,
// and the previous error is cleared then.
Status Server::claimInstall() {
    std::lock_guard lock(mu_);
    if (!retired_.empty()) return fail(retired_);
    if (status_ == status::kOrphaned)
        return fail("이전에 실행된 서버 프로세스가 아직 살아 있어 설치할 수 없습니다. 먼저 '강제 종료'를 눌러 주세요");
    if (status::isActive(status_)) return fail("서버를 먼저 꺼 주세요");
    if (status_ == status::kInstalling) return fail("이미 설치 중입니다. 설치가 끝날 때까지 기다려 주세요");
    status_ = status::kInstalling;
    lastError_.clear();
    return {};
}

namespace {
constexpr const char* kRemoved = "목록에서 지운 서버는 시작할 수 없습니다. 다시 쓰려면 서버 폴더를 가져오기로 추가해 주세요";
constexpr const char* kQuitting = "프로그램을 끄는 중이라 서버를 시작하지 않습니다. 프로그램을 다시 연 뒤 시작해 주세요";
}  // namespace

// Installing counts as busy here too, so a server is never retired in the middle of an install.
Status Server::retireIfIdle() {
    std::lock_guard lock(mu_);
    if (status::isActive(status_) || status_ == status::kInstalling) return fail("서버를 먼저 꺼 주세요");
    retired_ = kRemoved;
    return {};
}

// Only the removal reason is cleared, compared by text. A quitting reason set by retire() stays,
// so a failed removal never reopens a server while the program shuts down.
void Server::unretireRemoved() {
    std::lock_guard lock(mu_);
    if (retired_ == kRemoved) retired_.clear();
}

// An earlier reason is kept: after retireIfIdle the removal message stays in place.
void Server::retire() {
    std::lock_guard lock(mu_);
    if (retired_.empty()) retired_ = kQuitting;
}

std::string Server::lastError() const {
    std::lock_guard lock(mu_.reading());
    return lastError_;
}

void Server::setLastError(std::string text) {
    std::lock_guard lock(mu_);
    lastError_ = std::move(text);
}

// The caller holds mu_. A relative folder in the config resolves against the host's data folder.
fs::path Server::dirLocked() const {
    fs::path d = toPath(cfg_.dir);
    return d.is_absolute() ? d : host_.base() / d;
}

fs::path Server::dir() const {
    std::lock_guard lock(mu_.reading());
    return dirLocked();
}

fs::path Server::propsPath() const { return dir() / "server.properties"; }

bool Server::isBedrock() const {
    std::lock_guard lock(mu_.reading());
    return cfg_.type == "bedrock";
}

bool Server::isActive() const {
    std::lock_guard lock(mu_.reading());
    return status::isActive(status_);
}

// The status is read once; it may change before the caller acts on the answer.
Status Server::requireStopped(std::string_view action) const {
    if (!isActive()) return {};
    return fail(fmt::format("서버를 끈 뒤에 {}할 수 있습니다", action));
}

Result<Properties> Server::loadProps() const {
    return isBedrock() ? readPlainProperties(propsPath()) : readProperties(propsPath());
}

namespace {

// Title and version are joined by a space and the ends are trimmed. Title "Pack" with an empty
// version gives "Pack", and both empty give "".
std::string modpackLabel(const ServerConfig& cfg) {
    std::string label = cfg.modpack->title + " " + cfg.modpack->version;
    const auto first = label.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return label.substr(first, label.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

int64_t Server::uptimeLocked() const {
    // Until the process is launched there is no start moment to count from.
    const bool live = (status_ == status::kStarting || status_ == status::kRunning) && startedAt_ != Clock::time_point{};
    // The duration is truncated to whole seconds. A stopping server reports 0.
    return live ? std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - startedAt_).count() : 0;
}

nlohmann::ordered_json Server::summary() const {
    std::lock_guard lock(mu_.reading());
    return summaryLocked();
}

std::string Server::summaryText() const {
    std::lock_guard lock(mu_.reading());
    // The cached revision starts at UINT64_MAX, so the first call always encodes. After that, any
    // release of the write lock makes the revisions differ and the text is rebuilt.
    if (encoded_.revision != mu_.revision()) {
        nlohmann::ordered_json s = summaryLocked();
        // The placeholder 0 is exactly one character, which is why the tail starts one byte after
        // the key.
        s["uptime"] = 0;
        std::string text = encodeJSON(s);
        // Every quote inside a string value is escaped, so only the key
        // itself reads ,"uptime": unescaped.
        constexpr std::string_view kKey = ",\"uptime\":";
        const size_t at = text.find(kKey) + kKey.size();
        encoded_.head = text.substr(0, at);
        encoded_.tail = text.substr(at + 1);  // after the placeholder 0
        encoded_.revision = mu_.revision();
    }
    std::string out;
    out.reserve(encoded_.head.size() + encoded_.tail.size() + 20);
    out += encoded_.head;
    out += std::to_string(uptimeLocked());
    out += encoded_.tail;
    return out;
}

// The caller holds mu_. Players are listed by name only; their join times stay out of the
// snapshot.
nlohmann::ordered_json Server::summaryLocked() const {
    const typeInfo& row = lookupType(cfg_.type);
    const bool bedrock = cfg_.type == "bedrock";
    std::vector<std::string> players;
    for (const auto& [name, joined] : players_) players.push_back(name);  // std::map: byte order

    nlohmann::ordered_json s = nlohmann::ordered_json::object();
    s["id"] = cfg_.id;
    s["name"] = cfg_.name;
    s["type"] = cfg_.type;
    s["typeName"] = row.name;
    s["mcVersion"] = cfg_.mcVersion;
    s["loaderVersion"] = cfg_.loaderVersion;
    s["status"] = status_;
    s["port"] = cfg_.port;
    s["players"] = players;
    s["progress"] = progress_;
    s["progressText"] = progressText_;
    s["memMB"] = memMB_;
    s["cpu"] = cpu_;
    s["minRam"] = cfg_.minRam;
    s["maxRam"] = cfg_.maxRam;
    s["uptime"] = uptimeLocked();
    s["lastError"] = lastError_;
    s["tunnelAddress"] = cfg_.tunnelAddress;
    s["installed"] = cfg_.installed;
    s["addons"] = addonKindsOf(cfg_.type, cfg_.modLoader);
    s["dir"] = pathText(dirLocked());
    s["javaMajor"] = cfg_.javaMajor;
    s["busy"] = busy_;
    s["autoStart"] = cfg_.autoStart;
    s["edition"] = bedrock ? "bedrock" : "java";
    s["crossplay"] = cfg_.crossplay;
    // Crossplay is offered when the type's catalogue row has a non-empty crossplay entry.
    s["canCrossplay"] = !row.crossplay.empty();
    s["bedrockPort"] = bedrockPortOf(cfg_, bePort_);
    s["tunnelBedrock"] = cfg_.tunnelBedrock;
    s["signaling"] = beSignal_;
    s["oldTransport"] = oldTransport_;
    s["netherNet"] = netherNet_;
    s["packs"] = bedrock ? std::vector<std::string>{"bepacks"} : std::vector<std::string>{"datapacks", "resourcepack"};
    // The modpack key is present only when a non-empty modpack is set; otherwise it is left out
    // entirely.
    if (cfg_.modpack && !cfg_.modpack->empty()) s["modpack"] = modpackLabel(cfg_);
    return s;
}

// summary() releases the lock before the hub call, keeping the rule that no event is published
// under the mutex.
void Server::publish() { host_.hub().publish("server", summary()); }

void Server::setProgress(std::string text, double fraction) {
    {
        std::lock_guard lock(mu_);
        progressText_ = std::move(text);
        progress_ = fraction;
    }
    publish();
}

// A non-empty label is refused while another one is set, so only one task holds the server at a
// time. An empty label always clears it. This method never publishes.
bool Server::setBusy(std::string label) {
    std::lock_guard lock(mu_);
    if (!label.empty() && !busy_.empty()) return false;
    busy_ = std::move(label);
    return true;
}

// Unlike setBusy, this overwrites any label and then publishes.
void Server::setBusyText(std::string label) {
    {
        std::lock_guard lock(mu_);
        busy_ = std::move(label);
    }
    publish();
}

std::string Server::busy() const {
    std::lock_guard lock(mu_.reading());
    return busy_;
}

Server::CrossplayNet Server::crossplayNet() const {
    std::lock_guard lock(mu_.reading());
    return {bePort_, beUDP_, beSignal_};
}

// When the flag and all three values already match, nothing is written and the result is false, so
// callers can skip saving and publishing.
bool Server::setCrossplayNet(bool on, const CrossplayNet& net) {
    std::lock_guard lock(mu_);
    if (cfg_.crossplay == on && CrossplayNet{bePort_, beUDP_, beSignal_} == net) return false;
    cfg_.crossplay = on;
    bePort_ = net.port;
    beUDP_ = net.webrtcPort;
    beSignal_ = net.signaling;
    return true;
}

}  // namespace bv
