/*
 * Exercises zip and tar.gz extraction into a fresh destination: file contents, modes and links,
 * skipped __MACOSX folders, refusal of entries and links that would reach outside, clear messages
 * for unreadable archives, caps on unpacked bytes and entry count, and the size count of a tree.
 * Each fixture test works in a sandbox where the destination sits next to a sentinel file. A
 * listing of everything outside the destination is taken before extraction and compared after, so
 * any stray write shows up. Archives come from test helpers or from the system zip and tar
 * programs.
 */
#include "core/archive.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/fakes/archive_builder.h"
#include "tests/fakes/run_program.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

using test::ArchiveItem;
using test::fileItem;
using test::folderItem;
using test::hardlinkItem;
using test::readFile;
using test::symlinkItem;
using test::writeFile;

// Permission, setuid, setgid and sticky bits of the path itself; lstat does not follow a final
// symlink, and a path it cannot stat gives 0.
unsigned modeOf(const fs::path& p) {
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// A destination inside a sandbox, with a file beside it that no entry may
// reach or replace.
class ArchiveTest : public ::testing::Test {
protected:
    // Every test starts with the sentinel in place beside the destination.
    ArchiveTest() { writeFile(sentinel(), "untouched"); }

    fs::path dest() const { return dir / "box" / "dest"; }
    fs::path sentinel() const { return dir / "box" / "sentinel"; }
    // Everything that exists in the sandbox outside the destination.
    std::vector<std::string> outside() const {
        std::vector<std::string> names;
        // Walks the whole temporary folder, archives included, so callers take the snapshot before
        // writing an archive and delete the archive before comparing.
        for (auto it = fs::recursive_directory_iterator(dir.path()); it != fs::recursive_directory_iterator(); ++it) {
            if (it->path() == dest()) {
                // The destination itself is left out of the listing, and its contents are not
                // walked.
                it.disable_recursion_pending();
                continue;
            }
            names.push_back(it->path().lexically_relative(dir.path()).string());
        }
        // Iteration order is unspecified, so the names are sorted before lists are compared.
        std::sort(names.begin(), names.end());
        return names;
    }
    void expectSandboxIntact(const std::vector<std::string>& before) const {
        EXPECT_EQ(outside(), before);
        EXPECT_EQ(readFile(sentinel()), "untouched");
    }

    test::TempDir dir;
};

TEST(EntryTarget, KeepsEntriesInsideAndNormalises) {
    const fs::path dest = "/data/runtime/java-21.tmp";
    struct Case {
        std::string name;
        std::optional<fs::path> want;
    } cases[] = {
        {"bin/java", dest / "bin/java"},
        {"./jdk/./bin/", dest / "jdk/bin"},
        {"jdk/../bin/java", dest / "bin/java"},
        {"jdk\\bin\\java", dest / "jdk/bin/java"},
        {"./", dest},
        {"", dest},
        {"../java-21/bin/java", std::nullopt},
        {"jdk/../../x", std::nullopt},
        {"..\\x", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"../java-21.tmp-evil/x", std::nullopt},
    };
    // Backslashes count as separators, dot segments are resolved by text, and an empty name or
    // "./" maps to the destination; "../java-21.tmp-evil/x" starts with the destination's text yet
    // lies beside it, so containment goes by whole path components.
    for (const auto& c : cases) EXPECT_EQ(entryTarget(dest, c.name), c.want) << c.name;
    // A trailing slash on the destination changes nothing.
    EXPECT_EQ(entryTarget(dest.string() + "/", "bin"), dest / "bin");
}

// A path counts as metadata when any one component is exactly __MACOSX; a longer name such as
// __MACOSX2 does not.
TEST(MacMetadata, AnyLevel) {
    EXPECT_TRUE(isMacMetadata("__MACOSX/jdk/._java"));
    EXPECT_TRUE(isMacMetadata("top/__MACOSX/x"));
    EXPECT_TRUE(isMacMetadata("__MACOSX/"));
    EXPECT_FALSE(isMacMetadata("__MACOSX2/x"));
    EXPECT_FALSE(isMacMetadata("jdk/bin/java"));
}

TEST_F(ArchiveTest, UnzipWritesTreeWithModesAndSkipsMacMetadata) {
    const std::string big(3 * 1024 * 1024 + 17, 'x');
    test::writeZip(dir / "a.zip", {
                                      folderItem("jdk/"),
                                      folderItem("jdk/bin/"),
                                      fileItem("jdk/bin/java", "#!/bin/sh\n", 0755),
                                      fileItem("jdk/readonly.txt", "r", 0444),
                                      fileItem("jdk/lib/deep/modules", big),  // parents without folder entries
                                      fileItem("__MACOSX/jdk/._java", "apple"),
                                      fileItem("jdk/__MACOSX/x", "apple"),
                                      folderItem("empty/"),
                                  });
    ASSERT_TRUE(unzip(dir / "a.zip", dest()));
    EXPECT_EQ(readFile(dest() / "jdk/bin/java"), "#!/bin/sh\n");
    EXPECT_EQ(modeOf(dest() / "jdk/bin/java"), 0755u);
    EXPECT_EQ(modeOf(dest() / "jdk/readonly.txt"), 0644u);  // owner may always write
    EXPECT_EQ(readFile(dest() / "jdk/lib/deep/modules"), big);
    // Folders made only because a file needs them get 0755.
    EXPECT_EQ(modeOf(dest() / "jdk/lib/deep"), 0755u);
    EXPECT_TRUE(fs::is_directory(dest() / "empty"));
    // Neither __MACOSX tree is created, at the top or inside jdk.
    EXPECT_FALSE(fs::exists(dest() / "__MACOSX"));
    EXPECT_FALSE(fs::exists(dest() / "jdk/__MACOSX"));
}

TEST_F(ArchiveTest, UnzipWithTheSystemToolsArchive) {
    writeFile(dir / "src/top/bin/java", "launcher");
    fs::permissions(dir / "src/top/bin/java", static_cast<fs::perms>(0750));
    writeFile(dir / "src/top/한글 폴더/파일.txt", "korean");
    // zip runs with src as its working folder, so entries are named top/...; src is then deleted
    // so that only the archive can supply the contents.
    ASSERT_EQ(test::runProgram("zip", {"-qr", (dir / "tool.zip").string(), "top"}, dir / "src").code, 0);
    fs::remove_all(dir / "src");
    ASSERT_TRUE(unzip(dir / "tool.zip", dest()));
    EXPECT_EQ(readFile(dest() / "top/bin/java"), "launcher");
    // The 0750 mode set before packing comes back unchanged.
    EXPECT_EQ(modeOf(dest() / "top/bin/java"), 0750u);
    EXPECT_EQ(readFile(dest() / "top/한글 폴더/파일.txt"), "korean");
}

TEST_F(ArchiveTest, ZipEntriesLeavingTheDestinationAreRefused) {
    for (const std::string name : {"../evil.txt", "jdk/../../evil.txt", "/tmp/bv-evil-absolute.txt", "..\\evil.txt",
                                   "../dest-sibling/evil.txt"}) {
        SCOPED_TRACE(name);
        const auto before = outside();
        // A harmless entry comes before the bad one, and the result must still be a failure that
        // names the bad entry.
        test::writeZip(dir / "bad.zip", {fileItem("ok.txt", "fine"), fileItem(name, "evil")});
        fs::remove_all(dest());
        auto r = unzip(dir / "bad.zip", dest());
        // Removed before comparing, because outside() lists the archive too.
        fs::remove(dir / "bad.zip");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "잘못된 압축 경로: " + name);
        expectSandboxIntact(before);
        // The absolute entry must not have been written at its literal path.
        EXPECT_FALSE(fs::exists("/tmp/bv-evil-absolute.txt"));
    }
}

