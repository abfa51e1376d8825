// libcurl behind HttpTransport. Each easy handle keeps its own live
// connection; idle handles are pooled per host (at most idlePerHost, dropped
// after idleLifetime), which is how connections are shared and reused.
#include <curl/curl.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "core/http_transport.h"
#include "core/http_headers.h"
#include "core/settings.h"
#include "core/url.h"

namespace bv {

using Clock = std::chrono::steady_clock;

namespace {

// State of one transfer, reached from curl's callbacks.
struct Transfer {
    // Lives on perform's stack for one transfer; curl's callbacks reach it through the data
    // pointers set in perform.
    CURL* handle = nullptr;
    ResponseSink* sink = nullptr;
    const std::atomic<bool>* abort = nullptr;
    Clock::time_point started = Clock::now();
    bool headDone = false;
    // Set by a Location line in the current header block and cleared when that block ends, so only
    // a 3xx that names a new place is skipped as a redirect.
    bool sawLocation = false;
    bool stoppedBySink = false;
    bool headerTimedOut = false;
    bool aborted = false;
};

// Compares without case, as header names do; a line shorter than the prefix never matches.
bool startsWithNoCase(const char* data, size_t size, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return size >= n && strncasecmp(data, prefix, n) == 0;
}

// A header block ended: deliver the head unless this answer is a redirect
// that curl is about to follow, or an interim 1xx answer.
bool finishHeaderBlock(Transfer& t) {
    long code = 0;
    curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &code);
    // A 3xx without Location is delivered as the final answer, since curl has nowhere to follow
    // it.
    const bool redirect = code >= 300 && code < 400 && t.sawLocation;
    t.sawLocation = false;
    // Interim 1xx answers and followed redirects return true so curl keeps reading; the sink sees
    // only the final answer's head.
    if (code < 200 || redirect) return true;
    curl_off_t length = -1;
    // Any negative length from curl becomes -1, the ResponseHead value for a length not announced.
    curl_easy_getinfo(t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    t.headDone = true;
    if (!t.sink->onHead(ResponseHead{static_cast<int>(code), length < 0 ? -1 : static_cast<int64_t>(length)})) {
        t.stoppedBySink = true;
        // false makes onHeaderLine return 0, which curl treats as a write error and ends the
        // transfer.
        return false;
    }
    return true;
}

size_t onHeaderLine(char* data, size_t, size_t size, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    // Every raw line goes to the thread's capture, redirect status lines included; each new status
    // line clears it, so only the final answer's headers remain.
    http_detail::captureHeaderLine(std::string_view(data, size));
    if (startsWithNoCase(data, size, "location:")) t.sawLocation = true;
    // A header block ends on its blank line, either CRLF or a bare LF.
    const bool blank = (size == 2 && data[0] == '\r') || (size == 1 && data[0] == '\n');
    if (blank && !finishHeaderBlock(t)) return 0;
    return size;
}

size_t onBody(char* data, size_t, size_t size, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    // Accepting 0 bytes makes curl stop with a write error, which perform then reports as success
    // because stoppedBySink is set.
    if (!t.sink->onData(data, size)) {
        t.stoppedBySink = true;
        return 0;
    }
    return size;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    // curl calls this progress callback even while no data flows, which is what lets the abort
    // flag and the header wait take effect during silence.
    if (t.abort && t.abort->load()) {
        t.aborted = true;
        return 1;
    }
    // The header wait counts from when the Transfer was made, across redirects, and stops once a
    // final head has been delivered.
    if (!t.headDone && Clock::now() - t.started > netTimings().headerWait) {
        t.headerTimedOut = true;
        // A non-zero return aborts the transfer; failureOf reads aborted and headerTimedOut to
        // tell which limit ended it.
        return 1;
    }
    return 0;
}

// Owns curl's header list for one perform call; the handle only points at it, so it must outlive
// curl_easy_perform.
struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
};

void applyRequest(CURL* h, const HttpRequest& req, HeaderList& headers) {
    curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
    // HEAD sets NOBODY; any other method is sent as a custom verb, with a body attached when there
    // is one or when the method is POST or PUT, so an empty POST still sends a zero length.
    if (req.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (req.method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
        if (!req.body.empty() || req.method == "POST" || req.method == "PUT") {
            // curl does not copy POSTFIELDS; req.body stays alive because it belongs to perform's
            // caller until perform returns.
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
        }
    }
    for (const auto& [name, value] : req.headers)
        headers.list = curl_slist_append(headers.list, (name + ": " + value).c_str());
    // Without this curl would add "Expect: 100-continue" to larger bodies.
    headers.list = curl_slist_append(headers.list, "Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
}

void applyPoolSettings(CURL* h, std::chrono::milliseconds total) {
    const NetTimings& tm = netTimings();
    // NOSIGNAL keeps curl from using signals for its timeouts, as needed when transfers run on
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // A download host must not send us on to ftp://, file:// or anything else.
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(tm.connect.count()));
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, static_cast<long>(tm.keepAlive.count()));
    curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, static_cast<long>(tm.keepAlive.count()));
    curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, static_cast<long>(tm.idleLifetime.count()));
    // Each handle caches at most one connection; sharing comes from pooling whole handles per
    // origin in CurlTransport.
    curl_easy_setopt(h, CURLOPT_MAXCONNECTS, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
    // A 256 KiB receive buffer, so onBody gets larger chunks.
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 256L * 1024L);
    // Proxies come from the usual environment variables, which curl reads itself.
}

