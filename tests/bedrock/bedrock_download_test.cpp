// Fetching a Bedrock archive: our own client first, then curl, and the
// messages that tell the user what to do when every way failed.
#include <gtest/gtest.h>

#include "bedrock/bedrock_download.h"
#include "core/cache.h"
#include "tests/fakes/fake_bedrock.h"
#include "tests/fakes/install_fixture.h"
#include "tests/fakes/net_timings_guard.h"
#include "tests/fakes/test_server_host.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

// Each test gets the fake service's environment variables, which EnvGuard restores when the
// fixture ends. It also gets a temporary directory, a bedrock server in it and the cache path the
// archive is saved to.
class BedrockDownload : public ::testing::Test {
protected:
    BedrockDownload() {
        for (const auto& [name, value] : fake.env()) env.push_back(std::make_unique<test::EnvGuard>(name, value));
    }

    std::string consoleText() {
        std::string out;
        for (const auto& line : server->console().lines()) out += line.s + "\n";
        return out;
    }

    test::FakeBedrockService fake;
    std::vector<std::unique_ptr<test::EnvGuard>> env;
    test::TempDir dir;
    test::TestServerHost host{dir.path()};
    // Members are initialised in declaration order, so dir and host exist before server and dest
    // use them.
    std::shared_ptr<Server> server = test::makeServer(host, "b", "bedrock", dir / "server");
    fs::path dest = dir / "cache" / "bedrock-server.zip";
};

// Our client sends Accept-Encoding, curl is told not to: a host that turns
// our client away still gives curl the file.
TEST_F(BedrockDownload, CurlFetchesWhatOurClientIsRefused) {
    if (platform::curlProgram().empty()) GTEST_SKIP() << "no curl on this machine";
    const std::string path = test::FakeBedrockService::archivePath("1.21.50.07");
    const auto zip = dir / "served.zip";
    test::writeFakeBedrockZip(zip, "1.21.50.07");
    // The handler answers 503 to any request that carries Accept-Encoding, so only curl's request
    // gets the archive. It also checks curl's language and browser-style agent headers.
    fake.http().handle(path, [&](const httplib::Request& req, httplib::Response& res) {
        if (req.has_header("Accept-Encoding")) {
            res.status = 503;
            return;
        }
        EXPECT_EQ(req.get_header_value("Accept-Language"), "en-US,en;q=0.9");
        EXPECT_NE(req.get_header_value("User-Agent").find("Mozilla/5.0"), std::string::npos);
        res.set_content(test::readFile(zip), "application/zip");
    });
    // Success leaves a valid zip at dest and no .part file beside it.
    ASSERT_TRUE(downloadBedrock(*server, "1.21.50.07", fake.http().url(path), dest));
    EXPECT_TRUE(checkBedrockZip(dest));
    EXPECT_FALSE(fs::exists(fs::path(dest.string() + ".part")));
    const std::string console = consoleText();
    EXPECT_NE(console.find("다운로드: 베드락 서버 1.21.50.07"), std::string::npos) << console;
    // Before falling back, the console must name the host and port that failed, with the fake
    // server's own port.
    EXPECT_NE(console.find("127.0.0.1:" + std::to_string(fake.http().port()) +
                           "이 응답하지 않아 다른 방법(curl)으로 다시 받아 봅니다"),
              std::string::npos)
        << console;
}

// A 404 means the version does not exist, so downloadBedrock stops with a message pointing to the
// run settings tab. One hit shows that curl was never started.
TEST_F(BedrockDownload, AVersionTheMakerNeverPublishedStopsAtOnce) {
    const std::string path = test::FakeBedrockService::archivePath("9.9.9");
    fake.http().replyJSON(path, "{}", 404);
    auto got = downloadBedrock(*server, "9.9.9", fake.http().url(path), dest);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(),
              "베드락 서버 9.9.9 버전 파일이 공식 사이트에 없습니다. 실행 설정 탭에서 다른 버전을 골라 주세요");
    EXPECT_EQ(fake.http().hits(path), 1);  // curl was not tried
}

