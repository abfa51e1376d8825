/*
 * Drives file downloads and byte fetches against a local fake HTTP server. The tests cover
 * immediate failure on 404, three attempts with growing waits on 5xx and checksum mismatch,
 * checksum parsing, progress reports with and without a known length, a stall watchdog, and
 * cleanup of the .part file. They also check request headers, bad destinations and URLs, and which
 * schemes a redirect may lead to. The fixture shortens retry and stall timings, and most downloads
 * go to sub/server.jar with sub/server.jar.part as the temporary file.
 */
#include "core/download.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <stdexcept>

#include <httplib.h>  // its socket headers: Winsock or BSD sockets

#include "core/digest.h"
#include "core/paths.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/net_timings_guard.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

using test::FakeHttpServer;
using test::FakeReply;

namespace fs = std::filesystem;

// Lowercase SHA-256 hex of a string, in the form an expected checksum carries.
std::string sha256Of(const std::string& s) {
    Digest d(DigestAlgo::Sha256);
    d.update(s.data(), s.size());
    return d.hexFinal();
}

// Upper-cases ASCII letters; the unsigned char cast keeps toupper defined for bytes above 127.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Collects every progress callback; the mutex guards the list in case the download reports from
// another thread.
struct Reports {
    std::mutex mu;
    std::vector<std::pair<int64_t, int64_t>> calls;
    progressFn fn() {
        return [this](int64_t done, int64_t total) {
            std::lock_guard lock(mu);
            calls.emplace_back(done, total);
        };
    }
};

class DownloadTest : public ::testing::Test {
protected:
    DownloadTest() {
        // A 100 ms retry unit and a 300 ms stall tick keep retries and watchdog aborts short.
        timings->retryUnit = 100ms;
        timings->stallTick = 300ms;
    }
    fs::path dest() const { return dir / "sub" / "server.jar"; }
    fs::path part() const { return dir / "sub" / "server.jar.part"; }

    test::NetTimingsGuard timings;
    test::TempDir dir;
    FakeHttpServer fake;
};

TEST_F(DownloadTest, NotFoundFailsAtOnceNamingTheHost) {
    auto r = downloadFileH(fake.url("/missing.jar"), dest());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "127.0.0.1:" + std::to_string(fake.port()) + "에서 파일을 찾을 수 없습니다 (404)");
    // A 404 is not retried.
    EXPECT_EQ(fake.hits("/missing.jar"), 1);
    EXPECT_FALSE(fs::exists(dest()));
    EXPECT_FALSE(fs::exists(part()));
}

TEST_F(DownloadTest, ServerErrorsAreTriedThreeTimesWithGrowingWaits) {
    FakeReply unavailable;
    unavailable.status = 503;
    unavailable.body = "busy";
    fake.reply("/busy.jar", unavailable);
    auto r = downloadFileH(fake.url("/busy.jar"), dest());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().ends_with("서버에 문제가 있습니다 (503). 잠시 뒤 다시 시도해 주세요"));
    auto times = fake.hitTimes("/busy.jar");
    ASSERT_EQ(times.size(), 3u);
    // Waits grow from the retry unit: at least 100 ms, then at least 200 ms.
    EXPECT_GE(times[1] - times[0], 100ms);
    EXPECT_GE(times[2] - times[1], 200ms);
    // The second wait is the longer one (a fixed bound would fail on a busy machine).
    EXPECT_LT(times[1] - times[0], times[2] - times[1]);
}

TEST_F(DownloadTest, ChecksumRules) {
    const std::string body = "server jar bytes";
    fake.reply("/a.jar", FakeReply{.body = body});
    Digest sha1(DigestAlgo::Sha1);
    sha1.update(body.data(), body.size());
    Digest md5(DigestAlgo::Md5);
    md5.update(body.data(), body.size());
    struct Case { std::string expect; bool ok; };
    const Case cases[] = {
        {"", true},
        {"sha256:" + sha256Of(body), true},
        {"sha256:" + upper(sha256Of(body)), true},
        {"sha1:" + sha1.hexFinal(), true},
        {"SHA256:" + std::string(64, '0'), true},  // algorithm names match exactly: no check
        {"md5:" + md5.hexFinal(), true},
        {"md5:0123", false},
        {"sha1:", true},
        {"no colon at all", true},
        {"sha256:" + std::string(64, '0'), false},
    };
    // Empty, unknown-name, wrongly cased and empty-hex expectations skip the check; a known name
    // compares hex regardless of case, and only a mismatch fails, leaving neither the file nor the
    // .part.
    for (const auto& c : cases) {
        // Removed each round, so a file from an earlier passing case cannot satisfy a later one.
        fs::remove(dest());
        auto r = downloadFileH(fake.url("/a.jar"), dest(), c.expect);
        EXPECT_EQ(bool(r), c.ok) << c.expect;
        EXPECT_FALSE(fs::exists(part())) << c.expect;
        if (c.ok) {
            EXPECT_EQ(test::readFile(dest()), body) << c.expect;
        } else {
            EXPECT_EQ(r.error().message(), "다운로드한 파일이 손상되었습니다 (체크섬 불일치)");
            EXPECT_FALSE(fs::exists(dest()));
        }
    }
}

