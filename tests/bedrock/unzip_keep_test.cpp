// Unpacking a server archive over an installed Bedrock server: the user's
// settings and lists survive, and a bad archive changes nothing.
#include <gtest/gtest.h>

#include "bedrock/bedrock_download.h"
#include "bedrock/unzip_keep.h"
#include "tests/fakes/archive_builder.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using test::fileItem;
using test::folderItem;
using test::readFile;
using test::writeFile;

// Each test gets its own temporary directory, with the server folder "server" inside it and the
// archive written next to that folder rather than into it.
class UnzipKeep : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path server = dir / "server";

    // An installed server: its program and the user's own files.
    void installed() {
        writeFile(server / "bedrock_server", "old program");
        writeFile(server / "server.properties", "server-port=19200\nmine=yes\n");
        writeFile(server / "allowlist.json", R"([{"name":"Alex"}])");
        writeFile(server / "permissions.json", R"([{"permission":"operator","xuid":"1"}])");
    }
    fs::path zip(const std::vector<test::ArchiveItem>& items) {
        // Every call writes to the same path, so a later zip() replaces the archive an earlier one
        // made; the bad-archive loop relies on this.
        const fs::path path = dir / "bedrock-server-1.21.60.10.zip";
        test::writeZip(path, items);
        return path;
    }
    // Passes bedrockKeepFiles() as the set of files to keep and "bedrock_server" as the entry the
    // archive must hold at its root, so every test checks unzipKeep under the same rules.
    Status unpack(const fs::path& archive) { return unzipKeep(archive, server, bedrockKeepFiles(), "bedrock_server"); }
};

TEST_F(UnzipKeep, AnUpdateKeepsTheUsersFilesAndReplacesTheRest) {
    installed();
    // The program is stored with mode 0644, so it has no executable bit, and allowlist.json is
    // stored as "./allowlist.json". Both are checked below.
    const auto archive = zip({fileItem("bedrock_server", "new program", 0644),
                              fileItem("server.properties", "server-port=19132\n"),
                              fileItem("./allowlist.json", "[]"),
                              fileItem("permissions.json", "[]"),
                              fileItem("config/default/server.properties", "in a folder"),
                              fileItem("behavior_packs/vanilla/manifest.json", "{}")});
    // ASSERT rather than EXPECT, so the reads below never run against a half-written folder.
    ASSERT_TRUE(unpack(archive));
    EXPECT_EQ(readFile(server / "bedrock_server"), "new program");
    EXPECT_EQ(readFile(server / "server.properties"), "server-port=19200\nmine=yes\n");
    // Another spelling of a kept name is still that file.
    EXPECT_EQ(readFile(server / "allowlist.json"), R"([{"name":"Alex"}])");
    EXPECT_EQ(readFile(server / "permissions.json"), R"([{"permission":"operator","xuid":"1"}])");
    // Only the root's files are the user's.
    EXPECT_EQ(readFile(server / "config/default/server.properties"), "in a folder");
    EXPECT_EQ(readFile(server / "behavior_packs/vanilla/manifest.json"), "{}");
    // Stored without its executable bit, the program can still be started.
    EXPECT_NE(fs::status(server / "bedrock_server").permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(UnzipKeep, AFreshFolderGetsTheArchivesOwnSettings) {
    // installed() is not called here, so no settings file exists yet; keeping only protects files
    // already on disk, and the archive's server.properties is written.
    ASSERT_TRUE(unpack(zip({fileItem("bedrock_server", "x", 0755), fileItem("server.properties", "level-name=A\n")})));
    EXPECT_EQ(readFile(server / "server.properties"), "level-name=A\n");
}

TEST_F(UnzipKeep, ABadArchiveIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::vector<test::ArchiveItem> items;
        std::string error;
    };
    // Each error is matched as a substring with find, so a case may list only the start of its
    // message.
    const std::vector<Case> cases = {
        {"no program", {fileItem("server.properties", "x"), fileItem("bedrock_server.exe", "windows")},
         "zip 안에 bedrock_server 파일이 없습니다. 이 컴퓨터용 베드락 서버 파일이 맞는지 확인해 주세요"},
        {"program in a folder", {fileItem("bedrock-server/bedrock_server", "x")},
         "zip 안에 bedrock_server 파일이 없습니다"},
        {"climbs out", {fileItem("bedrock_server", "new"), fileItem("../x.txt", "out")}, "잘못된 압축 경로: ../x.txt"},
        {"climbs out by backslash", {fileItem("bedrock_server", "new"), fileItem("..\\y.txt", "out")},
         "잘못된 압축 경로: ..\\y.txt"},
        {"folder over a kept file", {fileItem("bedrock_server", "new"), folderItem("server.properties/")},
         "압축 안의 server.properties/ 항목이 지켜야 할 설정 파일(server.properties)을 덮어쓰게 되어"},
        {"link over a kept file",
         {fileItem("bedrock_server", "new"), test::symlinkItem("permissions.json", "bedrock_server")},
         "지켜야 할 설정 파일(permissions.json)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The server folder is wiped and reinstalled before each case, so nothing one case leaves
        // behind can make the next one pass.
        fs::remove_all(server);
        installed();
        auto done = unpack(zip(c.items));
        ASSERT_FALSE(done);
        EXPECT_NE(done.error().message().find(c.error), std::string::npos) << done.error().message();
        EXPECT_EQ(readFile(server / "bedrock_server"), "old program");
        EXPECT_EQ(readFile(server / "server.properties"), "server-port=19200\nmine=yes\n");
        // "../x.txt" would land in dir, one level above the server folder, if the climbing entry
        // had been unpacked.
        EXPECT_FALSE(fs::exists(dir / "x.txt"));
    }
}

TEST_F(UnzipKeep, ADownloadedFileMustBeAZipWithTheProgram) {
    writeFile(dir / "page.html", "<html>not found</html>");
    // An HTML page saved in place of the download must be refused as not being a zip at all.
    auto notZip = checkBedrockZip(dir / "page.html");
    ASSERT_FALSE(notZip);
    EXPECT_EQ(notZip.error().message(), "받은 파일이 zip 파일이 아닙니다");
    auto noProgram = checkBedrockZip(zip({fileItem("bedrock_server.exe", "windows build")}));
    ASSERT_FALSE(noProgram);
    EXPECT_EQ(noProgram.error().message(), "받은 zip 안에 bedrock_server 파일이 없습니다");
    EXPECT_TRUE(checkBedrockZip(zip({fileItem("bedrock_server", "x")})));
}

}  // namespace
}  // namespace bv
