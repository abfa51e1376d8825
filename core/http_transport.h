// The one door to the network for outgoing HTTP. The transport streams an
// answer into a sink and knows nothing of JSON, files or retries; those live
// in http_client and download. One process-wide transport keeps the shared
// connection pool; a second implementation file is all another platform needs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bv {

using namespace std::chrono_literals;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;

    // Sets a header, replacing one of the same name (names compare without case).
    void setHeader(std::string_view name, std::string_view value);
    const std::string* header(std::string_view name) const;
};

struct ResponseHead {
    int status = 0;
    int64_t contentLength = -1;  // -1: not announced
};

// Receives one answer. Returning false from either call ends the transfer
// quietly: perform() then reports success, since the sink chose to stop.
class ResponseSink {
public:
    virtual ~ResponseSink() = default;
    virtual bool onHead(const ResponseHead& head) = 0;
    virtual bool onData(const char* data, size_t size) = 0;
};

// Why a transfer did not complete.
struct NetFailure {
    enum class Kind { Other, Timeout, Aborted };
    Kind kind = Kind::Other;
    std::string url;   // the requested URL, "" when unknown
    std::string text;  // the library's own description
};

// Time limits of the shared pool. Tests shrink them; the defaults are the
// product's values.
struct NetTimings {
    std::chrono::milliseconds connect = 20s;        // TCP connect and TLS handshake
    std::chrono::seconds keepAlive = 30s;           // TCP keep-alive interval
    std::chrono::seconds idleLifetime = 90s;        // idle pooled connection
    std::chrono::milliseconds headerWait = 60s;     // until the answer's headers are in
    std::chrono::milliseconds shortExchange = 40s;  // whole exchange of the short-request client
    std::chrono::milliseconds translateExchange = 8s;  // whole exchange with the translation service
    std::chrono::milliseconds stallTick = 90s;      // download watchdog period
    std::chrono::milliseconds retryUnit = 2s;       // wait before attempt k+1 is k times this
    std::chrono::milliseconds progressEvery = 250ms;
    int idlePerHost = 4;
};
NetTimings& netTimings();

class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    // Sends the request and streams the answer into the sink. `total` limits
    // the whole exchange (0: no limit). Setting `*abort` ends the transfer
    // with Kind::Aborted within about a second.
    virtual std::expected<void, NetFailure> perform(const HttpRequest& request, std::chrono::milliseconds total,
                                                    ResponseSink& sink, const std::atomic<bool>* abort) = 0;
};

// The process-wide transport holding the shared connection pool.
HttpTransport& sharedTransport();

}  // namespace bv