NetFailure failureOf(CURLcode code, const Transfer& t, const HttpRequest& req, const char* detail) {
    NetFailure f;
    f.url = req.url;
    // curl's error-buffer text is preferred; when it stayed empty, the generic description of the
    // code is used.
    f.text = detail[0] ? detail : curl_easy_strerror(code);
    // Aborted takes precedence; a header-wait stop and curl's own time-out both become Timeout,
    // and anything else stays Other.
    if (t.aborted)
        f.kind = NetFailure::Kind::Aborted;
    else if (t.headerTimedOut || code == CURLE_OPERATION_TIMEDOUT)
        f.kind = NetFailure::Kind::Timeout;
    return f;
}

class CurlTransport final : public HttpTransport {
public:
    CurlTransport() { curl_global_init(CURL_GLOBAL_DEFAULT); }

    std::expected<void, NetFailure> perform(const HttpRequest& req, std::chrono::milliseconds total,
                                            ResponseSink& sink, const std::atomic<bool>* abort) override {
        // Handles are pooled per scheme and host, so a request reuses a handle, with its
        // connection, last used for the same origin.
        const std::string key = poolKey(req.url);
        CURL* h = acquire(key);
        Transfer t{.handle = h, .sink = &sink, .abort = abort};
        HeaderList headers;
        char detail[CURL_ERROR_SIZE] = {0};
        // Every option is set again on each call, because acquire resets a reused handle to its
        // defaults.
        applyPoolSettings(h, total);
        // An extra trust store replaces the system's (a private mirror's CA).
        // Verification itself is never turned off.
        const std::string caBundle = setting(Setting::CaBundle);
        if (!caBundle.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, caBundle.c_str());
        applyRequest(h, req, headers);
        // detail starts zeroed so failureOf can tell whether curl wrote a message into it.
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeaderLine);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
        const CURLcode code = curl_easy_perform(h);
        // If curl finished without ever reaching a blank header line, the head is delivered
        // afterwards so the sink still learns the status.
        if (code == CURLE_OK && !t.headDone) finishHeaderBlock(t);  // answers without a blank line (HTTP/0.9-like)
        // The handle goes back to the pool whether the transfer succeeded or not.
        release(key, h);
        // A transfer the sink stopped is reported as success even though curl returned a write
        // error.
        if (code == CURLE_OK || t.stoppedBySink) return {};
        return std::unexpected(failureOf(code, t, req, detail));
    }

private:
    struct Idle {
        CURL* handle;
        Clock::time_point since;
    };

    static std::string poolKey(std::string_view url) {
        auto parts = parseUrl(url);
        // A URL parseUrl cannot read is its own key, so such handles are pooled only under that
        // exact URL.
        return parts ? parts->scheme + "://" + parts->host : std::string(url);
    }

    CURL* acquire(const std::string& key) {
        std::unique_lock lock(mu_);
        // Expired idle handles are freed on each acquire, so the pool shrinks only when requests
        // arrive.
        dropExpired();
        auto& list = idle_[key];
        if (list.empty()) {
            lock.unlock();
            // A new handle is made outside the lock so other threads are not held up by it.
            return curl_easy_init();
        }
        // The most recently released handle is taken from the back, while expired ones leave from
        // the front, where the oldest are.
        CURL* h = list.back().handle;
        list.pop_back();
        lock.unlock();
        curl_easy_reset(h);  // keeps the live connection
        return h;
    }

    void release(const std::string& key, CURL* h) {
        std::lock_guard lock(mu_);
        auto& list = idle_[key];
        // Once a key has idlePerHost idle handles, the returning one is closed with its
        // connection; with the default of 4, the fifth handle returned while four wait is closed.
        if (static_cast<int>(list.size()) >= netTimings().idlePerHost) {
            curl_easy_cleanup(h);
            return;
        }
        list.push_back({h, Clock::now()});
    }

    // Called with mu_ held.
    void dropExpired() {
        // Handles idle longer than idleLifetime (90 s by default) are closed; each list is ordered
        // by release time, so the scan stops at the first fresh one.
        const auto limit = Clock::now() - netTimings().idleLifetime;
        for (auto& [key, list] : idle_) {
            while (!list.empty() && list.front().since < limit) {
                curl_easy_cleanup(list.front().handle);
                list.pop_front();
            }
        }
    }

    std::mutex mu_;
    // Idle handles per pool key, oldest at the front; emptied lists stay in the map.
    std::map<std::string, std::deque<Idle>> idle_;
};

}  // namespace

HttpTransport& sharedTransport() {
    // One transport for the process, built on first use, when curl_global_init runs; a
    // function-local static is constructed once even with several threads.
    static CurlTransport transport;
    return transport;
}

}  // namespace bv
