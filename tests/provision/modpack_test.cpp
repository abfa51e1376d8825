// Reading .mrpack archives written by Python's zipfile, and the rules that
// decide a pack's server type, where its files may come from and which
// override files a server never takes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "provision/modpack.h"
#include "provision/modpack_create.h"
#include "tests/fakes/fake_modpack.h"
#include "tests/fakes/install_fixture.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// How dependencies decide the server type. Fabric is checked before Forge. A Forge loader version
// is prefixed with the game version ("1.20.1-47.2.0"), while NeoForge keeps its own. NeoForge on
// 1.20.1 and any Quilt version are refused. An empty version counts as absent, so empty Quilt
// gives "no loader" and an empty "minecraft" gives "no version".
TEST(MrpackServerType, LoaderAndVersionFromTheDependencies) {
    struct Case {
        json deps;
        std::string type, mc, loader, error;
    } cases[] = {
        {{{"minecraft", "1.21.4"}, {"fabric-loader", "0.16.9"}}, "fabric", "1.21.4", "0.16.9", ""},
        // Fabric is checked first: a pack naming two loaders runs on Fabric.
        {{{"minecraft", "1.21.1"}, {"fabric-loader", "0.16.5"}, {"forge", "52.0.1"}}, "fabric", "1.21.1", "0.16.5", ""},
        {{{"minecraft", "1.20.1"}, {"forge", "47.2.0"}}, "forge", "1.20.1", "1.20.1-47.2.0", ""},
        {{{"minecraft", "1.20.2"}, {"neoforge", "20.2.86"}}, "neoforge", "1.20.2", "20.2.86", ""},
        {{{"minecraft", "1.21.1"}, {"neoforge", "21.1.77"}}, "neoforge", "1.21.1", "21.1.77", ""},
        {{{"minecraft", "1.20.1"}, {"neoforge", "47.1.84"}}, "", "", "",
         "NeoForge 1.20.1 모드팩은 지원하지 않습니다. 같은 모드팩의 Forge판이 있으면 그쪽을 골라 주세요"},
        {{{"minecraft", "1.21.4"}, {"quilt-loader", "0.27.1"}}, "", "", "",
         "Quilt 모드팩은 아직 지원하지 않습니다. Fabric, Forge, NeoForge 모드팩을 골라 주세요"},
        {{{"minecraft", "1.21.4"}, {"quilt-loader", ""}}, "", "", "", "모드팩에 모드로더 정보가 없습니다"},
        {{{"minecraft", "1.21.4"}}, "", "", "", "모드팩에 모드로더 정보가 없습니다"},
        {{{"minecraft", ""}, {"fabric-loader", "0.16.9"}}, "", "", "", "모드팩에 마인크래프트 버전 정보가 없습니다"},
        {{{"fabric-loader", "0.16.9"}}, "", "", "", "모드팩에 마인크래프트 버전 정보가 없습니다"},
    };
    for (const auto& c : cases) {
        MrpackIndex index;
        index.dependencies = c.deps.get<std::map<std::string, std::string>>();
        auto got = mrpackServerType(index);
        if (!c.error.empty()) {
            ASSERT_FALSE(got) << c.deps.dump();
            EXPECT_EQ(got.error().message(), c.error);
            continue;
        }
        ASSERT_TRUE(got) << c.deps.dump() << ": " << got.error().message();
        EXPECT_EQ(got->type, c.type);
        EXPECT_EQ(got->mcVersion, c.mc);
        EXPECT_EQ(got->loaderVersion, c.loader);
    }
}

TEST(MrpackDownloadURL, FirstHttpsURLOnAnAllowedHost) {
    // Unsetting the variable leaves the built-in host list in force. The guard keeps that change
    // scoped to this test.
    test::EnvGuard defaults("BV_MODPACK_HOSTS", "cdn.modrinth.com,github.com,raw.githubusercontent.com,gitlab.com");
    ::unsetenv("BV_MODPACK_HOSTS");  // the four hosts of the format
    struct Case {
        std::vector<std::string> downloads;
        std::string want;  // empty: refused
    } cases[] = {
        {{"https://cdn.modrinth.com/data/AAA/versions/1/a.jar"}, "https://cdn.modrinth.com/data/AAA/versions/1/a.jar"},
        {{"https://CDN.Modrinth.com:443/a.jar"}, "https://CDN.Modrinth.com:443/a.jar"},
        {{"HTTPS://github.com/o/r/releases/download/v1/a.jar"}, "HTTPS://github.com/o/r/releases/download/v1/a.jar"},
        {{"https://raw.githubusercontent.com/o/r/main/a.jar"}, "https://raw.githubusercontent.com/o/r/main/a.jar"},
        {{"https://gitlab.com/o/r/-/raw/main/a.jar"}, "https://gitlab.com/o/r/-/raw/main/a.jar"},
        {{"http://cdn.modrinth.com/a.jar"}, ""},
        {{"https://evil.example/a.jar"}, ""},
        {{"https://cdn.modrinth.com.evil.example/a.jar"}, ""},
        {{"https://cdn.modrinth.com@evil.example/a.jar"}, ""},
        {{"ftp://cdn.modrinth.com/a.jar"}, ""},
        {{"not a url"}, ""},
        {{}, ""},
        // A refused URL is passed over for the next one.
        {{"http://cdn.modrinth.com/a.jar", "https://evil.example/a.jar", "https://gitlab.com/a.jar"},
         "https://gitlab.com/a.jar"},
    };
    for (const auto& c : cases) {
        MrpackFile file{.path = "mods/a.jar", .downloads = c.downloads};
        auto got = mrpackDownloadURL(file);
        if (c.want.empty()) {
            ASSERT_FALSE(got) << json(c.downloads).dump();
            EXPECT_EQ(got.error().message(), "mods/a.jar: 허용된 주소에서 받을 수 없는 파일입니다");
        } else {
            ASSERT_TRUE(got) << json(c.downloads).dump();
            EXPECT_EQ(*got, c.want);
        }
    }
}

