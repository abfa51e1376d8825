// Short requests to outside web services: bytes and JSON with size caps and
// Korean errors. Large files go through download.h instead.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/http_transport.h"

namespace bv {

inline constexpr size_t kMaxFetchBytes = 64u << 20;   // getBytes
inline constexpr size_t kMaxJSONBytes = 16u << 20;   // decodeJSON
inline constexpr size_t kMaxErrorBody = 64u << 10;   // read and thrown away on other statuses

// A client is the shared transport with a limit on the whole exchange
// (0: none). While `*abort` is set, its transfers end within about a second.
struct HttpClient {
    std::chrono::milliseconds total{0};
    const std::atomic<bool>* abort = nullptr;
};
// 40 s for the whole exchange: version lists, small JSON, update check, UPnP.
HttpClient shortClient();
// No overall limit: downloads, guarded by their stall watchdog instead.
HttpClient downloadClient();

// A request with the product User-Agent. Fails on a URL that is not
// http(s)://host/...
Result<HttpRequest> newRequest(std::string_view method, std::string_view url, std::string body = {});

struct HttpResponse {
    int status = 0;
    std::string body;  // at most the cap given to send()
};
// Sends the request and keeps at most `cap` bytes of the body (the rest is
// cut without error). Transport failures come back through netErr.
Result<HttpResponse> send(const HttpClient& client, const HttpRequest& request, size_t cap);

// GET through the short-request client; any status but 200 is an httpError.
Result<std::string> getBytes(std::string_view url);

// getBytes, then the body parsed as JSON.
Result<nlohmann::json> getJSON(std::string_view url);

// Parses a received body as JSON, looking at no more than 16 MiB of it.
Result<nlohmann::json> decodeJSON(std::string_view body);

// getJSON into a typed target (through nlohmann's from_json); a body of the
// wrong shape fails like one that does not parse.
template <class T>
Status getJSON(std::string_view url, T& target);

// "응답 해석 실패 (<url cut to 90 bytes…>): <cause>"
Error parseFailure(std::string_view url, std::string_view detail);

template <class T>
Status getJSON(std::string_view url, T& target) {
    auto doc = getJSON(url);
    if (!doc) return std::unexpected(doc.error());
    try {
        target = doc->get<T>();
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(parseFailure(url, e.what()));
    }
    return {};
}

}  // namespace bv
