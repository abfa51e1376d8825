// Modrinth search and install against the fake Modrinth on loopback, driving
// one Server directly.
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "content/addon_index.h"
#include "content/modrinth.h"
#include "content/resource_pack.h"
#include "content/modrinth_install.h"
#include "core/digest.h"
#include "core/text.h"
#include "tests/fakes/fake_modrinth.h"
#include "tests/fakes/net_timings_guard.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_server_host.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Returns an empty TranslatedQuery, so searches send the trimmed query as it is and report empty
// translated and via.
const QueryTranslator kNoTranslation = [](std::string_view) { return TranslatedQuery{}; };

// Each test gets a temporary folder, a server host rooted in it, a fake Modrinth and a net-timings
// guard. Members are built in declaration order, and host reads dir.path(), so dir must stay
// declared before host.
class Modrinth : public ::testing::Test {
protected:
    // A 1 ms retry unit keeps the retries of failing downloads from slowing the tests down.
    void SetUp() override { timings->retryUnit = 1ms; }

    // Every call builds a new Server named "s" in the same folder dir/s. Files and the index from
    // earlier cases in a test therefore stay visible to later ones, unless a test makes its own
    // host.
    std::shared_ptr<Server> server(const std::string& type, const std::string& modLoader = "",
                                   const std::string& mc = "1.21.4") {
        auto s = test::makeServer(host, "s", type, dir / "s");
        // For type "custom", modLoader is the only thing that says which loader the server has.
        // That is why the forge case below gets forge facets.
        s->updateConfig([&](ServerConfig& c) {
            c.mcVersion = mc;
            c.modLoader = modLoader;
        });
        return s;
    }
    // A project with one release for Paper on 1.21.4.
    void plugin(const std::string& id, const std::string& version = "1.0",
                std::vector<test::FakeMrDependency> deps = {}) {
        mr.addProject(id, "Title " + id);
        mr.addVersion({.id = id + "-v" + version, .projectId = id, .versionNumber = version, .dependencies = deps});
    }
    // Each line becomes "kind|text", so tests can match lines such as "sys|..." as plain strings.
    std::vector<std::string> consoleTexts(Server& s) {
        std::vector<std::string> out;
        for (const auto& l : s.console().lines()) out.push_back(l.k + "|" + l.s);
        return out;
    }
    // The error_code overload ends the loop quietly when the folder is missing, so a missing
    // folder gives an empty list. The sort makes comparisons independent of directory order.
    static std::vector<std::string> filesIn(const fs::path& folder) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir dir;
    test::TestServerHost host{dir.path()};
    test::FakeModrinth mr;
    test::NetTimingsGuard timings;
};

// Modrinth facets are a list of groups: entries inside a group are alternatives, and every group
// must match. The expected facets show how the server type and modLoader choose the category
// group. A versions group is added only with versionOnly. Mod searches add project_type and
// server_side.
TEST_F(Modrinth, SearchSendsFacetsForTheServersLoaders) {
    struct Case {
        std::string type, modLoader, kind;
        bool versionOnly;
        json facets;
    };
    const std::vector<Case> cases = {
        {"paper", "", "plugins", true,
         {{"categories:paper", "categories:spigot", "categories:bukkit"}, {"versions:1.21.4"}}},
        {"fabric", "", "mods", false,
         {{"categories:fabric"}, {"project_type:mod"}, {"server_side:required", "server_side:optional"}}},
        {"custom", "forge", "mods", true,
         {{"categories:forge"}, {"versions:1.21.4"}, {"project_type:mod"}, {"server_side:required", "server_side:optional"}}},
        {"arclight-fabric", "", "plugins", false, {{"categories:paper", "categories:spigot", "categories:bukkit"}}},
        {"paper", "", "resourcepack", true, {{"project_type:resourcepack"}, {"versions:1.21.4"}}},
    };
    for (const auto& c : cases) {
        auto s = server(c.type, c.modLoader);
        // A non-empty query is used, so the sort rules for an empty query play no part.
        auto answer = searchModrinth(*s, {.kind = c.kind, .query = "x", .versionOnly = c.versionOnly}, kNoTranslation);
        ASSERT_TRUE(answer) << c.type << " " << c.kind << ": " << answer.error().message();
        EXPECT_EQ(mr.searches().back().facets, c.facets) << c.type << " " << c.kind;
        // Every search asks for 20 hits.
        EXPECT_EQ(mr.searches().back().limit, "20");
    }
}

