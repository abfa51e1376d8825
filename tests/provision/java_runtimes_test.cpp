/*
 * Tests for Java runtime provisioning: mapping an asked major to a supported line, reusing an
 * installed runtime, and otherwise fetching an asset list and package from a loopback fake of the
 * Adoptium API, then checking the checksum and unpacking. The fixture points BV_ADOPTIUM_API_URL
 * at the fake and records every list request and package hit. Those records are guarded by a mutex
 * because the fake's handlers run on the server's threads. Calls captures the progress and log
 * callbacks that ensureRuntime reports through. Further tests cover launcher discovery, listing
 * and deleting runtime folders, and the delete request handler.
 */
#include "provision/java_runtimes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/digest.h"
#include "core/text.h"
#include "core/archive.h"
#include "provision/java_routes.h"
#include "tests/fakes/archive_builder.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/net_timings_guard.h"
#include "tests/fakes/run_program.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using test::fileItem;
using test::readFile;
using test::writeFile;

// Hex SHA-256 of the bytes; offer lists it as the default checksum, so a package passes
// verification unless a case overrides the checksum.
std::string sha256Of(const std::string& bytes) {
    Digest d(DigestAlgo::Sha256);
    d.update(bytes.data(), bytes.size());
    return d.hexFinal();
}

// The real JDK of this machine: the folder above the bin holding `java` on PATH.
std::optional<fs::path> machineJdk() {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        // Splits PATH on ':' one entry at a time; once no colon is left, the last entry is used
        // and rest becomes empty, which ends the loop.
        const auto colon = rest.find(':');
        const fs::path candidate = fs::path(rest.substr(0, colon)) / "java";
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        std::error_code ec;
        // canonical resolves symlinks such as a /usr/bin/java link, so two parent_path calls land
        // on the JDK home, not /usr. The error_code overload makes missing entries set ec and be
        // skipped instead of throwing.
        const fs::path real = fs::canonical(candidate, ec);
        if (!ec && fs::is_regular_file(real)) return real.parent_path().parent_path();
    }
    return std::nullopt;
}

// A package holding only launchers that print a line, below a top folder as
// Adoptium packs them.
std::string fakeRuntimePackage(const fs::path& scratch, bool withJavac) {
    // The launcher is a shell script, so running the installed java prints "fake java". The top
    // folder makes tests expect the launcher at javaDir/jdk-21.0.4+7/bin/java, and withJavac adds
    // the bin/javac that hasJavac looks for.
    std::vector<test::ArchiveItem> items = {
        test::folderItem("jdk-21.0.4+7/"),
        fileItem("jdk-21.0.4+7/bin/java", "#!/bin/sh\necho fake java\n", 0755),
        fileItem("jdk-21.0.4+7/lib/modules", std::string(50000, 'm')),
    };
    if (withJavac) items.push_back(fileItem("jdk-21.0.4+7/bin/javac", "#!/bin/sh\n", 0755));
    // The archive is written to disk only to read its bytes back, then removed, so the package
    // exists only as bytes that the fake serves.
    const fs::path file = scratch / "package.tar.gz";
    test::writeTarGz(file, items);
    std::string bytes = readFile(file);
    fs::remove(file);
    return bytes;
}

// Records every progress and log callback. The returned lambdas capture this, so a Calls must
// outlive any ensureRuntime call given them. sawProgress compares fractions exactly, so callers
// pass the precise values reported.
struct Calls {
    std::mutex mu;
    std::vector<std::pair<std::string, double>> progress;
    std::vector<std::string> log;
    ProgressSetter progressFn() {
        return [this](std::string text, double fraction) {
            std::lock_guard lock(mu);
            progress.emplace_back(std::move(text), fraction);
        };
    }
    ConsoleLog logFn() {
        return [this](std::string line) {
            std::lock_guard lock(mu);
            log.push_back(std::move(line));
        };
    }
    bool sawProgress(std::string_view text, double fraction) {
        std::lock_guard lock(mu);
        for (const auto& [t, f] : progress)
            if (t == text && f == fraction) return true;
        return false;
    }
};

