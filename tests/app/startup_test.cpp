// The program as a whole: start-up, the data folder, the log, the address
// file, a second launch and quitting.
#include "app/startup.h"

#include <gtest/gtest.h>


#include <nlohmann/json.hpp>

#include "tests/fakes/app_process.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

size_t count(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// The page address the program printed: it carries a one-time code, never
// the token; trading the code gives the token, once.
void expectCodeAddressFor(test::AppProcess& printer, const test::AppProcess& instance) {
    const std::string start = "http://127.0.0.1:" + std::to_string(instance.port()) + "/?c=";
    ASSERT_TRUE(printer.waitOutput(start, 5s)) << printer.output();
    const std::string output = printer.output();
    EXPECT_EQ(output.find(instance.token()), std::string::npos) << output;
    const std::string code = output.substr(output.find(start) + start.size(), 32);
    httplib::Client client("127.0.0.1", instance.port());
    for (const int status : {200, 401}) {
        auto traded = client.Post("/api/session", nlohmann::json{{"code", code}}.dump(), "application/json");
        ASSERT_TRUE(traded);
        EXPECT_EQ(traded->status, status) << traded->body;
        if (status == 200) {
            EXPECT_EQ(nlohmann::json::parse(traded->body)["token"], instance.token());
        }
    }
}

TEST(Startup, QuitAnswersThenShutsDownAndCleansUp) {
    test::TempDir dir;
    test::AppProcess app(dir / "data");
    const std::string address = test::readFile(dir / "data" / ".rovo-url");
    EXPECT_EQ(address, "http://127.0.0.1:" + std::to_string(app.port()) + "/?t=" + app.token());
    EXPECT_EQ(fs::status(dir / "data" / ".rovo-url").permissions() & fs::perms::all, fs::perms(0600));
    expectCodeAddressFor(app, app);

    auto answer = app.post("/api/quit", "");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "{\"running\":0}\n");
    ASSERT_EQ(app.waitExit(10s), 0);
    EXPECT_FALSE(fs::exists(dir / "data" / ".rovo-url"));
    const std::string log = test::readFile(dir / "data" / "manager.log");
    EXPECT_EQ(count(log, " exit\n"), 1u) << log;
    EXPECT_TRUE(log.ends_with(" exit\n")) << log;
    EXPECT_NE(log.find("start 누리솔 서버 매니저 1.2.0 base=" + (dir / "data").string()), std::string::npos);
}

TEST(Startup, SecondLaunchHandsOverAndTouchesNothing) {
    test::TempDir dir;
    test::AppProcess first(dir / "data");
    const std::string logBefore = test::readFile(dir / "data" / "manager.log");
    const auto urlTime = fs::last_write_time(dir / "data" / ".rovo-url");
    test::AppProcess second(dir / "data", {}, false);
    ASSERT_EQ(second.waitExit(10s), 0);
    EXPECT_EQ(test::readFile(dir / "data" / "manager.log"), logBefore);
    EXPECT_EQ(fs::last_write_time(dir / "data" / ".rovo-url"), urlTime);
    // Without a desktop it points the user at the running instance, with a
    // code of its own.
    expectCodeAddressFor(second, first);
    EXPECT_EQ(first.get("/api/state")->status, 200);
}

TEST(Startup, LogIsEmptiedOnlyWhenLargerThan2MiB) {
    for (const size_t size : {size_t{2097152}, size_t{2097153}}) {
        test::TempDir dir;
        test::writeFile(dir / "data" / "manager.log", std::string(size, 'x'));
        test::AppProcess app(dir / "data");
        const std::string log = test::readFile(dir / "data" / "manager.log");
        if (size == 2097152)
            EXPECT_EQ(log.substr(0, size), std::string(size, 'x'));
        else
            EXPECT_TRUE(log.find("start ") < 30) << log.substr(0, 60);
    }
}