// Each refusal happens before any request: the assertion after the loop expects the fake to have
// seen no search.
TEST_F(Modrinth, SearchRefusesWhatTheServerCannotLoad) {
    struct Case {
        std::string type, kind, message;
    };
    const std::vector<Case> cases = {
        {"bedrock", "resourcepack", "베드락 서버는 애드온 탭에서 리소스 팩을 넣습니다"},
        {"vanilla", "plugins", "이 서버는 플러그인를 지원하지 않습니다"},
        {"paper", "mods", "이 서버는 모드를 지원하지 않습니다"},
        {"custom", "mods", "이 서버는 모드를 지원하지 않습니다"},  // no mod loader configured
    };
    for (const auto& c : cases) {
        auto answer = searchModrinth(*server(c.type), {.kind = c.kind}, kNoTranslation);
        ASSERT_FALSE(answer) << c.type;
        EXPECT_EQ(answer.error().message(), c.message) << c.type;
    }
    // Every case was refused, so no search reached the fake.
    EXPECT_TRUE(mr.searches().empty());
}

// An empty or blank query turns sort "relevance" or "" into the downloads index, while "updated"
// is kept. A non-empty query is trimmed. The cases show the translator called for the Korean
// queries and not for blank or plain ASCII ones. When it finds nothing, the untranslated text is
// sent and translated and via stay empty.
TEST_F(Modrinth, SearchSortAndQueryRules) {
    struct Case {
        std::string query, sort, sentIndex, sentQuery, translated, via;
        bool translatorCalled;
    };
    const std::vector<Case> cases = {
        {"", "relevance", "downloads", "", "", "", false},
        {"  ", "", "downloads", "", "", "", false},
        {"", "updated", "updated", "", "", "", false},
        {" sword ", "relevance", "relevance", "sword", "", "", false},
        {"검", "relevance", "relevance", "sword", "sword", "dictionary", true},
        {"마법 mod", "downloads", "downloads", "magic mod", "magic mod", "dictionary", true},
        {"모르는말", "relevance", "relevance", "모르는말", "", "", true},  // the translator found nothing
    };
    // Exact whole-query lookups, so "마법 mod" translates as one phrase, not word by word.
    const std::map<std::string, std::string> dictionary = {{"검", "sword"}, {"마법 mod", "magic mod"}};
    auto s = server("paper");
    for (const auto& c : cases) {
        bool called = false;
        // Made fresh for each case, so called reflects only that case's search.
        const QueryTranslator translate = [&](std::string_view text) {
            called = true;
            auto it = dictionary.find(std::string(text));
            return it == dictionary.end() ? TranslatedQuery{} : TranslatedQuery{it->second, "dictionary"};
        };
        // offset 40 goes out unchanged as the string "40", in contrast to the non-numeric offset
        // that becomes 0 elsewhere.
        auto answer = searchModrinth(*s, {.kind = "plugins", .query = c.query, .sort = c.sort, .offset = 40}, translate);
        ASSERT_TRUE(answer) << answer.error().message();
        const auto sent = mr.searches().back();
        EXPECT_EQ(sent.index, c.sentIndex) << c.query;
        EXPECT_EQ(sent.query, c.sentQuery) << c.query;
        EXPECT_EQ(sent.offset, "40");
        // original is always the trimmed query, whether or not it was translated.
        EXPECT_EQ((*answer)["original"], std::string(trimSpace(c.query)));
        EXPECT_EQ((*answer)["translated"], c.translated) << c.query;
        EXPECT_EQ((*answer)["via"], c.via) << c.query;
        EXPECT_EQ(called, c.translatorCalled) << c.query;
    }
}