TEST_F(ArchiveTest, UnreadableArchivesFailClearly) {
    test::writeZip(dir / "good.zip", {fileItem("a.txt", std::string(100000, 'a'))});
    const std::string whole = readFile(dir / "good.zip");
    // Half of a valid zip, which loses the central directory at the end of the file.
    writeFile(dir / "cut.zip", whole.substr(0, whole.size() / 2));
    writeFile(dir / "text.zip", "this is not an archive\n");

    test::writeTarGz(dir / "good.tar.gz", {fileItem("a.bin", std::string(200000, 'b')), fileItem("z", "z")});
    const std::string tarWhole = readFile(dir / "good.tar.gz");
    // Half of a valid tar.gz, so the gzip stream ends early.
    writeFile(dir / "cut.tar.gz", tarWhole.substr(0, tarWhole.size() / 2));
    writeFile(dir / "text.tar.gz", "this is not an archive\n");
    // A gzip stream with no tar inside.
    ASSERT_EQ(test::runProgram("gzip", {"-kq", (dir / "text.tar.gz").string()}).code, 0);

    struct Case {
        std::string file;
        bool zip;
    } cases[] = {{"cut.zip", true},       {"text.zip", true},         {"missing.zip", true},  {"cut.tar.gz", false},
                 {"text.tar.gz", false}, {"text.tar.gz.gz", false}, {"missing.tar.gz", false}};
    // Each failure, whether a cut file, plain text, gzip with no tar inside or a missing path,
    // must start with the same message, then the file's name and a full stop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto r = c.zip ? unzip(dir / c.file, dest()) : untarGz(dir / c.file, dest());
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().message().starts_with("압축 파일을 읽을 수 없습니다: " + c.file + ". "))
            << r.error().message();
        // Each case starts from an empty destination.
        fs::remove_all(dest());
    }
}

