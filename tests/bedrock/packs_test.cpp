// Bedrock packs without the program around them: manifests, the world list
// rewrite, and imports, toggles, deletions and orders on a server folder.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bedrock/packs.h"
#include "tests/fakes/archive_builder.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_server_host.h"

namespace bv {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

TEST(BedrockManifest, LooseJsonDropsCommentsAndTrailingCommas) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"\xEF\xBB\xBF{\"a\": 1}", "{\"a\": 1}"},
        {"{\"a\": 1, // note\n}", "{\"a\": 1 \n}"},
        {"{\"a\": [1, 2,\r\n\t ], /* x */ \"b\": 2,}", "{\"a\": [1, 2\r\n\t ],  \"b\": 2}"},
        {"{\"u\": \"http://x/*y*/\", \"q\": \"a\\\",}\"}", "{\"u\": \"http://x/*y*/\", \"q\": \"a\\\",}\"}"},
        {"{\"a\": 1} /* never closed", "{\"a\": 1} "},
        {"{\"a\": 1 /*/ still comment */}", "{\"a\": 1 }"},
    };
    for (const auto& c : cases) EXPECT_EQ(looseJSON(c.in), c.out) << c.in;
}

// Lists give their first three numbers, padded with zeros. Texts are read part by part on dots,
// and a part with no digits counts as 0, so " 2 . x" gives 2.0.0. An empty list, a list holding a
// non-number, a bare number and null all fall back to 1.0.0.
TEST(BedrockManifest, VersionsFromListsAndTexts) {
    const struct {
        const char* raw;
        std::array<int, 3> want;
    } cases[] = {
        {"[1, 2]", {1, 2, 0}},       {"[1, 2, 3, 4]", {1, 2, 3}}, {"\"1.2.3-beta\"", {1, 2, 3}},
        {"\" 2 . x\"", {2, 0, 0}},   {"\"7\"", {7, 0, 0}},        {"\"1.2.3.4\"", {1, 2, 0}},
        {"[]", {1, 0, 0}},           {"[\"1\", 2]", {1, 0, 0}},   {"5", {1, 0, 0}},
        {"null", {1, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseBEVersion(json::parse(c.raw)), c.want) << c.raw;
}

// The return value is the lowercased module type that is not recognised ("World_Template" gives
// "world_template"), or empty. `pack.type` comes from the recognised modules: data with Script
// gives behavior, and client_data with resources and data gives resource. A skin pack alone gives
// no type. "123-567" counts as missing while "22222222-0000" is accepted, and a uuid made of path
// characters or only dashes is refused.
TEST(BedrockManifest, FieldsTypeAndErrors) {
    const struct {
        std::string manifest;
        std::string type, unknown, error;
    } cases[] = {
        {R"({"header":{"uuid":" ABCDEF01-2345-6789-abcd-ef0123456789 ","name":"§aGreen§r pack",
             "description":"line one\nline two §","version":"1.2.3-beta"},
             "modules":[{"type":"data"},{"type":"Script"}],})",
         "behavior", "", ""},
        {R"({"header":{"uuid":"11111111-0000-0000-0000-000000000000"},
             "modules":[{"type":"client_data"},{"type":"resources"},{"type":"data"}]})",
         "resource", "", ""},
        {R"({"header":{"uuid":"22222222-0000"},"modules":[{"type":"skin_pack"}]})", "", "skin_pack", ""},
        {R"({"header":{"uuid":"33333333-0000"},"modules":[{"type":"World_Template"},{"type":"data"}]})", "behavior",
         "world_template", ""},
        {"{\"header\": ", "", "", "manifest.json을 읽을 수 없습니다"},
        {"[1, 2]", "", "", "manifest.json을 읽을 수 없습니다"},
        {R"({"header":{"name":"no id"},"modules":[{"type":"data"}]})", "", "", "manifest.json에 uuid가 없습니다"},
        {R"({"header":{"uuid":"123-567"}})", "", "", "manifest.json에 uuid가 없습니다"},
        {R"({"header":{"uuid":"../../../etc/x"}})", "", "", "manifest.json의 uuid가 올바르지 않습니다"},
        {R"({"header":{"uuid":"--------1234567"}})", "", "", "manifest.json의 uuid가 올바르지 않습니다"},
    };
    for (const auto& c : cases) {
        BedrockPack pack;
        auto unknown = parseBEManifest(c.manifest, pack);
        // In the refused cases, only the message is checked; nothing is read from the pack.
        if (!c.error.empty()) {
            ASSERT_FALSE(unknown) << c.manifest;
            EXPECT_EQ(unknown.error().message(), c.error);
            continue;
        }
        ASSERT_TRUE(unknown) << unknown.error().message();
        EXPECT_EQ(*unknown, c.unknown) << c.manifest;
        EXPECT_EQ(pack.type, c.type) << c.manifest;
        // A successful parse leaves the pack switched on.
        EXPECT_TRUE(pack.enabled);
    }
    // The first case is parsed again to check its fields. The uuid is trimmed and lowercased, "§a"
    // and "§r" leave the name, and the newline in the description becomes a space while the
    // trailing lone "§" stays.
    BedrockPack pack;
    ASSERT_TRUE(parseBEManifest(cases[0].manifest, pack));
    EXPECT_EQ(pack.uuid, "abcdef01-2345-6789-abcd-ef0123456789");
    EXPECT_EQ(pack.name, "Green pack");
    EXPECT_EQ(pack.description, "line one line two §");
    EXPECT_EQ(pack.version, (std::array<int, 3>{1, 2, 3}));
    // The folder name is the name with spaces turned into '-', then '-', then the first eight
    // characters of the uuid.
    EXPECT_EQ(bePackFolderName(pack), "Green-pack-abcdef01");
    pack.name = "  한글 이름!! ";
    // Nothing usable is left of the Hangul name, so "pack" takes its place.
    EXPECT_EQ(bePackFolderName(pack), "pack-abcdef01");
    pack.name = "a-!b" + std::string(40, 'x');
    // '!' becomes '-', and the name part is cut to 32 characters: the 4 of "a--b" plus 28 'x',
    // followed by "-abcdef01".
    EXPECT_EQ(bePackFolderName(pack), "a--b" + std::string(28, 'x') + "-abcdef01");
}

