// The pure parts of datapacks and the server resource pack: pack.mcmeta
// descriptions, share links made direct, where a zip keeps its pack, and
// unpacking below that folder.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "content/datapacks.h"
#include "content/jar_metadata.h"
#include "content/resource_pack.h"
#include "core/paths.h"
#include "tests/fakes/archive_builder.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(PackMeta, DescriptionsBecomePlainText) {
    struct Case {
        const char* mcmeta;
        const char* description;
        bool ok;
    };
    const Case cases[] = {
        {R"({"pack":{"pack_format":48,"description":"§aGreen §lbold§r text"}})", "Green bold text", true},
        {R"({"pack":{"description":[{"text":"§6Gold "},"plain ",{"translate":"pack.k","extra":[{"text":"§b more"}]}]}})",
         "Gold plain pack.k more", true},
        {R"({"pack":{"description":{"text":7,"translate":"used instead"}}})", "used instead", true},
        {R"({"pack":{"description":{"color":"red"}}})", "", true},
        {R"({"pack":{"description":12}})", "", true},
        {R"({"pack":{"description":"  first\nsecond  "}})", "first second", true},
        {R"({"pack":{"description":"ends with §"}})", "ends with §", true},
        {R"({"pack":{"description":"§한글 남음"}})", "글 남음", true},  // the code character is one whole letter
        {R"({"pack":{}})", "", true},
        {R"([1,2])", "", false},
        {"{not json", "", false},
    };
    for (const auto& c : cases) {
        const auto [text, ok] = parsePackMeta(c.mcmeta);
        EXPECT_EQ(text, c.description) << c.mcmeta;
        EXPECT_EQ(ok, c.ok) << c.mcmeta;
    }
}

TEST(PackMeta, ReadFromAFolderOrTheTopOfAZip) {
    using Meta = std::pair<std::string, bool>;
    test::TempDir dir;
    test::writeFile(dir / "Folder/pack.mcmeta", R"({"pack":{"description":"폴더 팩"}})");
    EXPECT_EQ(packMeta(dir / "Folder", true), (Meta{"폴더 팩", true}));
    test::writeZip(dir / "top.zip", {test::fileItem("pack.mcmeta", R"({"pack":{"description":"zip 팩"}})")});
    EXPECT_EQ(packMeta(dir / "top.zip", false).first, "zip 팩");
    test::writeZip(dir / "inner.zip", {test::fileItem("In/pack.mcmeta", R"({"pack":{"description":"안쪽"}})")});
    EXPECT_EQ(packMeta(dir / "inner.zip", false), (Meta{"", false}));
    test::writeFile(dir / "broken.zip", "not a zip");
    EXPECT_EQ(packMeta(dir / "broken.zip", false), (Meta{"", false}));
}