// A project is marked installed only if an index entry of the searched kind names it and its file
// is there. ON is an enabled jar. OFF counts through its .disabled file. GONE has no file. MOD is
// of kind mods. NEW is not in the index at all.
TEST_F(Modrinth, SearchMarksInstalledProjectsOfTheKindWhoseFileIsThere) {
    auto s = server("arclight-fabric");
    test::writeFile(s->dir() / "plugins/on.jar", "j");
    test::writeFile(s->dir() / "plugins/off.jar.disabled", "j");
    test::writeFile(s->dir() / "mods/mod.jar", "j");
    // Entries are keyed by file name, with fields in the order project id, version id, title, icon
    // and kind. The same order is read back through loadIndex elsewhere.
    ASSERT_TRUE(saveIndex(*s, {{"on.jar", {"ON", "v", "On", "", "plugins"}},
                               {"off.jar", {"OFF", "v", "Off", "", "plugins"}},
                               {"gone.jar", {"GONE", "v", "Gone", "", "plugins"}},
                               {"mod.jar", {"MOD", "v", "Mod", "", "mods"}}}));
    json hits = json::array();
    for (const char* id : {"ON", "OFF", "GONE", "MOD", "NEW"})
        hits.push_back({{"project_id", id}, {"slug", id}, {"title", id}, {"downloads", 5}, {"icon_url", nullptr}});
    mr.setSearchHits(hits, 123);
    auto answer = searchModrinth(*s, {.kind = "plugins", .query = "q"}, kNoTranslation);
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ((*answer)["total"], 123);
    std::map<std::string, bool> installed;
    for (const auto& h : (*answer)["hits"]) installed[h["project_id"]] = h["installed"];
    EXPECT_EQ(installed, (std::map<std::string, bool>{{"ON", true}, {"OFF", true}, {"GONE", false}, {"MOD", false}, {"NEW", false}}));
    // total passes through from the fake as given, here 123, not the number of hits.
    EXPECT_EQ((*answer)["hits"][0]["icon_url"], "");
}

// A switched-off datapack lies in the world's other folder; the resource
// pack counts as installed while the server offers it.
TEST_F(Modrinth, SearchMarksSwitchedOffDatapacksAndTheServerResourcePack) {
    auto s = server("paper");
    test::writeFile(s->dir() / "world/datapacks/on.zip", "z");
    test::writeFile(s->dir() / "world/datapacks-disabled/off.zip", "z");
    ASSERT_TRUE(saveIndex(*s, {{"on.zip", {"ON", "v", "On", "", "datapacks"}},
                               {"off.zip", {"OFF", "v", "Off", "", "datapacks"}},
                               {"gone.zip", {"GONE", "v", "Gone", "", "datapacks"}}}));
    ASSERT_TRUE(writeResourcePack(*s, {.url = "https://cdn.example/rp.zip", .sha1 = std::string(40, 'a'), .projectId = "RP"}));
    json hits = json::array();
    for (const char* id : {"ON", "OFF", "GONE", "RP"})
        hits.push_back({{"project_id", id}, {"slug", id}, {"title", id}, {"downloads", 5}});
    mr.setSearchHits(hits, 4);
    // EXPECT rather than ASSERT lets the lambda return an empty map when the search fails, so the
    // comparison that follows reports the mismatch.
    const auto marks = [&](const char* kind) {
        auto answer = searchModrinth(*s, {.kind = kind, .query = "q"}, kNoTranslation);
        EXPECT_TRUE(answer) << answer.error().message();
        std::map<std::string, bool> installed;
        if (answer)
            for (const auto& h : (*answer)["hits"]) installed[h["project_id"]] = h["installed"];
        return installed;
    };
    EXPECT_EQ(marks("datapacks"), (std::map<std::string, bool>{{"ON", true}, {"OFF", true}, {"GONE", false}, {"RP", false}}));
    EXPECT_EQ(marks("resourcepack"), (std::map<std::string, bool>{{"ON", false}, {"OFF", false}, {"GONE", false}, {"RP", true}}));
}