// A fake Adoptium API on loopback: per major and image type an asset list
// (JSON text, or an HTTP status), and the packages it links to.
class JavaRuntimeTest : public ::testing::Test {
protected:
    // Saves any existing value of the variable so the destructor can restore it. The 10 ms retry
    // unit keeps the retried downloads in the checksum case quick.
    JavaRuntimeTest() {
        if (const char* old = std::getenv(kEnv)) saved_ = old;
        setenv(kEnv, fake.base().c_str(), 1);
        timings->retryUnit = 10ms;
    }
    ~JavaRuntimeTest() override {
        if (saved_) setenv(kEnv, saved_->c_str(), 1);
        else unsetenv(kEnv);
    }

    fs::path base() const { return dir / "data"; }
    static std::string listPath(int major) { return fmt::format("/v3/assets/latest/{}/hotspot", major); }

    // The body and status are stored per (major, image type), but the handler is registered per
    // major only. Because the handler looks up lists_ when a request arrives, a list added later
    // for another image type of the same major is still served. A type with no entry gets 404, and
    // every request's target and hit are recorded.
    void list(int major, const std::string& imageType, std::string json, int status = 200) {
        {
            std::lock_guard lock(mu_);
            lists_[{major, imageType}] = {std::move(json), status};
        }
        fake.handle(listPath(major), [this, major](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mu_);
            const std::string type = req.get_param_value("image_type");
            targets_.push_back(req.target);
            ++listHits_[{major, type}];
            auto it = lists_.find({major, type});
            if (it == lists_.end()) {
                res.status = 404;
                return;
            }
            res.status = it->second.second;
            res.set_content(it->second.first, "application/json");
        });
    }

    // When checksum or size are left empty, offer fills in the real values; release becomes the
    // asset's release_name.
    struct Offer {
        std::string name = "OpenJDK21U-jre_x64_linux_hotspot_21.0.4_7.tar.gz";
        std::string bytes;
        std::optional<std::string> checksum;  // default: the real one
        std::optional<int64_t> size;          // default: the real one
        std::string release = "jdk-21.0.4+7";
        test::FakeReply reply;
    };
    // Lists the package as the only asset for (major, type) and serves it.
    void offer(int major, const std::string& imageType, Offer o) {
        // The counter makes each offer's URL distinct, so packageHits counts only the latest
        // package for a (major, type) pair.
        const std::string path = fmt::format("/pkg/{}/{}", ++offers_, o.name);
        nlohmann::json asset = {
            {"binary",
             {{"package",
               {{"name", o.name},
                {"link", fake.url(path)},
                {"checksum", o.checksum.value_or(sha256Of(o.bytes))},
                {"size", o.size.value_or(static_cast<int64_t>(o.bytes.size()))}}},
              {"image_type", imageType}}},
            {"release_name", o.release}};
        o.reply.body = o.bytes;
        fake.reply(path, o.reply);
        // Overwritten by each offer for the same key, which packageHits relies on.
        packagePaths_[{major, imageType}] = path;
        list(major, imageType, nlohmann::json::array({asset}).dump());
    }
    int packageHits(int major, const std::string& imageType) { return fake.hits(packagePaths_[{major, imageType}]); }
    int listHits(int major, const std::string& imageType) {
        std::lock_guard lock(mu_);
        return listHits_[{major, imageType}];
    }
    std::vector<std::string> targets() {
        std::lock_guard lock(mu_);
        return targets_;
    }
    // Nothing of the runtime is left behind by a failed install.
    void expectNothingInstalled(const fs::path& data, int major) {
        // A failed install must leave no launcher in javaDir, and no staging folder named like
        // javaDir or jdkDir with ".tmp" appended.
        EXPECT_TRUE(findJavaExe(javaDir(data, major)).empty());
        EXPECT_FALSE(fs::exists(fs::path(javaDir(data, major)) += ".tmp"));
        EXPECT_FALSE(fs::exists(fs::path(jdkDir(data, major)) += ".tmp"));
    }

    static constexpr const char* kEnv = "BV_ADOPTIUM_API_URL";
    test::NetTimingsGuard timings;
    test::TempDir dir;
    test::FakeHttpServer fake;