TEST(DirectDownloadURL, ShareLinksHandOutTheFileItself) {
    struct Case {
        const char* link;
        const char* direct;  // null: refused
    };
    const Case cases[] = {
        {"https://www.dropbox.com/s/abc/pack.zip?dl=0", "https://www.dropbox.com/s/abc/pack.zip?dl=1"},
        {"https://dropbox.com/scl/fi/x/pack.zip?rlkey=k&st=2", "https://dropbox.com/scl/fi/x/pack.zip?rlkey=k&st=2&dl=1"},
        {"https://DL.DropBox.com/s/abc/p.zip#top", "https://DL.DropBox.com/s/abc/p.zip?dl=1#top"},
        {"https://notdropbox.com/a.zip?dl=0", "https://notdropbox.com/a.zip?dl=0"},
        {"https://drive.google.com/file/d/1AbC_-9z/view?usp=sharing",
         "https://drive.google.com/uc?export=download&id=1AbC_-9z"},
        {"https://drive.google.com/open?id=XYZ", "https://drive.google.com/uc?export=download&id=XYZ"},
        {"https://drive.google.com/uc?export=download&id=XYZ", "https://drive.google.com/uc?export=download&id=XYZ"},
        {"https://drive.google.com/drive/folders/abc", "https://drive.google.com/drive/folders/abc"},
        {"  http://127.0.0.1:8080/p.zip \n", "http://127.0.0.1:8080/p.zip"},
        {"ftp://example.com/p.zip", nullptr},
        {"example.com/p.zip", nullptr},
        {"https://", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        auto got = directDownloadURL(c.link);
        if (!c.direct) {
            ASSERT_FALSE(got) << c.link << " -> " << *got;
            EXPECT_EQ(got.error().message(), "http:// 또는 https:// 로 시작하는 주소를 넣어 주세요");
            continue;
        }
        ASSERT_TRUE(got) << c.link << ": " << got.error().message();
        EXPECT_EQ(*got, c.direct) << c.link;
    }
}

PackZipKind kindOf(const std::vector<test::ArchiveItem>& items) {
    test::TempDir dir;
    test::writeZip(dir / "k.zip", items);
    int err = 0;
    ZipPtr zip(zip_open(pathText(dir / "k.zip").c_str(), ZIP_RDONLY, &err));
    EXPECT_TRUE(zip);
    return zip ? packZipKind(zip.get()) : PackZipKind{};
}

TEST(PackZipKind, FindsTheShallowestPackAndWhatSitsBesideIt) {
    using test::fileItem;
    struct Case {
        const char* what;
        std::vector<test::ArchiveItem> items;
        const char* prefix;
        bool meta, data, assets;
    };
    const Case cases[] = {
        {"datapack at the top", {fileItem("pack.mcmeta", "{}"), fileItem("data/x/f.json", "{}")}, "", true, true, false},
        {"resource pack at the top", {fileItem("pack.mcmeta", "{}"), fileItem("assets/x.png", "p")}, "", true, false, true},
        {"inside a folder",
         {fileItem("MyPack/pack.mcmeta", "{}"), fileItem("MyPack/data/f", "1"), fileItem("assets/ignored", "1")},
         "MyPack/", true, true, false},
        {"two folders: the shallowest, the first on a tie",
         {fileItem("B/deep/pack.mcmeta", "{}"), fileItem("A/pack.mcmeta", "{}"), fileItem("C/pack.mcmeta", "{}"),
          fileItem("C/data/f", "1"), fileItem("A/assets/f", "1")},
         "A/", true, false, true},
        {"macOS copies do not count",
         {fileItem("__MACOSX/pack.mcmeta", "{}"), fileItem("Real/x/pack.mcmeta", "{}"), fileItem("Real/x/data/f", "1")},
         "Real/x/", true, true, false},
        {"no pack.mcmeta", {fileItem("readme.txt", "hi"), fileItem("data/f", "1")}, "", false, true, false},
        {"a file merely ending in pack.mcmeta", {fileItem("mypack.mcmeta", "{}")}, "", false, false, false},
    };
    for (const auto& c : cases) {
        const PackZipKind got = kindOf(c.items);
        EXPECT_EQ(got.prefix, c.prefix) << c.what;
        EXPECT_EQ(got.hasMeta, c.meta) << c.what;
        EXPECT_EQ(got.hasData, c.data) << c.what;
        EXPECT_EQ(got.hasAssets, c.assets) << c.what;
    }
}

TEST(ExtractZipRoot, UnpacksBelowThePrefixAndNeverOutsideTheTarget) {
    test::TempDir dir;
    test::writeZip(dir / "p.zip", {test::fileItem("MyPack/pack.mcmeta", "{}"),
                                    test::folderItem("MyPack/data/"),
                                    test::fileItem("MyPack/data/ns/f.json", "내용"),
                                    test::fileItem("MyPack/../../climbed.txt", "kept inside"),
                                    test::fileItem("MyPack/C:/drive.txt", "skipped"),
                                    test::fileItem("MyPack/__MACOSX/._junk", "mac"),
                                    test::folderItem("MyPack/empty/"),
                                    test::fileItem("Other/file.txt", "not ours")});
    int err = 0;
    ZipPtr zip(zip_open(pathText(dir / "p.zip").c_str(), ZIP_RDONLY, &err));
    ASSERT_TRUE(zip);
    const fs::path target = dir / "out/world/datapacks/MyPack";
    ASSERT_TRUE(extractZipRoot(zip.get(), "MyPack/", target));
    EXPECT_EQ(test::readFile(target / "pack.mcmeta"), "{}");
    EXPECT_EQ(test::readFile(target / "data/ns/f.json"), "내용");
    EXPECT_TRUE(fs::is_directory(target / "empty"));
    EXPECT_FALSE(fs::exists(target / "__MACOSX"));
    EXPECT_FALSE(fs::exists(target / "file.txt"));
    // Climbing names are collapsed as if the target were the root.
    EXPECT_EQ(test::readFile(target / "climbed.txt"), "kept inside");
    std::vector<std::string> everything;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        everything.push_back(fs::relative(e.path(), dir.path()).generic_string());
    std::ranges::sort(everything);
    EXPECT_EQ(everything, (std::vector<std::string>{"out", "out/world", "out/world/datapacks", "out/world/datapacks/MyPack",
                                                    "out/world/datapacks/MyPack/climbed.txt",
                                                    "out/world/datapacks/MyPack/data",
                                                    "out/world/datapacks/MyPack/data/ns",
                                                    "out/world/datapacks/MyPack/data/ns/f.json",
                                                    "out/world/datapacks/MyPack/empty",
                                                    "out/world/datapacks/MyPack/pack.mcmeta", "p.zip"}));
}

}  // namespace
}  // namespace bv