TEST_F(DownloadTest, MismatchRetriesAndKeepsThePreviousFileUntouched) {
    test::writeFile(dest(), "old");
    fake.reply("/a.jar", FakeReply{.body = "new"});
    auto r = downloadFileH(fake.url("/a.jar"), dest(), "sha256:" + std::string(64, 'f'));
    ASSERT_FALSE(r);
    // A mismatch is retried like a server error: three requests.
    EXPECT_EQ(fake.hits("/a.jar"), 3);
    // The new bytes never replace the existing file.
    EXPECT_EQ(test::readFile(dest()), "old");
    EXPECT_FALSE(fs::exists(part()));
}

TEST_F(DownloadTest, UnknownLengthReportsMinusOneThenAFinalFullReport) {
    FakeReply r;
    r.contentLength = false;
    r.generatedSize = 10 * 16384;
    r.chunkSize = 16384;
    r.chunkDelay = 60ms;
    fake.reply("/chunked.jar", r);
    Reports reports;
    ASSERT_TRUE(downloadFileH(fake.url("/chunked.jar"), dest(), "", {}, reports.fn()));
    ASSERT_GE(reports.calls.size(), 2u);
    // Every report but the last has total -1; the last is (163840, 163840), the full 10 × 16384
    // bytes.
    for (size_t i = 0; i + 1 < reports.calls.size(); ++i) EXPECT_EQ(reports.calls[i].second, -1);
    EXPECT_EQ(reports.calls.back(), std::make_pair(r.generatedSize, r.generatedSize));
    // ~600 ms of flow at one report per 250 ms at most, plus the final one.
    EXPECT_LE(reports.calls.size(), 5u);
    EXPECT_EQ(fs::file_size(dest()), static_cast<uintmax_t>(r.generatedSize));
}

TEST_F(DownloadTest, KnownLengthReportsTheTotal) {
    FakeReply r;
    r.generatedSize = 3 << 20;
    fake.reply("/sized.jar", r);
    Reports reports;
    ASSERT_TRUE(downloadFileH(fake.url("/sized.jar"), dest(), "", {}, reports.fn()));
    ASSERT_FALSE(reports.calls.empty());
    EXPECT_EQ(reports.calls.front().second, r.generatedSize);  // the first write always reports
    EXPECT_EQ(reports.calls.back(), std::make_pair(r.generatedSize, r.generatedSize));
}

TEST_F(DownloadTest, StallIsAbortedByTheWatchdogAndRetried) {
    FakeReply stall;
    stall.mode = FakeReply::Mode::StallAfterHeaders;
    fake.replies("/stall.jar", {stall, FakeReply{.body = "finally"}});
    const auto start = std::chrono::steady_clock::now();
    auto r = downloadFileH(fake.url("/stall.jar"), dest());
    ASSERT_TRUE(r) << r.error().message();
    // The stalled first reply is abandoned and the second one is served.
    EXPECT_EQ(fake.hits("/stall.jar"), 2);
    // Two ticks without a byte, then the first retry wait.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 600ms);
    EXPECT_EQ(test::readFile(dest()), "finally");
}

TEST_F(DownloadTest, StallWithoutRetryEndsAsTimeoutAndLeavesNothing) {
    FakeReply stall;
    stall.mode = FakeReply::Mode::StallAfterHeaders;
    fake.reply("/stall.jar", stall);
    fs::create_directories(dest().parent_path());
    // downloadVia makes a single attempt here, so the stall ends as a Timeout error.
    auto r = downloadVia(downloadClient(), fake.url("/stall.jar"), dest());
    ASSERT_FALSE(r);
    EXPECT_TRUE(has<Timeout>(r.error()));
    EXPECT_EQ(r.error().message(),
              "127.0.0.1:" + std::to_string(fake.port()) + " 연결 시간이 초과되었습니다. 인터넷 연결을 확인해 주세요");
    EXPECT_FALSE(fs::exists(part()));
}

TEST_F(DownloadTest, DroppedMidBodyLeavesNoPartAndKeepsTheOldFile) {
    fs::create_directories(dest().parent_path());
    test::writeFile(dest(), "old");
    FakeReply drop;
    drop.mode = FakeReply::Mode::DropMidBody;
    drop.generatedSize = 1 << 20;
    drop.dropAfter = 300000;
    fake.reply("/drop.jar", drop);
    // The connection drops after 300,000 of 1 MiB.
    auto r = downloadVia(downloadClient(), fake.url("/drop.jar"), dest());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "127.0.0.1:" + std::to_string(fake.port()) + "에 연결할 수 없습니다. 인터넷 연결이나 방화벽을 확인해 주세요");
    EXPECT_FALSE(fs::exists(part()));
    EXPECT_EQ(test::readFile(dest()), "old");
}