// The setting is split on commas, trimmed and compared without case, and empty entries are
// ignored. It replaces the built-in hosts, so cdn.modrinth.com is refused here. Any port is
// allowed, but http is still refused.
TEST(MrpackDownloadURL, AllowedHostsComeFromTheSetting) {
    test::EnvGuard hosts("BV_MODPACK_HOSTS", " 127.0.0.1 , Mirror.Example ,");
    EXPECT_TRUE(mrpackDownloadURL({.path = "a", .downloads = {"https://127.0.0.1:8443/a.jar"}}));
    EXPECT_TRUE(mrpackDownloadURL({.path = "a", .downloads = {"https://mirror.example/a.jar"}}));
    EXPECT_FALSE(mrpackDownloadURL({.path = "a", .downloads = {"https://cdn.modrinth.com/a.jar"}}));
    // The scheme rule is not a setting.
    EXPECT_FALSE(mrpackDownloadURL({.path = "a", .downloads = {"http://127.0.0.1:8080/a.jar"}}));
}

// Matching ignores case and looks only at the top-level path. `config/options.txt` and
// `mods/resourcepacks.jar` are kept. A bare `resourcepacks` with no slash is not skipped, while
// anything inside the folder is.
TEST(SkipOverride, PlayerFilesAndServerSettingsStayOut) {
    const std::pair<const char*, bool> cases[] = {
        {"server.properties", true},     {"Server.Properties", true},   {"eula.txt", true},
        {"options.txt", true},           {"optionsof.txt", true},       {"optionsshaders.txt", true},
        {"servers.dat", true},           {"resourcepacks/x.zip", true}, {"ShaderPacks/BSL.zip", true},
        {"screenshots/a.png", true},     {"config/options.txt", false}, {"config/sodium.json", false},
        {"mods/resourcepacks.jar", false}, {"resourcepacks", false},    {"kubejs/server_scripts/a.js", false},
    };
    for (const auto& [path, skip] : cases) EXPECT_EQ(skipOverride(path), skip) << path;
}