private:
    std::optional<std::string> saved_;
    std::mutex mu_;
    // Keyed by (major, image type); the value holds the response body and HTTP status.
    std::map<std::pair<int, std::string>, std::pair<std::string, int>> lists_;
    std::map<std::pair<int, std::string>, int> listHits_;
    std::map<std::pair<int, std::string>, std::string> packagePaths_;
    std::vector<std::string> targets_;
    int offers_ = 0;
};

// Worked boundaries: anything at or below 0 gives 21; 1 to 8 gives 8; 9 to 17 gives 17; 18 to 21
// gives 21; 22 to 25 gives 25; above 25 the asked major is kept, as 26 and 30 show.
TEST(JavaMajor, RoundsUpToLongTermSupportLines) {
    const std::pair<int, int> cases[] = {{-3, 21}, {0, 21}, {1, 8}, {8, 8}, {9, 17},  {16, 17}, {17, 17},
                                         {18, 21}, {21, 21}, {22, 25}, {25, 25}, {26, 26}, {30, 30}};
    for (const auto& [asked, want] : cases) EXPECT_EQ(supportedJavaMajor(asked), want) << asked;
}

TEST_F(JavaRuntimeTest, InstallsARealRuntimeThatRuns) {
    const auto jdk = machineJdk();
    // The test needs jlink from a real JDK; without one it is skipped rather than failed.
    if (!jdk || !fs::exists(*jdk / "bin/jlink")) GTEST_SKIP() << "no JDK with jlink on this machine";
    // A java.base-only image of the machine's JDK: enough for `java -version`,
    // small enough to pack and unpack in a moment.
    const fs::path work = dir / "work";
    fs::create_directories(work);
    const std::string top = "jdk-17.0.15+6-jre";
    // jlink is a short Java program: the quick compiler and the simplest
    // collector make it start and finish sooner.
    ASSERT_EQ(test::runProgram(*jdk / "bin/jlink", {"-J-XX:TieredStopAtLevel=1", "-J-XX:+UseSerialGC", "--add-modules",
                                       "java.base", "--no-header-files", "--no-man-pages", "--output",
                                       (work / top).string()})
                  .code,
              0);
    // A relative symlink inside legal/ checks that unpacking keeps symlinks as links, which is
    // asserted after install.
    fs::create_directories(work / top / "legal/extra");
    fs::create_symlink("../java.base/LICENSE", work / top / "legal/extra/LICENSE");
    // gzip -1 trades size for speed; only the format matters here.
    ASSERT_EQ(test::runProgram("tar", {"--use-compress-program=gzip -1", "-cf", (work / "pkg.tar.gz").string(), "-C",
                          work.string(), top})
                  .code,
              0);
    Offer o;
    o.name = "OpenJDK17U-jre_x64_linux_hotspot_17.0.15_6.tar.gz";
    o.release = "jdk-17.0.15+6";
    o.bytes = readFile(work / "pkg.tar.gz");
    fs::remove_all(work);
    // The size is read before o is moved into offer, and is then used to build the expected log
    // and progress text.
    const auto size = static_cast<int64_t>(o.bytes.size());
    offer(17, "jre", std::move(o));

    Calls calls;
    // Asking for 16 rounds up to 17, so the JRE offered for 17 is the one installed.
    auto exe = ensureRuntime(base(), 16, false, calls.progressFn(), calls.logFn());
    ASSERT_TRUE(exe) << exe.error().message();
    EXPECT_EQ(*exe, javaDir(base(), 17) / top / "bin/java");
    const auto version = test::runProgram(*exe, {"-version"});
    EXPECT_EQ(version.code, 0) << version.output;
    EXPECT_NE(version.output.find("version \"17"), std::string::npos) << version.output;
    EXPECT_TRUE(fs::is_symlink(javaDir(base(), 17) / top / "legal/extra/LICENSE"));

    // The expected log has three lines: the announcement, the release name with its size, and
    // completion.
    EXPECT_EQ(calls.log, (std::vector<std::string>{
                             "Java 17이(가) 없어서 자동으로 내려받습니다 (Eclipse Temurin, 처음 한 번만)",
                             "Java 다운로드: jdk-17.0.15+6 (" + humanSize(size) + ")",
                             "Java 17 준비 완료",
                         }));
    EXPECT_TRUE(calls.sawProgress(
        fmt::format("Java 17 다운로드 중 {} / {}", humanSize(size), humanSize(size)), 1.0));
    // Unpacking is reported at 0.99, and the last progress call, ("", -1), clears the indicator.
    EXPECT_TRUE(calls.sawProgress("Java 17 압축 푸는 중…", 0.99));
    ASSERT_FALSE(calls.progress.empty());
    EXPECT_EQ(calls.progress.back(), (std::pair<std::string, double>{"", -1}));
    // An empty cache folder shows the downloaded package is removed after unpacking, and the
    // staging folder must be gone as well.
    EXPECT_TRUE(fs::is_empty(base() / "cache"));
    EXPECT_FALSE(fs::exists(base() / "runtime/java-17.tmp"));
    // The query parameters are expected in alphabetical order, with architecture x64, OS linux and
    // vendor eclipse.
    EXPECT_EQ(targets().front(),
              listPath(17) + "?architecture=x64&image_type=jre&os=linux&vendor=eclipse");

    const auto listed = installedJava(base());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].major, 17);
    EXPECT_EQ(listed[0].path, *exe);
    // The listed size sums the unpacked files, so a real jlink image exceeds 10 MB.
    EXPECT_GT(listed[0].size, 10'000'000);
}