TEST_F(ArchiveTest, UntarKeepsInsideLinksModesAndSkipsDevices) {
    test::writeTarGz(dir / "jdk.tar.gz",
                     {
                         folderItem("./"),
                         folderItem("jdk/"),
                         fileItem("jdk/bin/java", "launcher", 0755),
                         fileItem("jdk/legal/java.base/LICENSE", "license"),
                         symlinkItem("jdk/legal/java.sql/LICENSE", "../java.base/LICENSE"),
                         symlinkItem("jdk/current", "."),
                         hardlinkItem("jdk/bin/java-copy", "jdk/bin/java"),
                         {"jdk/pipe", {}, ArchiveItem::Kind::fifo, 0644, {}},
                         fileItem("__MACOSX/jdk/._java", "apple"),
                         fileItem("jdk/readonly", "r", 0400),
                         fileItem("jdk/bin/java", "launcher v2", 0755),  // a later entry replaces an earlier one
                     });
    ASSERT_TRUE(untarGz(dir / "jdk.tar.gz", dest()));
    EXPECT_EQ(readFile(dest() / "jdk/bin/java"), "launcher v2");
    EXPECT_EQ(modeOf(dest() / "jdk/bin/java"), 0755u);
    // 0400 becomes 0600: the owner's write bit is added, as with 0444 in the zip test.
    EXPECT_EQ(modeOf(dest() / "jdk/readonly"), 0600u);
    EXPECT_EQ(fs::read_symlink(dest() / "jdk/legal/java.sql/LICENSE"), "../java.base/LICENSE");
    // The relative symlink is kept as written and resolves to the real LICENSE inside the tree.
    EXPECT_EQ(readFile(dest() / "jdk/legal/java.sql/LICENSE"), "license");
    EXPECT_TRUE(fs::is_symlink(dest() / "jdk/current"));
    // The hard link still holds the first version's bytes, so the second jdk/bin/java entry
    // replaced the file rather than writing into the shared inode; writing in place would have
    // changed java-copy too.
    EXPECT_EQ(readFile(dest() / "jdk/bin/java-copy"), "launcher");
    // symlink_status is used so that not even a dangling link named pipe passes; the FIFO is
    // skipped, not created.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dest() / "jdk/pipe")));
    EXPECT_FALSE(fs::exists(dest() / "__MACOSX"));
}

TEST_F(ArchiveTest, UntarReadsWhatTheSystemTarWrites) {
    // 120 characters for each folder and file name, so the stored path is longer than the 100-byte
    // name field of a plain ustar header and tar must use its long-name form.
    const std::string longName(120, 'n');
    writeFile(dir / "src/jdk-21/bin/java", "launcher");
    fs::permissions(dir / "src/jdk-21/bin/java", static_cast<fs::perms>(0755));
    writeFile(dir / ("src/jdk-21/lib/" + longName + "/" + longName), "long");
    writeFile(dir / "src/jdk-21/legal/java.base/ASSEMBLY_EXCEPTION", "exception");
    fs::create_directories(dir / "src/jdk-21/legal/java.xml");
    fs::create_symlink("../java.base/ASSEMBLY_EXCEPTION", dir / "src/jdk-21/legal/java.xml/ASSEMBLY_EXCEPTION");
    fs::create_hard_link(dir / "src/jdk-21/bin/java", dir / "src/jdk-21/bin/java2");
    const auto packed =
        test::runProgram("tar", {"-czf", (dir / "sys.tar.gz").string(), "-C", (dir / "src").string(), "jdk-21"});
    ASSERT_EQ(packed.code, 0) << packed.output;
    // The source tree is deleted, so the symlink and the hard link must resolve from what was
    // unpacked.
    fs::remove_all(dir / "src");

    ASSERT_TRUE(untarGz(dir / "sys.tar.gz", dest()));
    EXPECT_EQ(readFile(dest() / "jdk-21/bin/java"), "launcher");
    EXPECT_EQ(modeOf(dest() / "jdk-21/bin/java"), 0755u);
    EXPECT_EQ(readFile(dest() / "jdk-21/bin/java2"), "launcher");
    EXPECT_EQ(readFile(dest() / ("jdk-21/lib/" + longName + "/" + longName)), "long");
    EXPECT_TRUE(fs::is_symlink(dest() / "jdk-21/legal/java.xml/ASSEMBLY_EXCEPTION"));
    EXPECT_EQ(readFile(dest() / "jdk-21/legal/java.xml/ASSEMBLY_EXCEPTION"), "exception");
}