// The fake lists versions newest first, and the first release in that order wins. Without a
// release, the first listed version wins. For the first case, versions 1–4 are listed as alpha 4,
// beta 3, release 2, release 1, so 2 is chosen.
TEST_F(Modrinth, InstallPrefersTheFirstReleaseElseTheFirstVersion) {
    struct Case {
        std::vector<std::string> types;  // oldest first
        std::string expectedNumber;
    };
    const std::vector<Case> cases = {
        {{"release", "release", "beta", "alpha"}, "2"},  // listed newest first: alpha 4, beta 3, release 2, release 1
        {{"alpha", "beta"}, "2"},
        {{"release"}, "1"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Project ids differ per case because the fake is shared across the loop.
        const std::string id = fmt::format("P{}", n++);
        mr.addProject(id, "Title " + id);
        for (size_t i = 0; i < c.types.size(); ++i) {
            const std::string number = std::to_string(i + 1);
            mr.addVersion({.id = id + "-" + number, .projectId = id, .versionNumber = number, .versionType = c.types[i]});
        }
        auto s = server("paper");
        auto done = installModrinth(*s, "plugins", id, false);
        ASSERT_TRUE(done) << done.error().message();
        EXPECT_EQ(done->installed, std::vector<std::string>{"Title " + id});
        EXPECT_TRUE(fs::exists(s->dir() / "plugins" / (id + "-" + c.expectedNumber + ".jar"))) << id;
        // The index entry under the installed file name records the chosen version's id, such as
        // P0-2.
        EXPECT_EQ(loadIndex(*s)[id + "-" + c.expectedNumber + ".jar"].versionId, id + "-" + c.expectedNumber);
    }
}

// Of three files, two are marked primary and the last one, a-main.jar, is the only file written.
// The project's title and icon are copied into its index entry.
TEST_F(Modrinth, InstallWritesTheVerifiedFileAndTheIndexEntry) {
    mr.addProject("A", "Alpha", "https://cdn.example/a.png");
    mr.addVersion({.id = "a1", .projectId = "A", .versionNumber = "1.0",
                   .files = {{"a-extra.jar", false}, {"a-first.jar", true}, {"a-main.jar", true}}});
    auto s = server("paper");
    auto done = installModrinth(*s, "plugins", "A", false);
    ASSERT_TRUE(done) << done.error().message();
    // The last file marked primary, byte for byte.
    EXPECT_EQ(filesIn(s->dir() / "plugins"), std::vector<std::string>{"a-main.jar"});
    // fileBody("a1", 2) is the fake's body for the third file of version a1, the one that must be
    // written.
    EXPECT_EQ(test::readFile(s->dir() / "plugins/a-main.jar"), mr.fileBody("a1", 2));
    const auto entry = loadIndex(*s)["a-main.jar"];
    EXPECT_EQ(entry.projectId, "A");
    EXPECT_EQ(entry.title, "Alpha");
    EXPECT_EQ(entry.icon, "https://cdn.example/a.png");
    EXPECT_EQ(entry.kind, "plugins");
    const auto lines = consoleTexts(*s);
    // The console records the install as a "sys" line naming the title and version number.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "sys|플러그인 설치: Alpha (1.0)"), lines.end());
    // With no dependency skipped, skipped serialises as null, not as an empty array.
    EXPECT_EQ(toJSON(*done), json::parse(R"({"installed":["Alpha"],"skipped":null})"));
}

// When a SHA-512 is present it is the only hash checked, and SHA-1 is checked only when it is
// absent. With neither, the file is taken as it is. A mismatch must leave neither the file nor an
// index.
TEST_F(Modrinth, ChecksumsPreferSha512AndAMismatchLeavesNothing) {
    struct Case {
        test::FakeMrFile file;
        bool installs;
    };
    const std::vector<Case> cases = {
        {{.filename = "x.jar", .wrongSha512 = true}, false},  // a right SHA-1 does not save it
        {{.filename = "x.jar", .withSha512 = false, .wrongSha1 = true}, false},
        {{.filename = "x.jar", .withSha512 = false}, true},
        {{.filename = "x.jar", .wrongSha1 = true}, true},  // the SHA-512 is the one checked
        {{.filename = "x.jar", .withSha512 = false, .withSha1 = false}, true},  // nothing to check against
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string id = fmt::format("C{}", n++);
        mr.addProject(id, id);
        mr.addVersion({.id = id + "v", .projectId = id, .versionNumber = "1", .files = {c.file}});
        // Each case gets its own folder and host, because an earlier case that installs would
        // create the index that the failing cases require to be absent.
        test::TempDir own;
        test::TestServerHost h(own.path());
        auto s = test::makeServer(h, "s", "paper", own / "s");
        s->updateConfig([](ServerConfig& cfg) { cfg.mcVersion = "1.21.4"; });
        auto done = installModrinth(*s, "plugins", id, false);
        EXPECT_EQ(done.has_value(), c.installs) << id;
        // Cases that install have nothing more to check.
        if (c.installs) continue;
        EXPECT_EQ(done.error().message(), "다운로드한 파일이 손상되었습니다 (체크섬 불일치)");
        // The plugins folder is empty or was never created, and filesIn treats both alike.
        EXPECT_TRUE(filesIn(s->dir() / "plugins").empty()) << id;
        EXPECT_FALSE(fs::exists(indexPath(*s))) << id;
    }
}

TEST_F(Modrinth, AFileNameFromModrinthStaysInTheFolder) {
    struct Case {
        std::string filename, installedAs;
    };
    const std::vector<Case> cases = {
        {"../../escape.jar", "escape.jar"},
        {"..\\..\\win.jar", "win.jar"},
        {"/abs/olute.jar", "olute.jar"},
        {"..", ""},
        {"sub/", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string id = fmt::format("N{}", n++);
        mr.addProject(id, id);
        mr.addVersion({.id = id + "v", .projectId = id, .versionNumber = "1", .files = {{c.filename}}});
        auto s = server("paper");
        auto done = installModrinth(*s, "plugins", id, false);
        if (c.installedAs.empty()) {
            ASSERT_FALSE(done) << c.filename;
            EXPECT_EQ(done.error().message(), "잘못된 파일 이름입니다");
            continue;
        }
        ASSERT_TRUE(done) << c.filename << ": " << done.error().message();
        EXPECT_TRUE(fs::exists(s->dir() / "plugins" / c.installedAs)) << c.filename;
        EXPECT_EQ(loadIndex(*s).count(c.installedAs), 1u);
    }
    // If "../../escape.jar" had been followed from dir/s/plugins, it would have landed in dir
    // itself. This check and the next prove nothing was written outside plugins.
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"s"});
    EXPECT_EQ(filesIn(dir / "s"), (std::vector<std::string>{".rovo-addons.json", "plugins"}));
}

