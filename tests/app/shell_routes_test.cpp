// The update check and the open helpers, through HTTP against the program,
// with the maker's site faked on loopback and the desktop's opener replaced
// by a script that only writes down what it was asked to open.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tests/fakes/app_process.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/recording_opener.h"
#include "tests/fakes/registry_files.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// canonical resolves links and throws if the built program is absent; the program reports its own
// folder in the same form.
fs::path programFolder() { return fs::canonical(BV_PROGRAM_PATH).parent_path(); }

test::FakeReply text(std::string body, int status = 200) {
    return test::FakeReply{.status = status, .body = std::move(body), .contentType = "text/plain"};
}

// Plain concatenation; a count of zero or less gives "".
std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// ------------------------------------------------------------- update check

TEST(AppUpdateRoute, VersionFileThenProductPageAndOnlyTheMakersOwnPages) {
    // One fake site serves every case under paths that differ per case.
    test::FakeHttpServer site;
    // Only pages under this prefix count as the maker's own; "/sitex/dl" fails because of the
    // trailing slash, and any other host fails too, so both fall back to the product page.
    const std::string prefix = site.url("/site/");
    // 5 << 20 is 5,242,880 spaces, appended so that both huge cases give an empty latest.
    const std::string huge = std::string(5 << 20, ' ');
    const std::string notes = "고친 점:\n\n" + repeat("서버가 더 빨리 켜집니다.  ", 40);  // well over 200 characters
    // page_ left empty means the product page URL is expected; latest and available are judged
    // against the running 1.2.0.
    struct Case {
        const char* name;
        test::FakeReply file, page;
        std::string latest;
        bool available;
        std::string page_;  // "" for the product page
        std::string notes;
    };
    // In "newer", the page's surrounding spaces are trimmed and the notes' runs of blanks collapse
    // to one space. The notes are then cut: 6 characters for "고친 점: ", plus 12 pieces of 15, plus
    // a last 14 makes 200, followed by "…". "same" and "older" take the version file and ignore
    // the page's v9.9.9. Unusable or garbled files fall back to scanning the page, which gives
    // 1.2.1, 1.4.0 and 1.1.0 in those cases.
    const Case cases[] = {
        {"newer", text(json{{"version", "1.3"}, {"page", "  " + prefix + "dl/1.3  "}, {"notes", notes}}.dump()),
         text("", 404), "1.3", true, prefix + "dl/1.3", "고친 점: " + repeat("서버가 더 빨리 켜집니다. ", 12) + "서버가 더 빨리 켜집니다.…"},
        {"same", text(R"({"version":"1.2"})"), text("v9.9.9"), "1.2", false, "", ""},
        {"older", text(R"({"version":"1.1.9"})"), text("v9.9.9"), "1.1.9", false, "", ""},
        {"v-prefixed", text(R"({"version":" v1.2.1 ","notes":"  짧은  설명 "})"), text(""), "1.2.1", true, "", "짧은 설명"},
        {"page elsewhere", text(json{{"version", "1.3"}, {"page", site.url("/sitex/dl")}}.dump()), text(""), "1.3",
         true, "", ""},
        {"page on another host", text(R"({"version":"1.3","page":"https://elsewhere.example/site/"})"), text(""),
         "1.3", true, "", ""},
        {"garbage JSON", text("{version: 1.3"),
         text("<a href=Brightvane-v1.1.9-windows.zip>…</a><a href=Brightvane-v1.2.1-windows.zip>…</a> v9.0.0"),
         "1.2.1", true, "", ""},
        {"unusable version", text(R"({"version":"1.3-beta","page":"x"})"), text("<p>v1.4.0 나옴</p>"), "1.4.0",
         true, "", ""},
        {"a list, not an object", text(R"(["1.3"])"), text("no version here"), "", false, "", ""},
        {"version file missing", text("", 404), text("v1.0.0 v1.1.0"), "1.1.0", false, "", ""},
        {"huge version file", text(R"({"version":"9.9"})" + huge), text("", 404), "", false, "", ""},
        {"huge product page", text("", 500), text("Brightvane-v9.9-windows.zip" + huge), "", false, "", ""},
    };
    // A distinct path per case keeps the hit counts below to that case alone.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = "/version" + std::to_string(n) + ".json";
        const std::string page = "/product" + std::to_string(n++);
        site.reply(file, c.file);
        site.reply(page, c.page);
        // A new data folder and program per case, since a run checks only once.
        test::TempDir dir;
        test::AppProcess app(dir / "data", {}, true,
                             {{"BV_UPDATE_FILE_URL", site.url(file)},
                              {"BV_PRODUCT_PAGE_URL", site.url(page)},
                              {"BV_SITE_PREFIX", prefix}});
        auto answer = app.get("/api/app-update");
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 200) << answer->body;
        const json got = json::parse(answer->body);
        // "current" is the running version, and page falls back to the product page URL when no
        // accepted page came from the file.
        EXPECT_EQ(got, (json{{"current", "1.2.0"},
                             {"latest", c.latest},
                             {"available", c.available},
                             {"page", c.page_.empty() ? site.url(page) : c.page_},
                             {"notes", c.notes},
                             {"folder", programFolder().string()}}));
        // Once per run, however often the page asks.
        ASSERT_TRUE(app.get("/api/app-update"));
        EXPECT_EQ(site.hits(file), 1);
        // The product page is fetched at most once, and only when the version file did not settle
        // the answer.
        EXPECT_LE(site.hits(page), 1);
        const auto headers = site.lastHeaders(file);
        // Each fetch asks for no cached copy and names the program with its version 1.2.0 in the
        // user agent.
        EXPECT_EQ(httplib::detail::get_header_value(headers, "Cache-Control", 0, ""), std::string("no-cache"));
        EXPECT_TRUE(std::string(httplib::detail::get_header_value(headers, "User-Agent", 0, ""))
                        .starts_with("NorvaleBrightvane/1.2.0 ("));
    }
}