// The same rules for both formats; ZIP archives hold no hard links.
TEST_F(ArchiveTest, EntriesAndLinksLeavingTheDestinationAreRefused) {
    struct Case {
        std::string what;
        std::vector<ArchiveItem> items;
        std::string message;
    };
    // Both write-through-link cases would land inside the destination (lib/x at dest/x,
    // a/b/sentinel2 at dest/sentinel2), yet they are expected to fail, so a file entry may not
    // pass through a link the archive made; "climb through a later link" fails although "later"
    // does not exist yet when "up" is read.
    const std::vector<Case> cases = {
        {"climbing name", {fileItem("../evil", "x")}, "잘못된 압축 경로: ../evil"},
        {"climbing after a folder", {fileItem("jdk/../../evil", "x")}, "잘못된 압축 경로: jdk/../../evil"},
        {"absolute name", {fileItem("/tmp/bv-evil-absolute", "x")}, "잘못된 압축 경로: /tmp/bv-evil-absolute"},
        {"symlink out", {symlinkItem("jdk/out", "../../sentinel")}, "잘못된 압축 경로: jdk/out → ../../sentinel"},
        {"absolute symlink", {symlinkItem("jdk/passwd", "/etc/passwd")}, "잘못된 압축 경로: jdk/passwd → /etc/passwd"},
        // "here" is the destination itself, so "here/.." is its parent on
        // disk although it reads as the destination on paper.
        {"climb through a link",
         {symlinkItem("here", "."), symlinkItem("up", "here/..")},
         "잘못된 압축 경로: up → here/.."},
        {"climb through a later link",
         {symlinkItem("up", "later/.."), symlinkItem("later", ".")},
         "잘못된 압축 경로: up → later/.."},
        {"write through a link", {symlinkItem("lib", "."), fileItem("lib/x", "x")}, "잘못된 압축 경로: lib/x"},
        {"write through a link to outside-looking place",
         {folderItem("a/"), symlinkItem("a/b", ".."), fileItem("a/b/sentinel2", "x")},
         "잘못된 압축 경로: a/b/sentinel2"},
        {"hard link out", {hardlinkItem("jdk/h", "../sentinel")}, "잘못된 압축 경로: jdk/h → ../sentinel"},
        {"hard link to an absolute file", {hardlinkItem("jdk/h", "/etc/passwd")}, "잘못된 압축 경로: jdk/h → /etc/passwd"},
        // Joining a link would move where its relative text points.
        {"hard link to a link",
         {folderItem("a/b/"), symlinkItem("a/b/s", "../../x"), hardlinkItem("s2", "a/b/s")},
         "잘못된 압축 경로: s2 → a/b/s"},
    };
    // Both formats run every case except the hard-link ones for zip; each round lists the outside,
    // builds the archive, extracts into an empty destination and removes the archive before
    // checking the sandbox.
    for (const bool zip : {false, true}) {
        for (const auto& c : cases) {
            if (zip && std::any_of(c.items.begin(), c.items.end(),
                                   [](const ArchiveItem& i) { return i.kind == ArchiveItem::Kind::hardlink; }))
                continue;
            SCOPED_TRACE(zip ? "zip" : "tar");
            SCOPED_TRACE(c.what);
            const auto before = outside();
            const fs::path archive = dir / (zip ? "bad.zip" : "bad.tar.gz");
            zip ? test::writeZip(archive, c.items) : test::writeTarGz(archive, c.items);
            fs::remove_all(dest());
            auto r = zip ? unzip(archive, dest()) : untarGz(archive, dest());
            fs::remove(archive);
            ASSERT_FALSE(r);
            // The message names the entry and, for links, its target after an arrow.
            EXPECT_EQ(r.error().message(), c.message);
            expectSandboxIntact(before);
            EXPECT_FALSE(fs::exists("/tmp/bv-evil-absolute"));
        }
    }
}