TEST_F(DownloadTest, HeadersReplaceTheProductUserAgent) {
    fake.reply("/b.zip", FakeReply{.body = "zip"});
    ASSERT_TRUE(downloadFileH(fake.url("/b.zip"), dest(), "", browserHeaders()));
    const auto headers = fake.lastHeaders("/b.zip");
    // Exactly one User-Agent header: the given one replaces the default instead of being added
    // beside it.
    EXPECT_EQ(headers.count("User-Agent"), 1u);
    EXPECT_EQ(headers.find("User-Agent")->second, browserHeaders().at("User-Agent"));
    // identity asks for the body without compression.
    EXPECT_EQ(headers.find("Accept-Encoding")->second, "identity");
}

TEST_F(DownloadTest, DestinationThatCannotBeCreatedIsAKoreanError) {
    test::writeFile(dir / "file", "x");
    auto r = downloadFileH(fake.url("/a.jar"), dir / "file" / "inner" / "a.jar");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("폴더를 만들 수 없습니다")) << r.error().message();
    // A path under a regular file cannot become a folder, and the failure comes before any
    // request.
    EXPECT_EQ(fake.hits("/a.jar"), 0);

    auto bad = downloadFileH("::not a url::", dest());
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().message().starts_with("잘못된 주소입니다"));
}

// A listening socket that nothing accepts on: the kernel still completes a
// connection to it, which accept() then reveals.
class Listener {
public:
    // Binds the loopback address with the zeroed port 0, so the system picks a free port, which
    // getsockname then reads back.
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ == INVALID_SOCKET || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("no loopback listener");
        port_ = ntohs(a.sin_port);
    }
    ~Listener() { httplib::detail::close_socket(fd_); }
    int port() const { return port_; }
    // True only when a client has already completed a connection: select with a zero timeout
    // checks for a pending accept, which is then accepted and closed.
    bool reached() {
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(fd_, &ready);
        timeval now{};  // no waiting: only a connection already made counts
        if (::select(static_cast<int>(fd_) + 1, &ready, nullptr, nullptr, &now) != 1) return false;
        const socket_t c = ::accept(fd_, nullptr, nullptr);
        if (c == INVALID_SOCKET) return false;
        httplib::detail::close_socket(c);
        return true;
    }

private:
    socket_t fd_ = INVALID_SOCKET;
    int port_ = 0;
};

TEST_F(DownloadTest, RedirectsLeadOnlyToHttpAndHttps) {
    fake.reply("/a.jar", FakeReply{.body = "jar"});
    // Listens on the port the ftp redirect points to, to see whether the client tried to connect.
    Listener ftp;
    const std::map<std::string, std::string> targets = {
        {"/to-http.jar", fake.url("/a.jar")},
        {"/to-ftp.jar", "ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/a.jar"},
        {"/to-file.jar", "file://" + pathText(dir / "secret")},
    };
    test::writeFile(dir / "secret", "local file");
    for (const auto& [path, target] : targets)
        fake.handle(path, [target](const httplib::Request&, httplib::Response& res) { res.set_redirect(target); });
    HttpClient client{.total = 3s};
    fs::create_directories(dest().parent_path());

    // A redirect to another http URL is followed.
    ASSERT_TRUE(downloadVia(client, fake.url("/to-http.jar"), dest()));
    EXPECT_EQ(test::readFile(dest()), "jar");
    // ftp and file targets fail and leave no file or part behind, so the local secret's bytes
    // never reach the destination.
    for (const char* path : {"/to-ftp.jar", "/to-file.jar"}) {
        fs::remove(dest());
        EXPECT_FALSE(downloadVia(client, fake.url(path), dest())) << path;
        EXPECT_FALSE(fs::exists(dest())) << path;
        EXPECT_FALSE(fs::exists(part())) << path;
    }
    // The ftp listener saw no connection, so the redirect was refused before any attempt.
    EXPECT_FALSE(ftp.reached());
}

TEST(ParseExpect, SelectsOnlyExactLowerCaseNames) {
    // The hex is lower-cased, the name must match exactly in lower case, and only the first colon
    // splits, so "sha1:a:b" keeps "a:b".
    EXPECT_EQ(parseExpect("sha256:ABCDEF").algo, DigestAlgo::Sha256);
    EXPECT_EQ(parseExpect("sha256:ABCDEF").hex, "abcdef");
    EXPECT_EQ(parseExpect("sha1:a:b").hex, "a:b");
    EXPECT_FALSE(parseExpect("Sha1:ab").algo);
    EXPECT_EQ(parseExpect("sha512:AB").algo, DigestAlgo::Sha512);
    EXPECT_FALSE(parseExpect("SHA512:ab").algo);
    EXPECT_FALSE(parseExpect("sha384:ab").algo);
    // An empty hex selects no algorithm, so nothing is checked.
    EXPECT_FALSE(parseExpect("sha256:").algo);
}

}  // namespace
}  // namespace bv