TEST(AppUpdateRoute, OfflineAnswersTheRunningVersionAndTheProductPage) {
    test::TempDir dir;
    test::AppProcess app(dir / "data", {}, true, {{"BV_PRODUCT_PAGE_URL", "http://127.0.0.1:9/brightvane"}});
    auto answer = app.get("/api/app-update");
    ASSERT_TRUE(answer);
    // With nothing reachable, latest stays empty, yet the configured product page is still handed
    // back.
    EXPECT_EQ(json::parse(answer->body), (json{{"current", "1.2.0"},
                                               {"latest", ""},
                                               {"available", false},
                                               {"page", "http://127.0.0.1:9/brightvane"},
                                               {"notes", ""},
                                               {"folder", programFolder().string()}}));
}

TEST(AppUpdateRoute, ASiteThatNeverAnswersCostsAtMostTheDeadline) {
    test::FakeHttpServer site;
    test::FakeReply stall;
    stall.mode = test::FakeReply::Mode::StallAfterHeaders;
    site.reply("/version.json", stall);
    site.reply("/product", text("Brightvane-v9.9-windows.zip"));
    const auto started = std::chrono::steady_clock::now();
    test::TempDir dir;
    test::AppProcess app(dir / "data", {}, true,
                         {{"BV_UPDATE_FILE_URL", site.url("/version.json")}, {"BV_PRODUCT_PAGE_URL", site.url("/product")}});
    // Two askers at once: both wait for the one check.
    std::optional<httplib::Result> other;
    // A second request made at the same time must get the same answer from the same single check.
    std::thread second([&] { other.emplace(app.get("/api/app-update")); });
    auto answer = app.get("/api/app-update");
    second.join();
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(answer);
    ASSERT_TRUE(other && *other);
    EXPECT_EQ(json::parse(answer->body)["latest"], "");
    EXPECT_EQ((*other)->body, answer->body);
    // Both answers together stay under 7 s even though the version file never finishes.
    EXPECT_LT(took, 7s);
    // The deadline was spent on the version file: no page scan after it.
    EXPECT_EQ(site.hits("/version.json"), 1);
    EXPECT_EQ(site.hits("/product"), 0);
}

// ------------------------------------------------------------- open helpers

class OpenRoutes : public ::testing::Test {
protected:
    // s1's level-name makes its world folder "mondo", which is where datapacks lives; BV_OPENER
    // swaps in the recording script.
    OpenRoutes() {
        test::writeFile(data / "manager.json",
                        test::registryFile({test::serverRecord("s1"), test::serverRecord("be", "bedrock")}).dump());
        test::writeFile(data / "servers" / "s1" / "server.properties", "level-name=mondo\n");
        test::writeFile(data / "servers" / "be" / "server.properties", "level-name=Bedrock level\n");
        app.emplace(data, std::vector<std::string>{}, true,
                    std::map<std::string, std::string>{{"BV_OPENER", opener.program().string()}});
        // The page itself is the first thing opened.
        const auto first = opener.waitCalls(1);
        EXPECT_EQ(first.size(), 1u);
        if (!first.empty()) {
            // The opener records each target wrapped in angle brackets, and the first one is the
            // program's own page on loopback.
            EXPECT_TRUE(first[0].starts_with("<http://127.0.0.1:")) << first[0];
        }
    }

    // What the opener was handed for the request, or the refusal.
    std::string open(const std::string& path, const std::string& body) {
        // Counted before the request so that only a call made by this request is returned.
        const size_t before = opener.calls().size();
        auto answer = app->post(path, body);
        if (!answer) return "no answer";
        // A refusal comes back as "status body" with trailing newlines stripped, so tests can
        // compare it to exact text.
        if (answer->status != 200) {
            std::string body = answer->body;
            while (body.ends_with('\n')) body.pop_back();
            return std::to_string(answer->status) + " " + body;
        }
        EXPECT_EQ(json::parse(answer->body), (json{{"ok", true}}));
        const auto calls = opener.waitCalls(before + 1);
        // "not opened" when no new call arrived while waiting.
        return calls.size() == before + 1 ? calls.back() : "not opened";
    }
    static std::string call(const fs::path& target) { return fmt::format("<{}>", target.string()); }

