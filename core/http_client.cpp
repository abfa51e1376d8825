/*
 * Builds requests, sends them through the shared transport into a sink that keeps a capped body,
 * and layers byte and JSON fetches on top. newRequest checks the URL and sets the User-Agent; send
 * turns transport failures into netErr errors; getBytes adds the short client, the 64 MiB cap and
 * an httpError for any status but 200; getJSON parses what getBytes returns and wraps a parse
 * error with parseFailure, so both fetch and parse failures carry the URL.
 */
#include "core/http_client.h"

#include <fmt/format.h>

#include "core/http_errors.h"
#include "core/settings.h"
#include "core/url.h"

namespace bv {

HttpClient shortClient() { return HttpClient{netTimings().shortExchange}; }
// Zero means no whole-exchange limit for either transport.
HttpClient downloadClient() { return HttpClient{0ms}; }

Result<HttpRequest> newRequest(std::string_view method, std::string_view url, std::string body) {
    auto parts = parseUrl(url);
    // A URL parseUrl cannot read, or any scheme but http and https, fails before anything is sent.
    if (!parts || (parts->scheme != "http" && parts->scheme != "https"))
        return fail(fmt::format("잘못된 주소입니다: {}", url));
    HttpRequest req;
    req.method = std::string(method);
    req.url = std::string(url);
    req.body = std::move(body);
    req.setHeader("User-Agent", productUserAgent());
    return req;
}

namespace {

// Keeps the status and up to `cap` bytes of a 200 answer (64 KiB of any
// other, which is only read to let the connection be reused).
class CollectingSink final : public ResponseSink {
public:
    explicit CollectingSink(size_t cap) : cap_(cap) {}

    bool onHead(const ResponseHead& head) override {
        response.status = head.status;
        // The cap only shrinks: a cap of 1 MiB becomes 64 KiB on a 404, while a cap of 1 KiB stays
        // 1 KiB.
        if (head.status != 200) cap_ = std::min(cap_, kMaxErrorBody);
        return true;
    }
    bool onData(const char* data, size_t size) override {
        // room cannot go below zero because onData returns false as soon as the body reaches cap_,
        // which ends the transfer; with cap 10 and 8 bytes kept, a 5-byte chunk appends 2 and
        // stops.
        const size_t room = cap_ - response.body.size();
        response.body.append(data, std::min(room, size));
        return response.body.size() < cap_;
    }

    HttpResponse response;

private:
    size_t cap_;
};

}  // namespace

Result<HttpResponse> send(const HttpClient& client, const HttpRequest& request, size_t cap) {
    CollectingSink sink(cap);
    // A stop by the sink counts as success, so a body cut at the cap comes back as an ordinary
    // response.
    auto done = sharedTransport().perform(request, client.total, sink, client.abort);
    if (!done) return fail(netErr(done.error()));
    return std::move(sink.response);
}

Result<std::string> getBytes(std::string_view url) {
    auto req = newRequest("GET", url);
    if (!req) return std::unexpected(req.error());
    auto resp = send(shortClient(), *req, kMaxFetchBytes);
    if (!resp) return std::unexpected(resp.error());
    if (resp->status != 200) return fail(httpError(resp->status, url));
    return std::move(resp->body);
}

Error parseFailure(std::string_view url, std::string_view detail) {
    // Only the first 90 bytes of the URL are shown, with an ellipsis when cut; the detail is also
    // kept as the cause's text.
    std::string shown(url.substr(0, 90));
    if (url.size() > 90) shown += "…";
    return Error(fmt::format("응답 해석 실패 ({}): {}", shown, detail)).causedBy(Error(std::string(detail)));
}

namespace {
Result<nlohmann::json> parseJSONText(std::string_view text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return fail(e.what());
    }
}
}  // namespace

Result<nlohmann::json> decodeJSON(std::string_view body) {
    // Only the first 16 MiB of the body is looked at; anything after it is not parsed.
    auto doc = parseJSONText(body.substr(0, kMaxJSONBytes));
    if (!doc) return fail(wrap("JSON 해석 실패: {}", doc.error()));
    return doc;
}

Result<nlohmann::json> getJSON(std::string_view url) {
    auto body = getBytes(url);
    if (!body) return std::unexpected(body.error());
    // Unlike decodeJSON, the body is parsed whole here; getBytes already capped it at 64 MiB.
    auto doc = parseJSONText(*body);
    if (!doc) return fail(parseFailure(url, doc.error().message()));
    return doc;
}

}  // namespace bv
