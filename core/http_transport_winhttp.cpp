// WinHTTP behind HttpTransport (Windows). One asynchronous session for the
// process keeps WinHTTP's own pool of live connections; each transfer drives
// its request one step at a time and waits for the step's completion in short
// slices, so that the abort flag, the header wait and the whole-exchange limit
// are checked while the network is silent. Closing the request handle is
// WinHTTP's documented way to end an asynchronous request at any point.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/http_headers.h"
#include "core/http_transport.h"

namespace bv {

using Clock = std::chrono::steady_clock;

namespace {

std::wstring wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// WinHTTP's own description of one of its error codes (or a system code).
std::string describe(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_FROM_HMODULE;
    const DWORD n = FormatMessageW(flags, GetModuleHandleW(L"winhttp.dll"), code, 0,
                                   reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = n ? narrow(std::wstring_view(text, n)) : std::string();
    if (text) LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    return out.empty() ? "WinHTTP error " + std::to_string(code) : out;
}

// What the status callback tells the waiting transfer, and the buffers
// WinHTTP may still fill or read after the transfer gave up on a step. It is
// shared by the transfer and WinHTTP: the last of the two to let go (the
// transfer returning, or WinHTTP's report that the request handle is gone,
// its last callback) deletes it.
struct Step {
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    DWORD error = 0;  // of the step that just completed
    DWORD bytes = 0;  // available or read
    std::string body;
    std::vector<char> buffer = std::vector<char>(256 * 1024);
    std::atomic<int> holders{1};

    ~Step() { CloseHandle(done); }

    void release() {
        if (holders.fetch_sub(1) == 1) delete this;
    }
};

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD infoLength) {
    auto* step = reinterpret_cast<Step*>(context);
    if (!step) return;
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
            step->error = 0;
            SetEvent(step->done);
            break;
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
            step->error = 0;
            step->bytes = *static_cast<DWORD*>(info);
            SetEvent(step->done);
            break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            step->error = 0;
            step->bytes = infoLength;
            SetEvent(step->done);
            break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
            step->error = static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError;
            SetEvent(step->done);
            break;
        case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
            step->release();
            break;
        default:
            break;
    }
}

struct Handle {
    HINTERNET h = nullptr;
    ~Handle() {
        if (h) WinHttpCloseHandle(h);
    }
};

// One request from start to end.
class Transfer {
public:
    Transfer(HINTERNET session, const HttpRequest& req, std::chrono::milliseconds total, ResponseSink& sink,
             const std::atomic<bool>* abort)
        : session_(session), req_(req), sink_(sink), abort_(abort), total_(total) {}

    // Closing the request ends a pending step; its completion may come later
    // (under Wine only when the peer sends or closes), into the shared Step.
    ~Transfer() {
        if (request_) WinHttpCloseHandle(request_);
        step_->release();
    }

    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    std::expected<void, NetFailure> run() {
        if (auto opened = open(); !opened) return opened;
        const std::wstring headers = headerBlock();
        step_->body = req_.body;
        const DWORD bodySize = static_cast<DWORD>(step_->body.size());
        if (!WinHttpSendRequest(request_, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                                static_cast<DWORD>(-1L), bodySize ? step_->body.data() : WINHTTP_NO_REQUEST_DATA,
                                bodySize, bodySize, reinterpret_cast<DWORD_PTR>(step_)))
            return failure(GetLastError());
        if (auto sent = await(); !sent) return sent;
        if (!WinHttpReceiveResponse(request_, nullptr)) return failure(GetLastError());
        if (auto received = await(); !received) return received;

        headDone_ = true;
        const ResponseHead answer = head();
        if (!sink_.onHead(answer)) return {};
        std::vector<char>& buffer = step_->buffer;
        int64_t received = 0;
        for (;;) {
            if (!WinHttpQueryDataAvailable(request_, nullptr)) return failure(GetLastError());
            if (auto available = await(); !available) return available;
            if (step_->bytes == 0) return ended(answer, received);
            const DWORD want = std::min<DWORD>(step_->bytes, static_cast<DWORD>(buffer.size()));
            if (!WinHttpReadData(request_, buffer.data(), want, nullptr)) return failure(GetLastError());
            if (auto read = await(); !read) return read;
            if (step_->bytes == 0) return ended(answer, received);
            received += step_->bytes;
            if (!sink_.onData(buffer.data(), step_->bytes)) return {};
        }
    }