// Only names ending in .mrpack (any case) count. Among those marked primary, the last one wins;
// otherwise the first pack in the list does. A primary non-pack is ignored. With no pack, `found`
// is false and `url` is empty; when found, `size` and the sha1 are copied from the entry.
TEST(MrpackFileOf, PrimaryMrpackElseTheFirst) {
    const auto file = [](std::string name, bool primary, std::string url) {
        return mrFile{.url = std::move(url), .filename = std::move(name), .primary = primary, .size = 10,
                      .hashes = {{"sha1", "s-" + name}}};
    };
    struct Case {
        std::vector<mrFile> files;
        std::string url;  // empty: none found
    } cases[] = {
        {{file("pack.mrpack", false, "u1")}, "u1"},
        {{file("a.mrpack", false, "u1"), file("b.MRPACK", true, "u2")}, "u2"},
        // Several marked primary: the last of them.
        {{file("a.mrpack", true, "u1"), file("b.mrpack", true, "u2"), file("c.mrpack", false, "u3")}, "u2"},
        // A primary file that is no pack does not count.
        {{file("server.jar", true, "u0"), file("a.mrpack", false, "u1"), file("b.mrpack", false, "u2")}, "u1"},
        {{file("pack.zip", true, "u0")}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        mrVersion version;
        version.files = c.files;
        const MrpackFileRef got = mrpackFileOf(version);
        EXPECT_EQ(got.found, !c.url.empty()) << c.url;
        EXPECT_EQ(got.url, c.url);
        if (got.found) {
            EXPECT_EQ(got.size, 10);
            EXPECT_EQ(got.sha1.substr(0, 2), "s-");
        }
    }
}

// Every archive gets a fresh numbered name. The cases array builds all its archives before the
// loop reads any, so reusing one name would overwrite earlier cases.
class ReadMrpack : public ::testing::Test {
protected:
    fs::path zip(const std::vector<test::ZipText>& entries) {
        const fs::path path = tmp / ("pack" + std::to_string(++made) + ".mrpack");
        test::writeZipWithPython(path, entries);
        return path;
    }
    test::TempDir tmp;
    int made = 0;
};

// A `fileSize` above 32 bits (5000000000) survives as 64-bit. A file without `env` gets an empty
// `envServer`. A bare "overrides/" directory entry does not disturb reading.
TEST_F(ReadMrpack, IndexFieldsAsListed) {
    const json index = {
        {"formatVersion", 1},
        {"game", "minecraft"},
        {"versionId", "3.1.0"},
        {"name", "모험 팩"},
        {"files",
         {{{"path", "mods/a.jar"},
           {"hashes", {{"sha1", "aa"}, {"sha512", "bb"}}},
           {"env", {{"client", "required"}, {"server", "unsupported"}}},
           {"downloads", {"https://cdn.modrinth.com/a.jar"}},
           {"fileSize", 5000000000LL}},
          {{"path", "config/b.toml"}, {"hashes", {{"sha1", "cc"}}}, {"downloads", json::array()}, {"fileSize", 3}}}},
        {"dependencies", {{"minecraft", "1.21.1"}, {"neoforge", "21.1.77"}}}};
    auto got = readMrpack(zip({{"modrinth.index.json", index.dump()}, {"overrides/", ""}}));
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->formatVersion, 1);
    EXPECT_EQ(got->name, "모험 팩");
    EXPECT_EQ(got->versionId, "3.1.0");
    ASSERT_EQ(got->files.size(), 2u);
    EXPECT_EQ(got->files[0].envServer, "unsupported");
    EXPECT_EQ(got->files[0].hashes.at("sha1"), "aa");
    EXPECT_EQ(got->files[0].fileSize, 5000000000LL);
    EXPECT_EQ(got->files[0].downloads, std::vector<std::string>{"https://cdn.modrinth.com/a.jar"});
    EXPECT_EQ(got->files[1].envServer, "");
    EXPECT_EQ(got->dependencies.at("neoforge"), "21.1.77");
}

// A file that is not a zip, or is missing, cannot be opened. An index that is not at the root
// under its exact lower-case name means "not a pack". Truncated JSON, a non-object root, `files`
// as an object or a numeric version are "unreadable". A `game` other than minecraft is refused.
TEST_F(ReadMrpack, RefusalsSayWhatIsWrong) {
    const std::string notMrpack = "Modrinth 모드팩(.mrpack) 파일이 아닙니다. CurseForge 모드팩(.zip)은 지원하지 않습니다";
    const std::string unreadable = "모드팩 정보(modrinth.index.json)를 읽을 수 없습니다";
    test::writeFile(tmp / "text.mrpack", "this is no zip archive");
    struct Case {
        fs::path pack;
        std::string error;
    } cases[] = {
        {tmp / "text.mrpack", "모드팩 파일을 열 수 없습니다"},
        {tmp / "missing.mrpack", "모드팩 파일을 열 수 없습니다"},
        // A CurseForge pack: manifest.json, no Modrinth index.
        {zip({{"manifest.json", R"({"manifestType":"minecraftModpack"})"}, {"overrides/config/a.txt", "x"}}), notMrpack},
        // The index must sit at the root under exactly its name.
        {zip({{"pack/modrinth.index.json", "{}"}}), notMrpack},
        {zip({{"Modrinth.Index.json", "{}"}}), notMrpack},
        {zip({{"modrinth.index.json", "{\"files\": ["}}), unreadable},
        {zip({{"modrinth.index.json", "[1, 2]"}}), unreadable},
        {zip({{"modrinth.index.json", R"({"files": {"path": "a"}})"}}), unreadable},
        {zip({{"modrinth.index.json", R"({"dependencies": {"minecraft": 1.21}})"}}), unreadable},
        {zip({{"modrinth.index.json", R"({"game": "terraria", "dependencies": {"minecraft": "1.21"}})"}}),
         "마인크래프트 모드팩이 아닙니다"},
    };
    for (const auto& c : cases) {
        auto got = readMrpack(c.pack);
        ASSERT_FALSE(got) << c.pack;
        EXPECT_EQ(got.error().message(), c.error) << c.pack;
    }
    // No game named is a Minecraft pack.
    EXPECT_TRUE(readMrpack(zip({{"modrinth.index.json", R"({"dependencies": {"minecraft": "1.21"}})"}})));
}

}  // namespace
}  // namespace bv