// This fills only the fields that rewriteWorldList reads.
BedrockPack listed(std::string uuid, std::array<int, 3> version, std::string type, bool enabled) {
    BedrockPack p;
    p.uuid = std::move(uuid);
    p.version = version;
    p.type = std::move(type);
    p.enabled = enabled;
    return p;
}

// Enabled packs of the asked type come first, in the packs' order; off1 is left out. Old entries
// whose pack_id is managed are dropped, matched regardless of case ("OFF1"), even when no pack has
// that id ("gone"). Every other entry keeps its order and content, including a bare string and a
// bad version.
TEST(BedrockWorldList, ManagedPacksFirstThenForeignEntriesInTheirOrder) {
    const std::vector<BedrockPack> packs = {
        listed("bbbb", {2, 0, 0}, "behavior", true),
        listed("rrrr", {1, 0, 0}, "resource", true),
        listed("off1", {1, 0, 0}, "behavior", false),
        listed("aaaa", {1, 1, 0}, "behavior", true),
    };
    const json old = json::parse(R"([{"pack_id":"HAND-1","version":[9,9,9]},{"pack_id":"OFF1","version":[1,0,0]},
                                     {"pack_id":"gone","version":[1,0,0]},"odd",{"pack_id":"hand-2","version":"x"}])");
    const std::set<std::string> managed = {"bbbb", "rrrr", "off1", "aaaa", "gone"};
    EXPECT_EQ(rewriteWorldList(old, packs, "behavior", managed),
              json::parse(R"([{"pack_id":"bbbb","version":[2,0,0]},{"pack_id":"aaaa","version":[1,1,0]},
                              {"pack_id":"HAND-1","version":[9,9,9]},"odd",{"pack_id":"hand-2","version":"x"}])"));
    // An old value that is not an array keeps nothing, so the list holds only the managed resource
    // pack.
    EXPECT_EQ(rewriteWorldList(json::object(), packs, "resource", managed),
              json::parse(R"([{"pack_id":"rrrr","version":[1,0,0]}])"));
}

// The doubled braces are fmt escapes. "pack.description" is a translation key, and the import
// expects it to become an empty description.
std::string manifest(const std::string& uuid, const std::string& name, const std::string& module) {
    return fmt::format(R"({{"format_version":2,"header":{{"name":"{}","description":"pack.description","uuid":"{}",
                          "version":[1,0,0]}},"modules":[{{"type":"{}","uuid":"x","version":[1,0,0]}}]}})",
                       name, uuid, module);
}

constexpr const char* kBP = "aaaaaaaa-1111-2222-3333-444444444444";
constexpr const char* kRP = "bbbbbbbb-1111-2222-3333-444444444444";

