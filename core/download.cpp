/*
 * Downloads a URL into "<dest>.part" through PartFileSink, then checks the HTTP status and, when
 * asked, a digest before renaming the part file over dest. A cancel token and a stall watchdog
 * both set one abort flag that is passed to the transport. downloadFileH adds parent folders and
 * up to three attempts with growing waits, stopping at success, cancellation or a 4xx status.
 */
#include "core/download.h"

#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/http_errors.h"
#include "core/paths.h"

namespace bv {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const HeaderMap& browserHeaders() {
    static const HeaderMap headers = {
        {"User-Agent",
         "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/141.0.0.0 Safari/537.36"},
        {"Accept", "*/*"},
        {"Accept-Language", "en-US,en;q=0.9"},
        {"Accept-Encoding", "identity"},
    };
    return headers;
}

// Takes "algo:hex", for example "sha256:AB12" gives Sha256 and "ab12". The algorithm name is
// matched case-sensitively; a missing colon, empty hex or unknown name leaves algo unset, which
// means no check.
ExpectedDigest parseExpect(std::string_view expect) {
    ExpectedDigest out;
    const size_t colon = expect.find(':');
    if (colon == std::string_view::npos || colon + 1 == expect.size()) return out;
    const std::string_view algo = expect.substr(0, colon);
    if (algo == "sha1")
        out.algo = DigestAlgo::Sha1;
    else if (algo == "sha256")
        out.algo = DigestAlgo::Sha256;
    else if (algo == "sha512")
        out.algo = DigestAlgo::Sha512;
    else if (algo == "md5")
        out.algo = DigestAlgo::Md5;
    else
        return out;
    for (char c : expect.substr(colon + 1)) out.hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

namespace {

// Reads errno right after a failed stream operation, so it must be called before anything else can
// change errno.
std::string osText() { return std::generic_category().message(errno); }

// Aborts a transfer when no byte arrived during a whole tick. The first tick
// only takes a reading, so a transfer that never flows ends after two ticks.
class StallWatchdog {
public:
    StallWatchdog(const std::atomic<int64_t>& counter, std::atomic<bool>& abort, std::chrono::milliseconds tick)
        : thread_([this, &counter, &abort, tick](std::stop_token stop) { watch(stop, counter, abort, tick); }) {}

private:
    void watch(std::stop_token stop, const std::atomic<int64_t>& counter, std::atomic<bool>& abort,
               std::chrono::milliseconds tick) {
        std::optional<int64_t> previous;
        std::mutex mu;
        std::condition_variable_any wake;
        std::unique_lock lock(mu);
        // The predicate is always false, so the wait ends only when a tick elapses or a stop is
        // requested. Example with a 5 s tick: 1000 bytes at 5 s and still 1000 at 10 s sets abort.
        while (!wake.wait_for(lock, stop, tick, [] { return false; })) {
            if (stop.stop_requested()) return;
            const int64_t now = counter.load();
            // The first tick has no previous reading and only records one.
            if (previous && *previous == now) {
                abort = true;
                return;
            }
            previous = now;
        }
    }

    // Being the only member, the thread starts in the constructor with `this` already complete.
    std::jthread thread_;  // stopped and joined when the watchdog goes out of scope
};

// The write chain of one download: part file, byte counter with throttled
// progress, and the digest when one is checked.
class PartFileSink final : public ResponseSink {
public:
    PartFileSink(const fs::path& part, const ExpectedDigest& expect, const progressFn& progress)
        : part_(part), progress_(progress) {
        if (expect.algo) digest_.emplace(*expect.algo);
    }

    bool onHead(const ResponseHead& head) override {
        status = head.status;
        // A non-200 status stops before any part file is opened; status is kept for downloadVia to
        // report.
        if (status != 200) return false;
        total = head.contentLength;
        // The 1 MiB write buffer is set before open.
        file_.rdbuf()->pubsetbuf(buffer_.get(), kBufferSize);
        file_.open(part_, std::ios::binary | std::ios::trunc);
        if (!file_) {
            fileError = Error(fmt::format("파일을 만들 수 없습니다 ({}): {}", pathText(part_), osText()));
            return false;
        }
        return true;
    }

    bool onData(const char* data, size_t size) override {
        if (!file_.write(data, static_cast<std::streamsize>(size))) {
            fileError = Error(fmt::format("파일을 쓸 수 없습니다 ({}): {}", pathText(part_), osText()));
            return false;
        }
        // The digest covers exactly the bytes that were written successfully.
        if (digest_) digest_->update(data, size);
        count(static_cast<int64_t>(size));
        return true;
    }

    // Closes the part file; false when buffered bytes could not be written.
    bool close() {
        if (!file_.is_open()) return true;
        file_.close();
        // An earlier write error is kept rather than replaced by the flush failure.
        if (!file_ && !fileError) {
            fileError = Error(fmt::format("파일을 쓸 수 없습니다 ({}): {}", pathText(part_), osText()));
        }
        return !fileError;
    }

    std::string digestHex() { return digest_ ? digest_->hexFinal() : std::string(); }

    int status = 0;
    // -1 until a response head sets it.
    int64_t total = -1;
    // Atomic because the watchdog thread reads it while the transfer writes it.
    std::atomic<int64_t> done{0};
    std::optional<Error> fileError;

private:
    static constexpr size_t kBufferSize = 1 << 20;

    void count(int64_t size) {
        const int64_t n = done += size;
        if (!progress_) return;
        const auto now = Clock::now();
        // lastReport_ starts at the zero time, so the first block always reports, then at most
        // once per progressEvery.
        if (now - lastReport_ > netTimings().progressEvery) {
            lastReport_ = now;
            progress_(n, total);
        }
    }

    fs::path part_;
    // A reference: the sink must not outlive the callback passed to its constructor.
    const progressFn& progress_;
    std::optional<Digest> digest_;
    std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kBufferSize);
    std::ofstream file_;
    Clock::time_point lastReport_{};  // the zero time: the first write always reports
};

fs::path partPath(const fs::path& dest) {
    fs::path part = dest;
    // "a.jar" becomes "a.jar.part".
    part += ".part";
    return part;
}

Status placeFile(const fs::path& part, const fs::path& dest) {
    std::error_code ec;
    // A failed remove is ignored; only the rename's error is reported.
    fs::remove(dest, ec);
    fs::rename(part, dest, ec);
    if (ec) return fail(fmt::format("파일 이름을 바꿀 수 없습니다 ({}): {}", pathText(dest), ec.message()));
    return {};
}

}  // namespace

Error downloadCancelled() { return Error("다운로드를 취소했습니다"); }

Status downloadVia(const HttpClient& client, std::string_view url, const fs::path& dest, std::string_view expect,
                   const HeaderMap& headers, const progressFn& progress, std::stop_token cancel) {
    if (cancel.stop_requested()) return fail(downloadCancelled());
    auto req = newRequest("GET", url);
    if (!req) return std::unexpected(req.error());
    for (const auto& [name, value] : headers) req->setHeader(name, value);

    const fs::path part = partPath(dest);
    const ExpectedDigest expected = parseExpect(expect);
    PartFileSink sink(part, expected, progress);
    // Shared by the cancel callback, the watchdog and the transport.
    std::atomic<bool> abort{false};
    std::expected<void, NetFailure> copied;
    {
        std::stop_callback onCancel(cancel, [&abort] { abort = true; });
        StallWatchdog watchdog(sink.done, abort, netTimings().stallTick);
        copied = sharedTransport().perform(*req, client.total, sink, &abort);
    }
    const bool closed = sink.close();
    std::error_code ec;
    // The part file is removed on any failure; cancellation is reported before a file error, and a
    // file error before the network error.
    if (!copied || !closed || sink.fileError) {
        fs::remove(part, ec);
        if (cancel.stop_requested()) return fail(downloadCancelled());
        if (sink.fileError) return fail(*sink.fileError);
        return fail(netErr(copied.error()));
    }
    if (sink.status != 200) return fail(httpError(sink.status, url));

    const int64_t n = sink.done.load();
    // A final (n, n) call reports completion even when throttling skipped the last update or the
    // length was unknown.
    if (progress) progress(n, n);
    if (expected.algo && sink.digestHex() != expected.hex) {
        fs::remove(part, ec);
        return fail("다운로드한 파일이 손상되었습니다 (체크섬 불일치)");
    }
    return placeFile(part, dest);
}

Status downloadFileH(std::string_view url, const fs::path& dest, std::string_view expect, const HeaderMap& headers,
                     const progressFn& progress, std::stop_token cancel) {
    std::error_code ec;
    // Parent folders are made once, not on every attempt.
    if (dest.has_parent_path()) {
        fs::create_directories(dest.parent_path(), ec);
        if (ec) return fail(fmt::format("폴더를 만들 수 없습니다 ({}): {}", pathText(dest.parent_path()), ec.message()));
    }
    Status last;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) {
            std::mutex mu;
            std::condition_variable_any wake;
            std::unique_lock lock(mu);
            // Attempt 1 waits retryUnit and attempt 2 waits twice that; cancelling ends the wait
            // early.
            wake.wait_for(lock, cancel, netTimings().retryUnit * attempt, [] { return false; });
        }
        last = downloadVia(downloadClient(), url, dest, expect, headers, progress, cancel);
        if (last || cancel.stop_requested()) return last;
        // Client errors (400–499) are not retried; other HTTP and network failures are.
        if (const HttpStatus* st = find<HttpStatus>(last.error()); st && st->code >= 400 && st->code < 500) return last;
    }
    return last;
}

}  // namespace bv