    // WinHTTP may end a body quietly when the peer closes early: fewer bytes
    // than the announced length is a broken transfer, as it is for curl.
    std::expected<void, NetFailure> ended(const ResponseHead& answer, int64_t received) {
        if (answer.contentLength >= 0 && received < answer.contentLength && req_.method != "HEAD")
            return failure(ERROR_WINHTTP_CONNECTION_ERROR);
        return {};
    }

private:
    std::expected<void, NetFailure> open() {
        const std::wstring url = wide(req_.url);
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof parts;
        parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
            static_cast<DWORD>(-1);
        // Only http and https get this far: WinHTTP knows no other scheme,
        // which also keeps redirects from leading anywhere else.
        if (url.empty() || !WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts))
            return failure(GetLastError());
        const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
        std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
        target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
        if (target.empty()) target = L"/";
        connection_.h = WinHttpConnect(session_, host.c_str(), parts.nPort, 0);
        if (!connection_.h) return failure(GetLastError());
        const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
        request_ = WinHttpOpenRequest(connection_.h, wide(req_.method).c_str(), target.c_str(), nullptr,
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
        if (!request_) return failure(GetLastError());
        // From here on the request's callbacks reach step_, its closing included,
        // so WinHTTP holds it too.
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(step_);
        if (!WinHttpSetOption(request_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) ||
            WinHttpSetStatusCallback(request_, onStatus,
                                     WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                     0) == WINHTTP_INVALID_STATUS_CALLBACK)
            return failure(GetLastError());
        step_->holders.fetch_add(1);

        const NetTimings& tm = netTimings();
        const int connectMs = static_cast<int>(tm.connect.count());
        // Reads and writes wait without limit here: the waits below enforce
        // the header wait, the whole exchange and the abort flag themselves.
        WinHttpSetTimeouts(request_, connectMs, connectMs, 0, 0);
        // Like the Linux side, follow up to ten redirects, from https to http too.
        DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS;
        WinHttpSetOption(request_, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
        DWORD maxRedirects = 10;
        WinHttpSetOption(request_, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &maxRedirects, sizeof maxRedirects);
        return {};
    }

    std::wstring headerBlock() const {
        std::string block;
        for (const auto& [name, value] : req_.headers) block += name + ": " + value + "\r\n";
        return wide(block);
    }

    // Waits for the step just started, checking the limits every tenth of a second.
    std::expected<void, NetFailure> await() {
        for (;;) {
            if (WaitForSingleObject(step_->done, 100) == WAIT_OBJECT_0)
                return step_->error ? failure(step_->error) : std::expected<void, NetFailure>{};
            if (abort_ && abort_->load()) return failure(0, NetFailure::Kind::Aborted, "transfer aborted");
            const auto elapsed = Clock::now() - started_;
            if (total_.count() > 0 && elapsed > total_)
                return failure(0, NetFailure::Kind::Timeout, "the whole exchange took too long");
            if (!headDone_ && elapsed > netTimings().headerWait)
                return failure(0, NetFailure::Kind::Timeout, "no answer headers in time");
        }
    }

    ResponseHead head() {
        ResponseHead head;
        DWORD status = 0;
        DWORD size = sizeof status;
        WinHttpQueryHeaders(request_, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
        head.status = static_cast<int>(status);
        // As text: not every WinHTTP (Wine's) answers the 64-bit number form.
        wchar_t length[32] = {};
        size = sizeof length;
        if (WinHttpQueryHeaders(request_, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length, &size,
                                WINHTTP_NO_HEADER_INDEX)) {
            wchar_t* end = nullptr;
            const long long value = std::wcstoll(length, &end, 10);
            if (end != length && *end == L'\0' && value >= 0) head.contentLength = value;
        }
        captureRawHeaders();
        return head;
    }

    // The final answer's header lines, for a caller that asked for them.
    void captureRawHeaders() {
        DWORD size = 0;
        WinHttpQueryHeaders(request_, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                            WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return;
        std::wstring raw(size / sizeof(wchar_t), L'\0');
        if (!WinHttpQueryHeaders(request_, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(),
                                 &size, WINHTTP_NO_HEADER_INDEX))
            return;
        raw.resize(size / sizeof(wchar_t));
        const std::string text = narrow(raw);
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find("\r\n", start);
            if (end == std::string::npos) end = text.size();
            if (end > start) http_detail::captureHeaderLine(std::string_view(text).substr(start, end - start));
            start = end + 2;
        }
    }

    std::unexpected<NetFailure> failure(DWORD code, NetFailure::Kind kind = NetFailure::Kind::Other,
                                        std::string text = {}) const {
        if (code == ERROR_WINHTTP_TIMEOUT) kind = NetFailure::Kind::Timeout;
        return std::unexpected(NetFailure{kind, req_.url, text.empty() ? describe(code) : std::move(text)});
    }

    HINTERNET session_;
    const HttpRequest& req_;
    ResponseSink& sink_;
    const std::atomic<bool>* abort_;
    std::chrono::milliseconds total_;
    Clock::time_point started_ = Clock::now();
    bool headDone_ = false;
    Step* step_ = new Step;
    Handle connection_;
    HINTERNET request_ = nullptr;
};

class WinHttpTransport final : public HttpTransport {
public:
    WinHttpTransport() {
        // No agent name of its own: the callers send the product's User-Agent.
        // Proxies are the system's (Windows settings, or a PAC script).
        session_ = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
        if (!session_)
            session_ = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    }

    ~WinHttpTransport() override {
        if (session_) WinHttpCloseHandle(session_);
    }

    std::expected<void, NetFailure> perform(const HttpRequest& req, std::chrono::milliseconds total,
                                            ResponseSink& sink, const std::atomic<bool>* abort) override {
        if (!session_) return std::unexpected(NetFailure{NetFailure::Kind::Other, req.url, describe(GetLastError())});
        Transfer transfer(session_, req, total, sink, abort);
        return transfer.run();
    }

private:
    HINTERNET session_ = nullptr;
};

}  // namespace

HttpTransport& sharedTransport() {
    static WinHttpTransport transport;
    return transport;
}

}  // namespace bv