class BedrockPacksImport : public ::testing::Test {
protected:
    // The server folder needs a world folder and a server.properties naming its level before the
    // server is made over it.
    BedrockPacksImport() : host(dir / "data") {
        fs::create_directories(dir / "srv" / "worlds" / "Bedrock level");
        test::writeFile(dir / "srv" / "server.properties", "level-name=Bedrock level\n");
        server = test::makeServer(host, "b1", "bedrock", dir / "srv");
    }
    // A ZIP written at `name` in the temporary folder; its bytes, for nesting.
    fs::path zip(const std::string& name, const std::vector<test::ArchiveItem>& items) {
        const fs::path path = dir / name;
        test::writeZip(path, items);
        return path;
    }
    std::string zipBytes(const std::vector<test::ArchiveItem>& items) {
        // The counter gives each nested archive its own file, so building one does not overwrite
        // another that is still being read.
        return test::readFile(zip("nested-" + std::to_string(counter++) + ".zip", items));
    }
    json worldList(const char* file) { return json::parse(test::readFile(dir / "srv" / "worlds" / "Bedrock level" / file)); }
    std::vector<std::string> uuids() {
        std::vector<std::string> out;
        // Joining each uuid with an " off" mark lets a single comparison check both the order and
        // the flags, across both pack types.
        for (const auto& p : listBedrockPacks(*server)) out.push_back(p.uuid + (p.enabled ? "" : " off"));
        return out;
    }
    // An .mcaddon holding a behaviour pack and a resource pack as .mcpack files.
    fs::path addon(const std::string& bpName = "Mobs") {
        // The resource pack's manifest sits under "RP/". The test expects its files to land
        // without that prefix, so the folder holding manifest.json becomes the pack's root.
        return zip("both.mcaddon",
                   {test::fileItem("Mobs BP.mcpack", zipBytes({test::fileItem("manifest.json", manifest(kBP, bpName, "data")),
                                                               test::fileItem("entities/cow.json", "{}")})),
                    test::fileItem("Mobs RP.mcpack",
                                   zipBytes({test::fileItem("RP/manifest.json", manifest(kRP, "Mobs RP", "resources")),
                                             test::fileItem("RP/textures/cow.png", "png")}))});
    }

    test::TempDir dir;
    test::TestServerHost host;
    std::shared_ptr<Server> server;
    int counter = 0;
};

TEST_F(BedrockPacksImport, AddonWithTwoPacksFillsBothFoldersAndWorldLists) {
    test::writeFile(dir / "srv" / "worlds" / "Bedrock level" / "world_behavior_packs.json",
                    R"([{"pack_id":"cccccccc-hand","version":[3,0,0]}])");
    // The name that is shown and used in messages is passed apart from the path the bytes are read
    // from.
    auto packs = importBedrockPack(*server, addon(), "C:\\down\\both.mcaddon");
    ASSERT_TRUE(packs) << packs.error().message();
    ASSERT_EQ(packs->size(), 2u);
    EXPECT_EQ(test::readFile(dir / "srv" / "behavior_packs" / "Mobs-aaaaaaaa" / "entities" / "cow.json"), "{}");
    EXPECT_EQ(test::readFile(dir / "srv" / "resource_packs" / "Mobs-RP-bbbbbbbb" / "textures" / "cow.png"), "png");
    // The description "pack.description" is a translation key, so it is expected to come out
    // empty.
    EXPECT_EQ((*packs)[0].description, "");
    EXPECT_EQ(worldList("world_behavior_packs.json"),
              json::parse(fmt::format(R"([{{"pack_id":"{}","version":[1,0,0]}},{{"pack_id":"cccccccc-hand","version":[3,0,0]}}])", kBP)));
    EXPECT_EQ(worldList("world_resource_packs.json"), json::parse(fmt::format(R"([{{"pack_id":"{}","version":[1,0,0]}}])", kRP)));
    // Any cache folder under data must be empty after the import, so extraction leaves nothing
    // there.
    EXPECT_FALSE(fs::exists(dir / "data" / "cache") && !fs::is_empty(dir / "data" / "cache"));

    // The same pack again, switched off meanwhile and behind another: its
    // place and its flag stay, its files are replaced.
    ASSERT_TRUE(importBedrockPack(*server, zip("other.mcpack", {test::fileItem("manifest.json", manifest("dddddddd-1", "Other", "script"))}),
                                  "other.mcpack"));
    ASSERT_TRUE(toggleBedrockPack(*server, kBP, false));
    EXPECT_EQ(uuids(), (std::vector<std::string>{"dddddddd-1", std::string(kBP) + " off", kRP}));
    // The same uuids arrive under a new behaviour pack name. The order and the off flag must
    // survive, the old folder must go, and the files must move to a folder under the new name.
    auto again = importBedrockPack(*server, addon("Mobs 2"), "both.mcaddon");
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(uuids(), (std::vector<std::string>{"dddddddd-1", std::string(kBP) + " off", kRP}));
    EXPECT_FALSE(fs::exists(dir / "srv" / "behavior_packs" / "Mobs-aaaaaaaa"));
    EXPECT_TRUE(fs::exists(dir / "srv" / "behavior_packs" / "Mobs-2-aaaaaaaa" / "entities" / "cow.json"));
    // kBP is still switched off, so it stays out of the behaviour list even after the re-import.
    EXPECT_EQ(worldList("world_behavior_packs.json"),
              json::parse(R"([{"pack_id":"dddddddd-1","version":[1,0,0]},{"pack_id":"cccccccc-hand","version":[3,0,0]}])"));
}