// An HTML page served as the archive fails the zip check for both fetchers. The message gives the
// official download page under the fake base and names each way with its reason, and nothing is
// left at dest.
TEST_F(BedrockDownload, WhenEveryWayFailsTheMessageNamesEachAndTheWayOut) {
    if (platform::curlProgram().empty()) GTEST_SKIP() << "no curl on this machine";
    const std::string path = test::FakeBedrockService::archivePath("1.21.50.07");
    // A page where the archive should be: not a ZIP for either method.
    test::FakeReply page;
    page.body = "<html>maintenance</html>";
    fake.http().reply(path, page);
    auto got = downloadBedrock(*server, "1.21.50.07", fake.http().url(path), dest);
    ASSERT_FALSE(got);
    const std::string& text = got.error().message();
    EXPECT_TRUE(text.starts_with("베드락 서버 파일을 받지 못했습니다. 공식 사이트 " + fake.http().base() +
                                 "/download/server/bedrock 에서"))
        << text;
    EXPECT_NE(text.find("(기본 방식: 받은 파일이 zip 파일이 아닙니다 / curl: 받은 파일이 zip 파일이 아닙니다)"),
              std::string::npos)
        << text;
    EXPECT_FALSE(fs::exists(dest));
}

// curl's own error line loses its prefix, a failure with no output is reported by its exit code,
// and the partial file is removed either way. On success the .part content ends up under the final
// name.
TEST(BedrockFetchCmd, AFailedCommandLeavesNoPartAndSpeaksWithoutItsPrefix) {
    test::TempDir dir;
    const fs::path part = dir / "x.zip.part";
    platform::SpawnOptions command;
    command.program = "/bin/sh";
    command.args = {"-c", "echo partial > '" + part.string() + "'; echo 'curl: (22) The requested URL returned error: 503' >&2; exit 22"};
    auto failed = runFetchCmd(command, part, dir / "x.zip", {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "(22) The requested URL returned error: 503");
    EXPECT_FALSE(fs::exists(part));

    command.args = {"-c", "exit 3"};
    failed = runFetchCmd(command, part, dir / "x.zip", {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "종료 코드 3");

    command.args = {"-c", "printf 'PK' > '" + part.string() + "'"};
    ASSERT_TRUE(runFetchCmd(command, part, dir / "x.zip", {}));
    EXPECT_EQ(test::readFile(dir / "x.zip"), "PK");
}

// With PATH pointing at an empty directory, curl is not found and only the built-in fetcher
// remains. Where curl exists it comes second, with fixed failure, timeout and speed-limit flags
// before the output path, three -H headers, and the URL last.
TEST(BedrockFetchers, CurlIsTriedOnlyWhenTheSystemHasIt) {
    test::TempDir empty;
    {
        test::EnvGuard path("PATH", empty.path().string());
        const auto fetchers = bedrockFetchers();
        ASSERT_EQ(fetchers.size(), 1u);
        EXPECT_EQ(fetchers[0].name, "기본 방식");
    }
    if (platform::curlProgram().empty()) return;
    const auto fetchers = bedrockFetchers();
    ASSERT_EQ(fetchers.size(), 2u);
    EXPECT_EQ(fetchers[1].name, "curl");
    const auto args = curlFetchArgs("https://h/x.zip", "/tmp/x.zip.part");
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 14),
              (std::vector<std::string>{"--fail", "--location", "--silent", "--show-error", "--connect-timeout", "20",
                                        "--speed-limit", "1024", "--speed-time", "30", "--max-time", "3600", "-o",
                                        "/tmp/x.zip.part"}));
    EXPECT_EQ(args.back(), "https://h/x.zip");
    EXPECT_EQ(std::count(args.begin(), args.end(), "-H"), 3);
}

}  // namespace
}  // namespace bv