TEST_F(JavaRuntimeTest, ConcurrentRequestsShareOneDownload) {
    Offer o;
    o.bytes = fakeRuntimePackage(dir.path(), false);
    o.reply.chunkSize = 4096;
    // Major 0 rounds to 21, so both threads want the same runtime. The slow chunks keep the first
    // download running while the second caller arrives.
    o.reply.chunkDelay = 150ms;  // long enough for the second caller to arrive mid-download
    offer(21, "jre", std::move(o));

    Result<fs::path> first, second;
    {
        std::jthread a([&] { first = ensureRuntime(base(), 21, false, {}, {}); });
        std::jthread b([&] { second = ensureRuntime(base(), 0, false, {}, {}); });
    }
    ASSERT_TRUE(first) << first.error().message();
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(*first, javaDir(base(), 21) / "jdk-21.0.4+7/bin/java");
    EXPECT_EQ(*second, *first);
    // One list request and one package hit prove that the second caller waited for the first
    // download instead of starting its own.
    EXPECT_EQ(packageHits(21, "jre"), 1);
    EXPECT_EQ(listHits(21, "jre"), 1);
    EXPECT_EQ(test::runProgram(*first, {}).output, "fake java\n");
}

TEST_F(JavaRuntimeTest, AnInstalledRuntimeIsAnsweredWithoutAsking) {
    // An empty file at runtime/java-21/bin/java already counts as an installed runtime, and a
    // request for 19 rounds up to it.
    writeFile(base() / "runtime/java-21/bin/java", "");
    Calls calls;
    auto exe = ensureRuntime(base(), 19, false, calls.progressFn(), calls.logFn());
    ASSERT_TRUE(exe);
    EXPECT_EQ(*exe, base() / "runtime/java-21/bin/java");
    EXPECT_TRUE(targets().empty());
    EXPECT_TRUE(calls.log.empty());
    EXPECT_TRUE(calls.progress.empty());
}

