// Archives of our writer read back by real peers: Info-ZIP's unzip and
// Python's zipfile, with contents, modification times and permissions.
#include <gtest/gtest.h>

#include <random>

#include "content/backups.h"
#include "content/zip_writer.h"
#include "tests/fakes/run_program.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_server_host.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Fills n bytes from a Mersenne Twister seeded with seed, keeping the low byte of each value, so
// each fixture's noise is the same on every run and barely compressible.
std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(gen());
    return out;
}

// One source file: its archive name, which may include a folder, its exact contents and the
// permission bits it is created with and expected back.
struct Fixture {
    std::string name;
    std::string content;
    fs::perms mode;
};

// Sizes around the chunk size of the writer under test (64 KiB): empty, one
// chunk, several chunks of noise and of text, names in Korean and below folders.
std::vector<Fixture> fixtures() {
    std::string text;
    while (text.size() < 300'000) text += "minecraft:stone minecraft:dirt 블록 ";
    return {{"empty.dat", "", fs::perms(0644)},
            {"level.dat", "small level data", fs::perms(0600)},
            {"region/r.0.0.mca", randomBytes(200'000, 1), fs::perms(0644)},
            {"region/r.0.-1.mca", randomBytes(64 * 1024, 2), fs::perms(0644)},
            {"data/text.json", text, fs::perms(0644)},
            {"플레이어/기록.txt", "한글 이름", fs::perms(0755)}};
}

class ZipWriterPeers : public ::testing::Test {
protected:
    // Writes every fixture under src/ with its mode and a modification time three days back, so
    // extracted files can be told apart from freshly written ones.
    void SetUp() override {
        for (const auto& f : fixtures()) {
            const fs::path p = dir / ("src/" + f.name);
            test::writeFile(p, f.content);
            fs::permissions(p, f.mode);
            // The extra size % 97 seconds gives files different times: level.dat, 16 bytes, is 72
            // h plus 16 s old, and the 200,000-byte region file is 72 h plus 83 s old.
            fs::last_write_time(p, fs::file_time_type::clock::now() - 72h - std::chrono::seconds(f.content.size() % 97));
        }
    }
    // Builds out.zip from all fixtures; chunkBytes is forced to 64 KiB so the fixture sizes fall
    // on and across chunk boundaries, and a failed ASSERT ends only this helper.
    void write(ZipOptions options) {
        options.chunkBytes = 64 * 1024;
        ZipWriter zip(options);
        ASSERT_TRUE(zip.open(archive()));
        for (const auto& f : fixtures()) ASSERT_TRUE(zip.addFile(f.name, dir / ("src/" + f.name)));
        const auto finished = zip.finish();
        ASSERT_TRUE(finished) << finished.error().message();
    }
    fs::path archive() const { return dir / "out.zip"; }
    test::TempDir dir;
};

TEST_F(ZipWriterPeers, UnzipTestsAndRestoresContentTimesAndPermissions) {
    // The archive must read back the same with one writer thread and with three; each round
    // rewrites out.zip.
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        write({.threads = threads});
        const auto tested = test::runProgram("/usr/bin/unzip", {"-tq", archive().string()});
        EXPECT_EQ(tested.code, 0) << tested.output;
        // Clears the previous round's extraction so files from the one-thread archive cannot stand
        // in for missing ones.
        fs::remove_all(dir / "unzipped");
        const auto extracted = test::runProgram("/usr/bin/unzip", {"-q", archive().string(), "-d", (dir / "unzipped").string()});
        ASSERT_EQ(extracted.code, 0) << extracted.output;
        for (const auto& f : fixtures()) {
            SCOPED_TRACE(f.name);
            const fs::path original = dir / ("src/" + f.name);
            const fs::path copy = dir / ("unzipped/" + f.name);
            EXPECT_EQ(test::readFile(copy), f.content);
            // Only permission bits are compared: level.dat must come back as 0600 and the
            // Korean-named file as 0755.
            EXPECT_EQ(fs::status(copy).permissions() & fs::perms::mask, f.mode);
            const auto delta = fs::last_write_time(copy) - fs::last_write_time(original);
            // The restored time must lie within a second of the source's, on either side.
            EXPECT_LT(std::chrono::abs(std::chrono::duration_cast<std::chrono::milliseconds>(delta)), 1s);
        }
    }
}

// Noise is stored rather than squeezed: the archive is hardly larger than the data.
TEST_F(ZipWriterPeers, IncompressibleChunksCostNoMoreThanTheirBytes) {
    write({});
    std::uintmax_t total = 0;
    for (const auto& f : fixtures()) total += f.content.size();
    // The bound is the raw total: 0 + 16 + 200,000 + 65,536 + 300,010 of text + 13 = 565,575
    // bytes.
    EXPECT_LT(fs::file_size(archive()), total);
}

TEST_F(ZipWriterPeers, PythonReadsAZip64Archive) {
    // The script requires at least one entry whose extra field starts with header ID 0x0001,
    // little-endian, which is the Zip64 extended information block.
    write({.zip64Threshold = 0});
    const std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "assert any(i.extra.startswith(b'\\x01\\x00') for i in z.infolist())\n"
        "for i in z.infolist(): print(i.filename, i.file_size, i.CRC)\n";
    const auto run = test::runProgram("/usr/bin/python3", {"-c", script, archive().string()});
    ASSERT_EQ(run.code, 0) << run.output;
    for (const auto& f : fixtures())
        EXPECT_NE(run.output.find(f.name + " " + std::to_string(f.content.size()) + " "), std::string::npos) << run.output;
    const auto tested = test::runProgram("/usr/bin/unzip", {"-tq", archive().string()});
    EXPECT_EQ(tested.code, 0) << tested.output;
}

// A disk that fills up half-way: the backup fails in Korean, its .part is
// gone, and the backups already there are untouched.
TEST(ZipBackupFailure, AFullDiskRemovesThePartFile) {
    test::TempDir dir;
    test::TestServerHost host{dir / "data"};
    auto server = test::makeServer(host, "s", "paper", dir / "server");
    test::writeFile(dir / "server/world/level.dat", randomBytes(3'000'000, 7));
    test::writeFile(dir / "data/backups/s/old_20200101-000000.zip", "kept");

    // Any write past offset 1,000,000 fails, so the 3,000,000-byte level.dat breaks the backup
    // part-way.
    setZipWriteFaultHook([](std::uint64_t offset) { return offset > 1'000'000; });
    const auto written = writeBackup(*server, {"world"}, nullptr);
    // Cleared before the assertions, so a failing check cannot leave the hook set for later tests.
    setZipWriteFaultHook(nullptr);
    ASSERT_FALSE(written);
    EXPECT_TRUE(has<LocalFailure>(written.error()));
    EXPECT_NE(written.error().message().find("디스크"), std::string::npos) << written.error().message();
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir / "data/backups/s")) left.push_back(e.path().filename().string());
    // Only the earlier backup is left: no .part file and no new archive.
    EXPECT_EQ(left, std::vector<std::string>{"old_20200101-000000.zip"});
    EXPECT_EQ(test::readFile(dir / "data/backups/s/old_20200101-000000.zip"), "kept");
}

TEST(BackupNames, WorldNamesNeverPassForFullBackups) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"world", "world_20261215-170000.zip"},
        {"내 월드!!", "world_20261215-170000.zip"},
        {"My World (2)", "My_World_2_20261215-170000.zip"},
        {"server-full", "worldserver-full_20261215-170000.zip"},
        {"--a b--", "--a_b--_20261215-170000.zip"},
    };
    // Traced from the cases: spaces become underscores, brackets and "!" vanish, a name with
    // nothing usable left becomes "world", hyphens stay, and "server-full" gains a "world" prefix.
    for (const auto& [folder, want] : cases) EXPECT_EQ(worldBackupName(folder, "20261215-170000"), want) << folder;
    // Refused: empty, "..", either slash, an upper-case extension, a bare ".zip" and a .part
    // suffix.
    for (const std::string bad : {"", "..", "a/b.zip", "a\\b.zip", "x.ZIP", ".zip", "x.zip.part"})
        EXPECT_FALSE(validBackupName(bad)) << bad;
    EXPECT_TRUE(validBackupName("world_20261215-170000.zip"));
}

}  // namespace
}  // namespace bv