TEST_F(BedrockPacksImport, LenientManifestAndTranslationKeyName) {
    // The manifest has a BOM, a line comment and trailing commas. Its name is the translation key
    // "pack.name", so the import takes the name of the folder holding the manifest ("Shiny
    // Blocks").
    const std::string text = "\xEF\xBB\xBF{ // made by hand\n \"header\": {\"name\": \"pack.name\", \"uuid\": \"EEEEEEEE-1\","
                             " \"version\": \"1.2.3-beta\",},\n \"modules\": [{\"type\": \"resources\"},],}";
    auto packs = importBedrockPack(*server, zip("x.zip", {test::fileItem("Shiny Blocks/manifest.json", text)}), "x.zip");
    ASSERT_TRUE(packs) << packs.error().message();
    ASSERT_EQ(packs->size(), 1u);
    EXPECT_EQ((*packs)[0].name, "Shiny Blocks");
    EXPECT_EQ((*packs)[0].uuid, "eeeeeeee-1");
    EXPECT_EQ((*packs)[0].version, (std::array<int, 3>{1, 2, 3}));
    EXPECT_TRUE(fs::exists(dir / "srv" / "resource_packs" / "Shiny-Blocks-eeeeeeee" / "manifest.json"));
}

// Every case must fail whole, leaving no index entry, no pack folder and no escaped file. A bad
// second manifest refuses the whole archive even though the first is good, and readme.txt and
// __MACOSX/manifest.json do not count as packs. For the symlink case, only the refusal is checked,
// not its message.
TEST_F(BedrockPacksImport, RefusedArchivesLeaveNothingBehind) {
    const auto bp = test::fileItem("manifest.json", manifest(kBP, "A", "data"));
    const struct {
        fs::path archive;
        std::string name, error;
    } cases[] = {
        {zip("inner.mcaddon", {test::fileItem("a.mcpack", zipBytes({bp})),
                               test::fileItem("more.mcaddon", zipBytes({bp}))}),
         "inner.mcaddon", "inner.mcaddon: .mcaddon 안에 또 .mcaddon(more.mcaddon)이 들어 있습니다. 안의 파일을 꺼내 따로 넣어 주세요"},
        {zip("twice.mcaddon", {test::fileItem("a/manifest.json", manifest(kBP, "A", "data")),
                               test::fileItem("b/manifest.json", manifest(kBP, "B", "resources"))}),
         "twice.mcaddon", fmt::format("twice.mcaddon: A와 B의 uuid가 같습니다 ({}). 팩을 만든 사람에게 고친 파일을 받아 주세요", kBP)},
        {zip("bad.zip", {bp, test::fileItem("RP/manifest.json", "{\"header\": {")}), "bad.zip",
         "RP/manifest.json: manifest.json을 읽을 수 없습니다"},
        {zip("skin.mcpack", {test::fileItem("manifest.json", manifest(kRP, "S", "skin_pack"))}), "skin.mcpack",
         "skin.mcpack: 스킨 팩은 서버에 넣을 수 없습니다"},
        {zip("w.mcpack", {test::fileItem("manifest.json", manifest(kRP, "W", "world_template"))}), "w.mcpack",
         "w.mcpack: 월드 템플릿입니다. 월드 탭에서 월드로 가져와 주세요"},
        {zip("empty.zip", {test::fileItem("readme.txt", "hi"), test::fileItem("__MACOSX/manifest.json", "{}")}),
         "empty.zip", "empty.zip: 안에서 행동 팩이나 리소스 팩(manifest.json)을 찾지 못했습니다"},
        {[&] {
             // The name says .mcpack, but the bytes are not a ZIP.
             test::writeFile(dir / "text.mcpack", "not a zip");
             return dir / "text.mcpack";
         }(),
         "text.mcpack", "text.mcpack: 올바른 애드온 파일이 아닙니다"},
        {zip("escape.mcpack", {bp, test::fileItem("../../outside.txt", "x")}), "escape.mcpack",
         "압축을 풀지 못했습니다: 잘못된 압축 경로: ../../outside.txt"},
        {zip("link.mcpack", {bp, test::symlinkItem("passwd", "/etc/passwd")}), "link.mcpack", ""},
    };
    for (const auto& c : cases) {
        auto packs = importBedrockPack(*server, c.archive, c.name);
        ASSERT_FALSE(packs) << c.name;
        if (!c.error.empty()) {
            EXPECT_EQ(packs.error().message(), c.error);
        }
        EXPECT_EQ(uuids(), std::vector<std::string>{}) << c.name;
        std::error_code ec;
        // A missing folder sets `ec`, and that counts as empty too.
        EXPECT_TRUE(fs::is_empty(dir / "srv" / "behavior_packs", ec) || ec) << c.name;
        EXPECT_FALSE(fs::exists(dir / "outside.txt"));
    }
}