TEST_F(JavaRuntimeTest, WithoutAJreTheJdkBecomesTheRuntimeAndServesJdkRequests) {
    // With an empty JRE list, the JDK list is asked next; the JDK is unpacked into javaDir and
    // serves as the runtime.
    list(21, "jre", "[]");
    Offer o;
    o.name = "OpenJDK21U-jdk_x64_linux_hotspot_21.0.4_7.tar.gz";
    o.bytes = fakeRuntimePackage(dir.path(), true);
    offer(21, "jdk", std::move(o));

    auto runtime = ensureRuntime(base(), 21, false, {}, {});
    ASSERT_TRUE(runtime) << runtime.error().message();
    EXPECT_EQ(*runtime, javaDir(base(), 21) / "jdk-21.0.4+7/bin/java");
    EXPECT_TRUE(hasJavac(*runtime));
    EXPECT_EQ(targets(), (std::vector<std::string>{
                             listPath(21) + "?architecture=x64&image_type=jre&os=linux&vendor=eclipse",
                             listPath(21) + "?architecture=x64&image_type=jdk&os=linux&vendor=eclipse",
                         }));

    Calls calls;
    // A later JDK request is answered by that runtime because it has javac: no new list request,
    // no download, no log, and no separate jdkDir.
    auto kit = ensureRuntime(base(), 21, true, calls.progressFn(), calls.logFn());
    ASSERT_TRUE(kit) << kit.error().message();
    EXPECT_EQ(*kit, *runtime);
    EXPECT_EQ(packageHits(21, "jdk"), 1);
    EXPECT_EQ(targets().size(), 2u);
    EXPECT_TRUE(calls.log.empty());
    EXPECT_FALSE(fs::exists(jdkDir(base(), 21)));
}

TEST_F(JavaRuntimeTest, JdkRequestDownloadsAKitWhenTheRuntimeHasNoCompiler) {
    // This runtime has no javac, so a JDK request goes straight to the JDK list (the JRE list is
    // never hit) and installs into jdkDir.
    writeFile(base() / "runtime/java-17/bin/java", "");
    Offer o;
    o.name = "OpenJDK17U-jdk_x64_linux_hotspot_17.0.15_6.tar.gz";
    o.bytes = fakeRuntimePackage(dir.path(), true);
    offer(17, "jdk", std::move(o));
    Calls calls;
    auto kit = ensureRuntime(base(), 17, true, calls.progressFn(), calls.logFn());
    ASSERT_TRUE(kit) << kit.error().message();
    EXPECT_EQ(*kit, jdkDir(base(), 17) / "jdk-21.0.4+7/bin/java");
    ASSERT_FALSE(calls.log.empty());
    EXPECT_EQ(calls.log[0],
              "Spigot을 빌드하려면 JDK(Java 개발 도구)가 필요해서 Java 17 JDK를 내려받습니다 (Eclipse Temurin, 처음 한 번만)");
    EXPECT_EQ(listHits(17, "jre"), 0);
}