// A cycle must not loop or download twice, and a dependency chain stops after six levels below the
// request.
TEST_F(Modrinth, DependenciesInstallOnceAndStopSixLevelsDown) {
    // A requires B, which requires A again.
    plugin("A", "1.0", {{.projectId = "B"}});
    plugin("B", "1.0", {{.projectId = "A"}});
    auto s = server("paper");
    auto cycle = installModrinth(*s, "plugins", "A", false);
    ASSERT_TRUE(cycle) << cycle.error().message();
    EXPECT_EQ(cycle->installed, (std::vector<std::string>{"Title A", "Title B"}));
    // Each version was fetched once, so A was not downloaded again when B required it.
    EXPECT_EQ(mr.downloads("A-v1.0"), 1);
    EXPECT_EQ(mr.downloads("B-v1.0"), 1);

    // D0 -> D1 -> ... -> D8: the request and six levels below it.
    for (int i = 8; i >= 0; --i)
        plugin(fmt::format("D{}", i), "1.0",
               i < 8 ? std::vector<test::FakeMrDependency>{{.projectId = fmt::format("D{}", i + 1)}}
                     : std::vector<test::FakeMrDependency>{});
    // D0 through D6 install: the request plus six levels. D7's dependency is never followed, so D7
    // is neither downloaded nor written.
    auto chain = installModrinth(*s, "plugins", "D0", false);
    ASSERT_TRUE(chain) << chain.error().message();
    EXPECT_EQ(chain->installed.size(), 7u);
    EXPECT_EQ(chain->installed.back(), "Title D6");
    EXPECT_EQ(mr.downloads("D7-v1.0"), 0);
    EXPECT_FALSE(fs::exists(s->dir() / "plugins/D7-1.0.jar"));
}