TEST_F(BedrockPacksImport, ToggleOrderDeleteAndTheirRefusals) {
    ASSERT_TRUE(importBedrockPack(*server, zip("a.mcpack", {test::fileItem("manifest.json", manifest("a0000000-1", "A", "data"))}), "a.mcpack"));
    ASSERT_TRUE(importBedrockPack(*server, zip("b.mcpack", {test::fileItem("manifest.json", manifest("b0000000-1", "B", "data"))}), "b.mcpack"));
    ASSERT_TRUE(importBedrockPack(*server, zip("r.mcpack", {test::fileItem("manifest.json", manifest(kRP, "R", "resources"))}), "r.mcpack"));
    // B was imported after A, so it is listed first; the resource pack is listed after the
    // behaviour packs.
    EXPECT_EQ(uuids(), (std::vector<std::string>{"b0000000-1", "a0000000-1", kRP}));

    EXPECT_EQ(toggleBedrockPack(*server, "nope", false).error().message(), "애드온을 찾을 수 없습니다");
    EXPECT_EQ(deleteBedrockPack(*server, "nope").error().message(), "애드온을 찾을 수 없습니다");
    EXPECT_EQ(orderBedrockPacks(*server, "skin", {}).error().message(), "알 수 없는 팩 종류입니다");
    const std::string changed = "애드온 목록이 바뀌었습니다. 화면을 새로 고친 뒤 다시 해 주세요";
    // A list is refused with the "list changed" message when it misses a pack, repeats one,
    // includes a resource pack or names an unknown uuid.
    for (const auto& list : std::vector<std::vector<std::string>>{
             {"a0000000-1"}, {"a0000000-1", "a0000000-1"}, {"a0000000-1", "b0000000-1", kRP}, {"a0000000-1", "zzz"}})
        EXPECT_EQ(orderBedrockPacks(*server, "behavior", list).error().message(), changed);

    // The uppercase "A0000000-1" is accepted, so uuids in an order match regardless of case.
    ASSERT_TRUE(orderBedrockPacks(*server, "behavior", {"A0000000-1", "b0000000-1"}));
    ASSERT_TRUE(toggleBedrockPack(*server, "b0000000-1", false));
    EXPECT_EQ(uuids(), (std::vector<std::string>{"a0000000-1", "b0000000-1 off", kRP}));
    // B is off, so only A is written to the world list.
    EXPECT_EQ(worldList("world_behavior_packs.json"), json::parse(R"([{"pack_id":"a0000000-1","version":[1,0,0]}])"));

    // Deleting the only resource pack leaves an empty array, not a missing file.
    ASSERT_TRUE(deleteBedrockPack(*server, kRP));
    EXPECT_EQ(worldList("world_resource_packs.json"), json::array());
    EXPECT_FALSE(fs::exists(dir / "srv" / "resource_packs" / "R-bbbbbbbb"));
    // A pack folder removed by hand drops out of the index at the next write.
    fs::remove_all(dir / "srv" / "behavior_packs" / "A-a0000000");
    ASSERT_TRUE(toggleBedrockPack(*server, "b0000000-1", true));
    // The index at the server root keeps only B: the deletion removed R, and A's missing folder
    // dropped it at this write.
    EXPECT_EQ(json::parse(test::readFile(dir / "srv" / ".rovo-bepacks.json")).size(), 1u);
    EXPECT_EQ(worldList("world_behavior_packs.json"), json::parse(R"([{"pack_id":"b0000000-1","version":[1,0,0]}])"));
}

}  // namespace
}  // namespace bv