TEST_F(JavaRuntimeTest, AssetListFailuresNameTheRightCause) {
    const std::string notFound = "{}에서 파일을 찾을 수 없습니다 (404)";  // the fake's host goes in front
    struct Case {
        std::string what;
        bool jdk;
        // The expected messages show that an HTTP failure is named in preference to an empty list,
        // whichever of the two lists it came from.
        std::optional<std::pair<std::string, int>> jre, kit;  // absent: 404 from the fake
        std::string message;
    } cases[] = {
        {"empty JDK list, no JRE fallback", true, std::pair{"[]", 200}, std::pair{"[]", 200},
         "Java 25 JDK 정보를 가져오지 못했습니다: 목록이 비어 있습니다"},
        {"JDK list missing", true, std::nullopt, std::nullopt, "Java 25 JDK 정보를 가져오지 못했습니다: " + notFound},
        {"both lists empty", false, std::pair{"[]", 200}, std::pair{"[]", 200},
         "Java 25 정보를 가져오지 못했습니다: 목록이 비어 있습니다"},
        {"JRE list missing, JDK empty: the first failure", false, std::nullopt, std::pair{"[]", 200},
         "Java 25 정보를 가져오지 못했습니다: " + notFound},
        {"JRE empty, JDK list missing: the second failure", false, std::pair{"[]", 200}, std::nullopt,
         "Java 25 정보를 가져오지 못했습니다: " + notFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own server, so hit counts start at zero. The variable is overwritten
        // here, and the fixture destructor restores the original.
        test::FakeHttpServer adoptium;
        setenv(kEnv, adoptium.base().c_str(), 1);
        std::map<std::string, std::optional<std::pair<std::string, int>>> lists = {{"jre", c.jre}, {"jdk", c.kit}};
        adoptium.handle(listPath(25), [&](const httplib::Request& req, httplib::Response& res) {
            // operator[] on an unknown image_type inserts an empty optional, so any other type
            // also gets 404.
            const auto& answer = lists[req.get_param_value("image_type")];
            res.status = answer ? answer->second : 404;
            if (answer) res.set_content(answer->first, "application/json");
        });
        auto r = ensureRuntime(base(), 25, c.jdk, {}, {});
        ASSERT_FALSE(r);
        const std::string host = fmt::format("127.0.0.1:{}", adoptium.port());
        std::string want = c.message;
        if (const auto at = want.find("{}"); at != std::string::npos) want.replace(at, 2, host);
        EXPECT_EQ(r.error().message(), want);
        // A JDK request asks only the JDK list; a runtime request tries the JRE list and then the
        // JDK list.
        EXPECT_EQ(adoptium.hits(listPath(25)), c.jdk ? 1 : 2);
    }
}

TEST_F(JavaRuntimeTest, BadPackagesLeaveNothingInstalled) {
    const std::string good = fakeRuntimePackage(dir.path(), false);
    const fs::path scratch = dir / "scratch";
    fs::create_directories(scratch);
    // The archive has a valid launcher plus an entry that climbs out of the target with "../";
    // unpacking must reject the whole package.
    test::writeTarGz(scratch / "evil.tar.gz", {fileItem("jdk/bin/java", "x", 0755), fileItem("../evil", "x")});
    test::writeTarGz(scratch / "empty.tar.gz", {fileItem("jdk/README", "no launcher here")});
    struct Case {
        std::string what;
        std::string name;
        std::string bytes;
        std::optional<std::string> checksum;
        std::string message;  // the whole text, or its start when it ends with "…"
        bool downloads = true;
    } cases[] = {
        {"package of another kind", "OpenJDK21U-jre_x64_windows_hotspot_21.0.4_7.zip", good, std::nullopt,
         "Java 21 zip 파일을 찾을 수 없습니다", false},
        {"not an archive", "OpenJDK21U-jre.tar.gz", "<html>not a package</html>", std::nullopt,
         "Java 압축 해제 실패: 압축 파일을 읽을 수 없습니다: OpenJDK21U-jre.tar.gz. …"},
        {"entry climbing out", "OpenJDK21U-jre.TAR.GZ", readFile(scratch / "evil.tar.gz"), std::nullopt,
         "Java 압축 해제 실패: 잘못된 압축 경로: ../evil"},
        {"checksum mismatch", "OpenJDK21U-jre.tar.gz", good, std::string(64, 'a'),
         "Java 다운로드 실패: 다운로드한 파일이 손상되었습니다 (체크섬 불일치)"},
        {"no checksum offered", "OpenJDK21U-jre.tar.gz", good, std::string(),
         "Java 다운로드 실패: Adoptium이 이 Java 패키지의 체크섬을 알려 주지 않았습니다. 잠시 뒤 다시 시도해 주세요",
         false},
        {"no launcher inside", "OpenJDK21U-jre.tar.gz", readFile(scratch / "empty.tar.gz"), std::nullopt,
         "내려받은 Java에서 java를 찾지 못했습니다"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The address difference gives the case index, so each case installs into its own data
        // folder.
        const fs::path data = dir / ("data-" + std::to_string(&c - cases));
        // Each offer gets a fresh URL, so packageHits below counts only this case's fetches.
        offer(21, "jre", {c.name, c.bytes, c.checksum, std::nullopt, "jdk-21.0.4+7", {}});
        Calls calls;
        auto r = ensureRuntime(data, 21, false, calls.progressFn(), calls.logFn());
        ASSERT_FALSE(r);
        // "…" is three bytes in UTF-8, so the prefix drops the last three bytes.
        if (c.message.ends_with("…"))
            EXPECT_TRUE(r.error().message().starts_with(c.message.substr(0, c.message.size() - 3)))
                << r.error().message();
        else
            EXPECT_EQ(r.error().message(), c.message);
        expectNothingInstalled(data, 21);
        EXPECT_FALSE(fs::exists(data / "runtime/evil"));
        EXPECT_FALSE(fs::exists(data / "evil"));
        // A checksum mismatch is retried until three downloads in all; every other failing
        // download is fetched once.
        EXPECT_EQ(packageHits(21, "jre"), c.downloads ? (c.checksum ? 3 : 1) : 0);
        if (c.downloads) EXPECT_EQ(calls.progress.back(), (std::pair<std::string, double>{"", -1}));
        else EXPECT_TRUE(calls.progress.empty());
    }
}

TEST_F(JavaRuntimeTest, ProgressFallsBackToThePackageSizeWithoutContentLength) {
    Offer o;
    o.bytes = fakeRuntimePackage(dir.path(), false);
    // The asset claims 5 MiB while the real package is far smaller. With no Content-Length, that
    // claimed size is the total shown in progress and in the second log line.
    o.size = 5 * 1024 * 1024;
    o.reply.contentLength = false;
    offer(21, "jre", std::move(o));
    Calls calls;
    ASSERT_TRUE(ensureRuntime(base(), 21, false, calls.progressFn(), calls.logFn()));
    bool sawClaimedTotal = false;
    for (const auto& [text, fraction] : calls.progress)
        if (text.starts_with("Java 21 다운로드 중 ") && text.ends_with(" / 5.0 MB")) sawClaimedTotal = true;
    EXPECT_TRUE(sawClaimedTotal);
    EXPECT_EQ(calls.log.at(1), "Java 다운로드: jdk-21.0.4+7 (5.0 MB)");
}

TEST(JavaFolders, FindsLaunchersAndListsRuntimes) {
    test::TempDir dir;
    const fs::path base = dir.path();
    const auto rt = base / "runtime";
    writeFile(rt / "java-21/bin/java", std::string(100, 'j'));
    writeFile(rt / "java-21/lib/modules", std::string(900, 'm'));
    // findJavaExe looks for bin/java up to three levels below the folder, so the four-level
    // java-11 yields nothing.
    writeFile(rt / "java-17/jdk-17/Contents/bin/java", "j");   // three levels down: found
    writeFile(rt / "java-11/a/b/c/bin/java", "j");             // four levels down: too deep
    writeFile(rt / "java-8/bin/readme.txt", "no launcher");
    writeFile(rt / "java-abc/bin/java", "j");
    writeFile(rt / "java-/bin/java", "j");
    writeFile(rt / "java-16", "a file, not a folder");
    writeFile(rt / "jdk-17/bin/java", "j");
    writeFile(rt / "jdk-21/bin/java", "j");
    writeFile(rt / "other/bin/java", "j");

    EXPECT_EQ(findJavaExe(rt / "java-17"), rt / "java-17/jdk-17/Contents/bin/java");
    EXPECT_TRUE(findJavaExe(rt / "java-11").empty());
    EXPECT_TRUE(findJavaExe(rt / "missing").empty());
    // A java that is not inside a bin folder is ignored. The expected result a-first is both
    // shallower than jdk-17/Contents and earlier by name.
    writeFile(rt / "java-17/aaa/java", "not below bin");
    writeFile(rt / "java-17/a-first/bin/java", "j");
    EXPECT_EQ(findJavaExe(rt / "java-17"), rt / "java-17/a-first/bin/java");
    fs::remove_all(rt / "java-17/a-first");

    // Only java-<number> folders that hold a launcher are listed, highest major first. Non-numeric
    // names, the file java-16, the launcher-less java-8, the too-deep java-11 and non-java-
    // folders are skipped.
    const auto listed = installedJava(base);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].major, 21);
    EXPECT_EQ(listed[0].path, rt / "java-21/bin/java");
    // The size sums all files in the folder: 100 + 900 bytes.
    EXPECT_EQ(listed[0].size, 1000);
    EXPECT_EQ(listed[1].major, 17);
    EXPECT_EQ(toJSON(listed[0]).dump(),
              fmt::format(R"({{"major":21,"path":"{}","size":1000}})", (rt / "java-21/bin/java").string()));
    // jdkDirs returns the jdk- folders in ascending order and ignores the java- ones.
    EXPECT_EQ(jdkDirs(base), (std::vector<fs::path>{rt / "jdk-17", rt / "jdk-21"}));
    EXPECT_TRUE(installedJava(base / "nowhere").empty());
    EXPECT_TRUE(jdkDirs(base / "nowhere").empty());

    // hasJavac looks for javac beside the given launcher.
    EXPECT_FALSE(hasJavac(rt / "java-21/bin/java"));
    writeFile(rt / "java-21/bin/javac", "");
    EXPECT_TRUE(hasJavac(rt / "java-21/bin/java"));
}