    test::TempDir dir;
    // Built from dir, so dir must stay declared above it: members are initialised in declaration
    // order.
    const fs::path data = dir / "data";
    test::RecordingOpener opener;
    std::optional<test::AppProcess> app;
};

TEST_F(OpenRoutes, ServerPlacesAreMadeAndOpenedAndOnlyListedNamesAreJoined) {
    const fs::path server = data / "servers" / "s1";
    struct Case { std::string body; fs::path target; };
    // Only exact listed names map to their place; traversal, absolute paths, other case, a
    // non-string, bad JSON or an empty body all open the server's own folder.
    const Case cases[] = {
        {R"({"what":"plugins"})", server / "plugins"},
        {R"({"what":"logs"})", server / "logs"},
        {R"({"what":"config"})", server / "config"},
        {R"({"what":"backups"})", data / "backups" / "s1"},
        {R"({"what":"datapacks"})", server / "mondo" / "datapacks"},
        {R"({"what":"properties"})", server / "server.properties"},
        {R"({"what":"folder"})", server},
        {R"({"what":".."})", server},
        {R"({"what":"../../etc"})", server},
        {R"({"what":"plugins/../.."})", server},
        {R"({"what":"/etc"})", server},
        {R"({"what":"PLUGINS"})", server},
        {R"({"what":7})", server},
        {"not json", server},
        {"", server},
    };
    for (const auto& c : cases) EXPECT_EQ(open("/api/servers/s1/open", c.body), call(c.target)) << c.body;
    for (const char* made : {"plugins", "logs", "config", "mondo/datapacks"})
        EXPECT_TRUE(fs::is_directory(server / made)) << made;
    EXPECT_TRUE(fs::is_directory(data / "backups" / "s1"));
    // Nothing but the listed places was made.
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(server)) entries.push_back(e.path().filename().string());
    std::sort(entries.begin(), entries.end());
    // Requests for unlisted names created nothing; only the listed places exist.
    EXPECT_EQ(entries, (std::vector<std::string>{"config", "logs", "mondo", "plugins", "server.properties"}));
    // A Bedrock server has no datapack folder: its own folder instead.
    EXPECT_EQ(open("/api/servers/be/open", R"({"what":"datapacks"})"), call(data / "servers" / "be"));
    // An unknown server gets a 404 with this exact body, and nothing is opened.
    EXPECT_EQ(open("/api/servers/nope/open", R"({"what":"logs"})"), R"(404 {"error":"서버를 찾을 수 없습니다"})");
}

TEST_F(OpenRoutes, ManagerPlacesAndWebAddresses) {
    struct Case { std::string body; fs::path target; };
    // Unknown or traversing names, and an empty body, fall back to the data folder.
    const Case cases[] = {
        {R"({"what":"runtime"})", data / "runtime"},
        {R"({"what":"tools"})", data / "tools"},
        {R"({"what":"backups"})", data / "backups"},
        {R"({"what":"program"})", programFolder()},
        {R"({"what":"base"})", data},
        {R"({"what":"../.."})", data},
        {"", data},
    };
    for (const auto& c : cases) EXPECT_EQ(open("/api/open-path", c.body), call(c.target)) << c.body;
    EXPECT_TRUE(fs::is_directory(data / "runtime"));
    EXPECT_TRUE(fs::is_directory(data / "tools"));

    // The URL reaches the opener unchanged, query string included.
    EXPECT_EQ(open("/api/open-url", R"({"url":"https://example.com/a?b=1&c=2"})"), "<https://example.com/a?b=1&c=2>");
    EXPECT_EQ(open("/api/open-url", R"({"url":"http://127.0.0.1:8080/"})"), "<http://127.0.0.1:8080/>");
    const std::string refused = R"(400 {"error":"잘못된 주소"})";
    const char* const refusedBodies[] = {R"({"url":"file:///etc/passwd"})", R"x({"url":"javascript:alert(1)"})x",
                                   R"({"url":"HTTPS://example.com/"})", R"({"url":"Http://example.com/"})",
                                   R"({"url":" https://example.com/"})", R"({"url":"ftp://example.com/"})",
                                   R"({"url":"https:/example.com"})", R"({"url":""})", R"({"href":"https://a.b/"})",
                                   R"({"url":["https://a.b/"]})", "not json"};
    for (const char* body : refusedBodies) EXPECT_EQ(open("/api/open-url", body), refused) << body;
    // None of the refused ones reached the opener.
    EXPECT_EQ(opener.calls().size(), 1 + std::size(cases) + 2);
}

TEST(OpenRoutesWithoutDesktop, TheFailureIsA500InKorean) {
    test::TempDir dir;
    // Started without BV_OPENER, so the program has no opener to use here.
    test::AppProcess app(dir / "data");
    auto answer = app.post("/api/open-path", R"({"what":"runtime"})");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 500);
    // The message names the full path so that the user can open it by hand.
    EXPECT_EQ(json::parse(answer->body)["error"],
              "화면을 띄울 데스크톱이 없어 열 수 없습니다. 직접 열어 주세요: " + (dir / "data" / "runtime").string());
}

}  // namespace
}  // namespace bv