TEST(Startup, CorruptRegistryIsKeptAndReportedInTheState) {
    test::TempDir dir;
    test::writeFile(dir / "data" / "manager.json", "{ not json");
    test::AppProcess app(dir / "data");
    EXPECT_EQ(test::readFile(dir / "data" / "manager.json.broken"), "{ not json");
    auto state = app.get("/api/state");
    ASSERT_TRUE(state);
    const auto doc = nlohmann::json::parse(state->body);
    EXPECT_TRUE(doc["app"]["warning"].get<std::string>().starts_with("설정 파일을 읽지 못했습니다: manager.json 손상: "))
        << doc["app"]["warning"];
    EXPECT_EQ(doc["servers"], nlohmann::json::array());
    EXPECT_NE(test::readFile(dir / "data" / "manager.log").find(" load: manager.json 손상: "), std::string::npos);
}

TEST(Startup, DataFolderThatCannotBeMadeEndsWithAMessage) {
    test::TempDir dir;
    test::writeFile(dir / "file", "x");
    test::AppProcess app(dir / "file" / "data", {}, false);
    ASSERT_EQ(app.waitExit(10s), 0);
    EXPECT_TRUE(app.waitOutput("데이터 폴더를 만들 수 없습니다:\n" + (dir / "file" / "data").string() + "\n\n", 5s))
        << app.output();
}

TEST(Startup, OversizedHeadersAreRefusedAndServingGoesOn) {
    test::TempDir dir;
    test::AppProcess app(dir / "data");
    auto client = app.client();
    auto huge = client.Get("/api/state", {{"X-Padding", std::string(200 * 1024, 'x')}});
    EXPECT_TRUE(!huge || huge->status >= 400);
    EXPECT_EQ(app.get("/api/state")->status, 200);
}

TEST(ResolveBase, DataFolderChoices) {
    test::TempDir dir;
    const fs::path home = dir / "home";
    const fs::path fallback = home / kDataFolderName;
    // -data wins and is made absolute.
    EXPECT_EQ(resolveBase(BaseInputs{"rel/data", dir.path(), "/tmp", home}).folder, fs::current_path() / "rel/data");
    // A program folder that holds manager.json is the data folder itself.
    test::writeFile(dir / "old" / "manager.json", "{}");
    fs::create_directories(dir / "old" / kDataFolderName);
    auto old = resolveBase(BaseInputs{"", dir / "old", "/nonexistent-temp", home});
    EXPECT_EQ(old.folder, dir / "old");
    EXPECT_EQ(old.warning, "");
    // Inside the temporary folder (letter case ignored): the home fallback with a warning.
    auto temp = resolveBase(BaseInputs{"", dir / "Unpacked" / "app", dir / "UNPACKED", home});
    EXPECT_EQ(temp.folder, fallback);
    EXPECT_EQ(temp.warning, "압축 파일 안에서 바로 실행한 것 같습니다. 데이터는 " + fallback.string() +
                                " 에 저장됩니다. 압축을 푼 뒤 실행하는 것을 권장합니다.");
    // A writable program folder gets its own data folder.
    EXPECT_EQ(resolveBase(BaseInputs{"", dir / "prog", "/nonexistent-temp", home}).folder, dir / "prog" / kDataFolderName);
    // An unwritable one (here: a file stands where the folder would be) falls back, leaving nothing behind.
    test::writeFile(dir / "ro" / kDataFolderName, "not a folder");
    auto ro = resolveBase(BaseInputs{"", dir / "ro", "/nonexistent-temp", home});
    EXPECT_EQ(ro.folder, fallback);
    EXPECT_EQ(ro.warning, "프로그램 폴더에 쓸 수 없어 데이터를 " + fallback.string() + " 에 저장합니다.");
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".write-test-"), std::string::npos) << entry.path();
}

TEST(Options, ParsesTheTwoOptions) {
    std::string error;
    auto o = parseOptions({"-data", "D:/x", "-browser", "ignored", "-nope"}, error);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->data, "D:/x");
    EXPECT_TRUE(o->browser);
    o = parseOptions({"--data=/srv/mc"}, error);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->data, "/srv/mc");
    EXPECT_FALSE(o->browser);
    EXPECT_FALSE(parseOptions({"-data"}, error));
    EXPECT_FALSE(parseOptions({"-bogus"}, error));
    EXPECT_EQ(error, "알 수 없는 옵션입니다: -bogus");
}

}  // namespace
}  // namespace bv