struct Answer {
    int status = 0;
    nlohmann::json body;
};

// Calls the handler directly, without a server, and parses the reply body as JSON; a reply that is
// not JSON makes parse throw.
Answer deleteJava(const fs::path& base, const JavaInUse& inUse, const std::string& body) {
    httplib::Request req;
    req.method = "POST";
    req.set_header("Content-Type", "application/json");
    req.body = body;
    httplib::Response res;
    postJavaDelete(base, inUse, req, res);
    return {res.status, nlohmann::json::parse(res.body)};
}

TEST(JavaDelete, RefusesARuntimeInUseAndDeletesOtherwise) {
    test::TempDir dir;
    const fs::path base = dir.path();
    writeFile(base / "runtime/java-17/bin/java", "j");
    writeFile(base / "runtime/java-21/bin/java", "j");
    writeFile(base / "runtime/jdk-17/bin/java", "j");
    std::vector<int> asked;
    // Records each major the handler asks about, so the test can check that exactly 17 was asked
    // once.
    const JavaInUse seventeenRuns = [&](int major) {
        asked.push_back(major);
        return major == 17;
    };

    // A runtime in use is refused with 400 and left on disk.
    auto refused = deleteJava(base, seventeenRuns, R"({"major":17})");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body["error"], "Java 17를 쓰는 서버가 실행 중입니다");
    EXPECT_TRUE(fs::exists(base / "runtime/java-17/bin/java"));
    EXPECT_EQ(asked, std::vector<int>{17});

    // When not in use, only runtime/java-17 is removed; jdk-17 is untouched, and the reply lists
    // the runtimes that remain.
    auto deleted = deleteJava(base, [](int) { return false; }, R"({"major":17})");
    EXPECT_EQ(deleted.status, 200);
    EXPECT_EQ(deleted.body["ok"], true);
    ASSERT_EQ(deleted.body["java"].size(), 1u);
    EXPECT_EQ(deleted.body["java"][0]["major"], 21);
    EXPECT_FALSE(fs::exists(base / "runtime/java-17"));
    EXPECT_TRUE(fs::exists(base / "runtime/jdk-17/bin/java"));

    // Deleting a major that is not installed still succeeds and lists what is there.
    auto absent = deleteJava(base, seventeenRuns, R"({"major":11})");
    EXPECT_EQ(absent.status, 200);
    EXPECT_EQ(absent.body["java"].size(), 1u);

    // Rejected bodies: empty, not an object, a string major, no major, a fraction, and numbers
    // beyond the int range.
    for (const std::string bad : {"", "[]", R"({"major":"17"})", R"({})", R"({"major":1.5})", R"({"major":1e40})",
                                  R"({"major":99999999999})"}) {
        auto r = deleteJava(base, seventeenRuns, bad);
        EXPECT_EQ(r.status, 400) << bad;
        EXPECT_TRUE(r.body["error"].get<std::string>().starts_with("잘못된 요청: ")) << bad;
    }
}

}  // namespace
}  // namespace bv