// TOP needs five kinds of dependency. HAVE is already there, so it is not downloaded. NONE has no
// version for 1.21.4, so it is skipped and reported by project id. PIN is pinned to 1.0 although
// 2.0 exists. OPT is optional and the fake does not have it. The last names a version that does
// not exist. The install still succeeds, and exactly one failure line is logged.
TEST_F(Modrinth, DependenciesPresentMissingPinnedOrFailing) {
    plugin("HAVE");
    plugin("PIN", "1.0");
    plugin("PIN", "2.0");
    mr.addProject("NONE", "None");
    mr.addVersion({.id = "none1", .projectId = "NONE", .versionNumber = "1", .gameVersions = {"1.8.9"}});
    plugin("TOP", "1.0",
           {{.projectId = "HAVE"},
            {.projectId = "NONE"},
            {.projectId = "PIN", .versionId = "PIN-v1.0"},
            {.projectId = "OPT", .type = "optional"},
            {.projectId = "", .versionId = "missing-version"}});
    auto s = server("paper");
    // A disabled jar together with an index entry for project HAVE counts as present.
    test::writeFile(s->dir() / "plugins/have.jar.disabled", "mine");
    ASSERT_TRUE(saveIndex(*s, {{"have.jar", {"HAVE", "old", "Have", "", "plugins"}}}));

    auto done = installModrinth(*s, "plugins", "TOP", false);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(done->installed, (std::vector<std::string>{"Title TOP", "Title PIN"}));
    EXPECT_EQ(done->skipped, std::vector<std::string>{"NONE"});
    EXPECT_EQ(mr.downloads("HAVE-v1.0"), 0);
    EXPECT_EQ(mr.downloads("PIN-v1.0"), 1);  // the pinned version, not the newest
    EXPECT_EQ(mr.downloads("PIN-v2.0"), 0);
    const auto lines = consoleTexts(*s);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("sys|필수 의존 항목 설치 실패: "); }),
              1);
}

// Reinstalling removes every file of the project, disabled ones included, and keeps files the
// index does not know. The index ends with one entry for the new file.
TEST_F(Modrinth, ReinstallReplacesTheOlderJarAlsoWhenDisabled) {
    plugin("A", "1.0");
    auto s = server("paper");
    ASSERT_TRUE(installModrinth(*s, "plugins", "A", false));
    fs::rename(s->dir() / "plugins/A-1.0.jar", s->dir() / "plugins/A-1.0.jar.disabled");
    // A stale disabled copy under the new name must not survive beside the freshly enabled jar.
    test::writeFile(s->dir() / "plugins/A-2.0.jar.disabled", "a stale disabled copy of the new name");
    test::writeFile(s->dir() / "plugins/other.jar", "not ours");

    plugin("A", "2.0");
    auto again = installModrinth(*s, "plugins", "A", false);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(filesIn(s->dir() / "plugins"), (std::vector<std::string>{"A-2.0.jar", "other.jar"}));
    const AddonIndex index = loadIndex(*s);
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index.begin()->first, "A-2.0.jar");
    EXPECT_EQ(index.begin()->second.versionId, "A-v2.0");
}

// No version fits both loader and game version. old-b and old-r target 1.20.1, and old-fab is
// Fabric-only. The refusal carries a NoVersion error and writes no index. force drops only the
// game-version check, so old-fab stays out for its loader. Release 1.0 then beats beta 0.9, which
// gives OLD-1.0.jar.
TEST_F(Modrinth, NoVersionForTheGameVersionThenForce) {
    mr.addProject("OLD", "Old");
    mr.addVersion({.id = "old-b", .projectId = "OLD", .versionNumber = "0.9", .versionType = "beta", .gameVersions = {"1.20.1"}});
    mr.addVersion({.id = "old-r", .projectId = "OLD", .versionNumber = "1.0", .gameVersions = {"1.20.1"}});
    mr.addVersion({.id = "old-fab", .projectId = "OLD", .versionNumber = "1.1", .loaders = {"fabric"}});
    auto s = server("paper");
    auto refused = installModrinth(*s, "plugins", "OLD", false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "마인크래프트 1.21.4에 맞는 파일이 없습니다");
    EXPECT_TRUE(has<NoVersion>(refused.error()));
    EXPECT_FALSE(fs::exists(indexPath(*s)));

    auto forced = installModrinth(*s, "plugins", "OLD", true);
    ASSERT_TRUE(forced) << forced.error().message();
    EXPECT_EQ(filesIn(s->dir() / "plugins"), std::vector<std::string>{"OLD-1.0.jar"});
}