TEST_F(ArchiveTest, UnzipKeepsLinksThatStayInside) {
    test::writeZip(dir / "jdk.zip", {fileItem("jdk/legal/base/LICENSE", "licence"),
                                     symlinkItem("jdk/legal/java.se/LICENSE", "../base/LICENSE"),
                                     symlinkItem("jdk/current", "."), fileItem("jdk/bin/java", "launcher", 0755)});
    // Symlinks stored in a zip are made again as links when their targets stay inside.
    ASSERT_TRUE(unzip(dir / "jdk.zip", dest()));
    EXPECT_TRUE(fs::is_symlink(dest() / "jdk/legal/java.se/LICENSE"));
    EXPECT_EQ(fs::read_symlink(dest() / "jdk/legal/java.se/LICENSE"), "../base/LICENSE");
    EXPECT_EQ(readFile(dest() / "jdk/legal/java.se/LICENSE"), "licence");
    EXPECT_TRUE(fs::is_symlink(dest() / "jdk/current"));
    EXPECT_EQ(readFile(dest() / "jdk/bin/java"), "launcher");
}

// Small caps stand in for the product's, which only a huge archive would reach.
TEST_F(ArchiveTest, CapsOnUnpackedSizeAndEntryCount) {
    const std::string zeros(3 << 20, '\0');  // packs to a few kilobytes
    std::vector<ArchiveItem> many;
    for (char c = 'a'; c < 'a' + 10; ++c) many.push_back(fileItem(std::string(1, c), "x"));
    std::vector<ArchiveItem> tooMany = many;
    tooMany.push_back(folderItem("d/"));
    // Worked cases against 2 MiB and 10 entries: 3 MiB of zeros overshoots; 1 MiB + 1 MiB + 1 byte
    // overshoots by one byte, so bytes add up across entries; exactly 2 MiB passes; ten files
    // pass; ten files plus a folder fail, so folders count as entries.
    const ExtractLimits small{.maxBytes = 2 << 20, .maxEntries = 10};
    struct Case {
        std::string what;
        std::vector<ArchiveItem> items;
        std::string error;  // how the message starts; empty: unpacked
    } cases[] = {
        {"zeros past the size cap", {fileItem("a", "abc"), fileItem("bomb", zeros)}, "압축 파일을 풀면 너무 큽니다: "},
        {"split over entries", {fileItem("a", zeros.substr(0, 1 << 20)), fileItem("b", zeros.substr(0, 1 << 20)),
                                fileItem("c", "x")}, "압축 파일을 풀면 너무 큽니다: "},
        {"exactly the size cap", {fileItem("a", zeros.substr(0, 2 << 20))}, ""},
        {"one entry too many", tooMany, "압축 파일에 항목이 너무 많습니다: "},
        {"exactly the entry cap", many, ""},
    };
    for (const bool zip : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(zip ? "zip" : "tar");
            SCOPED_TRACE(c.what);
            const fs::path archive = dir / (zip ? "a.zip" : "a.tar.gz");
            zip ? test::writeZip(archive, c.items) : test::writeTarGz(archive, c.items);
            // Every archive stays under 64 KiB, so only the unpacked size can reach the cap.
            EXPECT_LT(fs::file_size(archive), 64u << 10);
            fs::remove_all(dest());
            auto r = zip ? unzip(archive, dest(), small) : untarGz(archive, dest(), small);
            if (c.error.empty()) {
                EXPECT_TRUE(r) << r.error().message();
                continue;
            }
            ASSERT_FALSE(r);
            // The message starts with the cause and the archive's file name followed by " (", and
            // ends with the fixed closing text.
            EXPECT_TRUE(r.error().message().starts_with(c.error + archive.filename().string() + " ("))
                << r.error().message();
            EXPECT_TRUE(r.error().message().ends_with("확인하고 다시 받아 주세요")) << r.error().message();
            // Whatever stays on disk after a refusal is within the byte cap.
            EXPECT_LE(dirSize(dest()), small.maxBytes);
        }
    }
}

TEST_F(ArchiveTest, DirSizeCountsFilesNotFoldersOrLinkTargets) {
    writeFile(dest() / "a", std::string(1000, 'a'));
    writeFile(dest() / "sub/deeper/b", std::string(234, 'b'));
    fs::create_directories(dest() / "empty");
    writeFile(dir / "huge-outside", std::string(100000, 'h'));
    fs::create_symlink(dir / "huge-outside", dest() / "sub/link");
    fs::create_directory_symlink(dir.path(), dest() / "sub/folder-link");
    const auto linkBytes = static_cast<int64_t>((dir / "huge-outside").string().size() + dir.path().string().size());
    // Each symlink counts as the length of its target text, neither link is followed, and the
    // empty folder adds nothing: 1000 + 234 + both target lengths.
    EXPECT_EQ(dirSize(dest()), 1234 + linkBytes);
    // A missing folder sizes as 0 rather than failing.
    EXPECT_EQ(dirSize(dir / "missing"), 0);
}

}  // namespace
}  // namespace bv
