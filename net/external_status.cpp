/*
 * Asks an outside status service whether a game server can be reached from the internet. The
 * primary service is queried over HTTP with a bounded exchange and its cache headers. Only if that
 * fails in any way is the fallback asked, through getJSON. Both decoders need a boolean "online"
 * field, and they refuse an answer about another port when the address's host is an IP. Missing
 * numbers and text are left at the OutsideStatus defaults.
 */
#include "net/external_status.h"

#include <charconv>

#include <fmt/format.h>

#include "core/http_client.h"
#include "core/http_headers.h"
#include "core/http_errors.h"
#include "core/settings.h"
#include "net/probes.h"
#include "platform/platform.h"

namespace bv {

namespace {

// Gives 0 when the key is missing or its value is not an integer.
int intOf(const nlohmann::json& doc, const char* key) {
    const auto it = doc.find(key);
    return it != doc.end() && it->is_number_integer() ? it->get<int>() : 0;
}

// Player counts stay 0 when "players" is missing or is not an object.
void readPlayers(const nlohmann::json& doc, OutsideStatus& out) {
    const auto p = doc.find("players");
    if (p == doc.end() || !p->is_object()) return;
    out.players = intOf(*p, "online");
    out.maxPlayers = intOf(*p, "max");
}

// An answer about another port is about another server, unless the address
// was a host name whose records may name a port of their own.
Status samePort(const nlohmann::json& doc, int askedPort) {
    const auto p = doc.find("port");
    // The answer is accepted when the asked port is unknown (0), when the answer names no integer
    // port, or when the ports match. For example, asking 25565 and getting 25566 fails.
    if (askedPort <= 0 || p == doc.end() || !p->is_number_integer() || p->get<int>() == askedPort) return {};
    return fail(fmt::format("서비스가 다른 포트({})의 결과를 알려 주었습니다", p->get<int>()));
}

// The port to hold an answer to: the address's own when its host is an IP.
int askedPortOf(const std::string& address, bool bedrock) {
    // The default port depends on the edition. A host name, or text that splitHostPort rejects,
    // gives 0, so the port check is skipped.
    const auto hp = splitHostPort(address, bedrock ? 19132 : 25565);
    if (!hp || !platform::parseIp(hp->host)) return 0;
    return hp->port;
}

// Only the brackets are escaped, so the address stays one path segment: "[::1]:19132" becomes
// "%5B::1%5D:19132".
std::string pathAddress(const std::string& address) {
    std::string out;
    for (char c : address) {
        if (c == '[') out += "%5B";
        else if (c == ']') out += "%5D";
        else out += c;
    }
    return out;
}

Result<OutsideStatus> askPrimary(const std::string& address, bool bedrock) {
    const std::string url = fmt::format("{}/v2/status/{}/{}?query=false&timeout=6", setting(Setting::StatusPrimaryUrl),
                                        bedrock ? "bedrock" : "java", pathAddress(address));
    auto req = newRequest("GET", url);
    if (!req) return std::unexpected(req.error());
    // The body is capped at kMaxJSONBytes, and the whole exchange is limited by
    // statusExchangeLimit. Headers are kept for the cache fields.
    auto resp = sendKeepingHeaders(HttpClient{statusExchangeLimit()}, *req, kMaxJSONBytes);
    if (!resp) return std::unexpected(resp.error());
    if (resp->status != 200) return fail(httpError(resp->status, url));
    auto out = decodePrimary(resp->body, resp->header("X-Cache-Hit"), resp->header("X-Cache-Time-Remaining"),
                             askedPortOf(address, bedrock));
    if (!out) return fail(parseFailure(url, out.error().message()));
    return out;
}

// Bedrock lookups add "/bedrock" before the version path. The current time is passed as Unix
// seconds so that cache expiry can be turned into seconds left.
Result<OutsideStatus> askFallback(const std::string& address, bool bedrock) {
    const std::string url =
        fmt::format("{}{}/3/{}", setting(Setting::StatusFallbackUrl), bedrock ? "/bedrock" : "", pathAddress(address));
    auto doc = getJSON(url);
    if (!doc) return std::unexpected(doc.error());
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    auto out = decodeFallback(*doc, now.count(), askedPortOf(address, bedrock));
    if (!out) return fail(parseFailure(url, out.error().message()));
    return out;
}

}  // namespace

// One shared limit for every call, 15000 ms unless it is changed through the returned reference.
std::chrono::milliseconds& statusExchangeLimit() {
    static std::chrono::milliseconds limit{15000};
    return limit;
}

Result<OutsideStatus> decodePrimary(const std::string& body, const std::string* cacheHit,
                                    const std::string* cacheRemaining, int askedPort) {
    const auto doc = nlohmann::json::parse(body, nullptr, false);
    // Parsing without exceptions: invalid JSON yields a value that is not an object, so it fails
    // here.
    if (!doc.is_object() || !doc.contains("online") || !doc["online"].is_boolean())
        return fail("online 값이 없는 응답입니다");
    if (auto same = samePort(doc, askedPort); !same) return std::unexpected(same.error());
    OutsideStatus out;
    out.via = kPrimaryVia;
    out.online = doc["online"].get<bool>();
    if (const auto v = doc.find("version"); v != doc.end() && v->is_object()) {
        // "name_clean" is preferred, and "name" is used only when that is missing or empty.
        for (const char* key : {"name_clean", "name"}) {
            const auto it = v->find(key);
            if (it != v->end() && it->is_string() && !it->get<std::string>().empty()) {
                out.version = it->get<std::string>();
                break;
            }
        }
    }
    readPlayers(doc, out);
    // The answer counts as cached only when the header is exactly "true". Text that is not a
    // number leaves cacheLeft at 0.
    if (cacheHit && *cacheHit == "true") {
        out.cached = true;
        if (cacheRemaining) std::from_chars(cacheRemaining->data(), cacheRemaining->data() + cacheRemaining->size(), out.cacheLeft);
    }
    return out;
}

Result<OutsideStatus> decodeFallback(const nlohmann::json& doc, std::int64_t now, int askedPort) {
    if (!doc.is_object() || !doc.contains("online") || !doc["online"].is_boolean())
        return fail("online 값이 없는 응답입니다");
    if (auto same = samePort(doc, askedPort); !same) return std::unexpected(same.error());
    OutsideStatus out;
    out.via = kFallbackVia;
    out.online = doc["online"].get<bool>();
    if (const auto v = doc.find("version"); v != doc.end() && v->is_string()) out.version = v->get<std::string>();
    readPlayers(doc, out);
    if (const auto d = doc.find("debug"); d != doc.end() && d->is_object()) {
        const auto hit = d->find("cachehit");
        out.cached = hit != d->end() && hit->is_boolean() && hit->get<bool>();
        const auto expire = d->find("cacheexpire");
        // cacheexpire is an absolute Unix time. The time left is that value minus now, clamped at
        // 0: expiry 1000 with now 940 gives 60.
        if (out.cached && expire != d->end() && expire->is_number_integer() && expire->get<std::int64_t>() > 0)
            out.cacheLeft = static_cast<int>(std::max<std::int64_t>(0, expire->get<std::int64_t>() - now));
    }
    return out;
}

// When both services fail, the fallback's error is returned and the primary's is dropped.
Result<OutsideStatus> externalStatus(const std::string& address, bool bedrock) {
    auto primary = askPrimary(address, bedrock);
    if (primary) return primary;
    return askFallback(address, bedrock);
}

}  // namespace bv