TEST_F(Modrinth, UpdateCheckFindsAndAppliesNewerVersions) {
    plugin("A", "1.0");
    plugin("B", "1.0");
    auto s = server("paper");
    // A is installed through Modrinth, so the index knows its jar.
    ASSERT_TRUE(installModrinth(*s, "plugins", "A", false));
    // B was put there by hand: the index does not know it, Modrinth does by its bytes.
    test::writeFile(s->dir() / "plugins/b-by-hand.jar", mr.fileBody("B-v1.0"));
    // Sent to Modrinth but unknown to it, so it gets no update. notes.txt is not a jar and is not
    // sent.
    test::writeFile(s->dir() / "plugins/unknown.jar", "Modrinth never saw this");
    test::writeFile(s->dir() / "plugins/notes.txt", "not a jar");

    // Nothing newer exists yet, so the list is empty even though the request went out.
    auto none = findUpdates(*s, "plugins");
    ASSERT_TRUE(none) << none.error().message();
    EXPECT_TRUE(none->empty());
    const json asked = mr.lastUpdateRequest();
    EXPECT_EQ(asked["algorithm"], "sha512");
    EXPECT_EQ(asked["loaders"], json({"paper", "spigot", "bukkit"}));
    EXPECT_EQ(asked["game_versions"], json({"1.21.4"}));
    auto hash = fileDigest(s->dir() / "plugins/A-1.0.jar", DigestAlgo::Sha512);
    ASSERT_TRUE(hash);
    // Three hashes: A's jar, the hand-placed B and unknown.jar. notes.txt is left out.
    EXPECT_EQ(asked["hashes"].size(), 3u);
    EXPECT_NE(std::find(asked["hashes"].begin(), asked["hashes"].end(), *hash), asked["hashes"].end());

    plugin("A", "2.0");
    plugin("B", "1.1");
    // 3.0 targets only 1.22, while the request asks for 1.21.4, so A's latest is 2.0.
    mr.addVersion({.id = "A-future", .projectId = "A", .versionNumber = "3.0", .gameVersions = {"1.22"}});
    auto found = findUpdates(*s, "plugins");
    ASSERT_TRUE(found) << found.error().message();
    std::map<std::string, std::string> latest;
    for (const auto& u : *found) latest[u.file] = u.latest + " " + u.versionId + " " + u.projectId;
    EXPECT_EQ(latest, (std::map<std::string, std::string>{{"A-1.0.jar", "2.0 A-v2.0 A"}, {"b-by-hand.jar", "1.1 B-v1.1 B"}}));

    // A file name applies only that file's update. The hand-placed file is replaced under
    // Modrinth's name for the new version.
    auto one = applyUpdates(*s, "plugins", "b-by-hand.jar");
    ASSERT_TRUE(one) << one.error().message();
    EXPECT_EQ(one->installed, std::vector<std::string>{"Title B"});
    EXPECT_EQ(filesIn(s->dir() / "plugins"),
              (std::vector<std::string>{"A-1.0.jar", "B-1.1.jar", "notes.txt", "unknown.jar"}));
    // An empty name applies every pending update, so only A remains to install.
    auto all = applyUpdates(*s, "plugins", "");
    ASSERT_TRUE(all) << all.error().message();
    EXPECT_EQ(all->installed, std::vector<std::string>{"Title A"});
    EXPECT_EQ(filesIn(s->dir() / "plugins"),
              (std::vector<std::string>{"A-2.0.jar", "B-1.1.jar", "notes.txt", "unknown.jar"}));
    EXPECT_EQ(loadIndex(*s)["A-2.0.jar"].versionId, "A-v2.0");
    auto after = findUpdates(*s, "plugins");
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->empty());
    // A file that has no pending update cannot be updated, so the call fails.
    EXPECT_FALSE(applyUpdates(*s, "plugins", "A-2.0.jar"));
}

}  // namespace
}  // namespace bv
