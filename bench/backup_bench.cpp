// Backing up and restoring a world of incompressible region files, against
// Info-ZIP's zip -6 and unzip on the same folder in the same run.
//   build/bench/backup_bench [megabytes]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "content/backups.h"
#include "core/archive.h"
#include "tests/fakes/run_program.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_server_host.h"

namespace fs = std::filesystem;
using namespace bv;

namespace {

// Runs fn once and returns the wall time in seconds on the steady clock, which wall-clock
// adjustments during the run cannot skew.
double secondsOf(const auto& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    // The size in megabytes comes from the first argument and defaults to 300; atoi gives 0 for
    // non-numeric text, and then no region file is written.
    const int megabytes = argc > 1 ? std::atoi(argv[1]) : 300;
    test::TempDir dir;
    const fs::path region = dir / "server/world/region";
    fs::create_directories(region);
    // The fixed seed makes every run write the same bytes.
    std::mt19937_64 gen(42);
    // Each file is a 5 MiB block (5 << 20 = 5,242,880 bytes), refilled with random 8-byte words so
    // the data neither compresses nor repeats between files.
    std::string block(std::size_t{5} << 20, '\0');
    // One file is written for every started 5 megabytes: 300 gives i = 0..59 (60 files), and 12
    // gives i = 0..2 (3 files, 15 MiB).
    for (int i = 0; i * 5 < megabytes; ++i) {
        for (std::size_t at = 0; at < block.size(); at += 8) {
            const std::uint64_t v = gen();
            std::memcpy(block.data() + at, &v, 8);
        }
        test::writeFile(region / ("r." + std::to_string(i) + ".0.mca"), block);
    }
    test::writeFile(dir / "server/world/level.dat", "level");

    test::TestServerHost host{dir / "data"};
    auto server = test::makeServer(host, "b", "paper", dir / "server");

    // Holds the archive name that writeBackup returns, which is joined below data/backups/b
    // further down.
    std::string ours;
    const double oursSeconds = secondsOf([&] {
        auto written = writeBackup(*server, {"world"}, nullptr);
        if (!written) std::fprintf(stderr, "backup failed: %s\n", written.error().message().c_str());
        else ours = *written;
    });
    const double zipSeconds = secondsOf([&] {
        // zip runs inside the server folder so that its archive stores "world/..." paths, like the
        // backup does.
        test::runProgram("/usr/bin/zip", {"-r", "-6", "-q", (dir / "zip.zip").string(), "world"}, dir / "server");
    });
    const fs::path archive = dir / "data/backups/b" / ours;
    const double restoreSeconds = secondsOf([&] {
        if (auto done = unzip(archive, dir / "ours-out"); !done) std::fprintf(stderr, "%s\n", done.error().message().c_str());
    });
    // unzip reads our own archive, so both restores decode identical input.
    const double unzipSeconds = secondsOf([&] {
        test::runProgram("/usr/bin/unzip", {"-q", archive.string(), "-d", (dir / "unzip-out").string()});
    });
    // MB/s divides the requested megabytes by the time, while archive sizes print in 1e6-byte MB;
    // a ratio above 1 means ours was faster.
    std::printf("backup  %d MB: ours %.2f s (%.0f MB/s, %.1f MB), zip -r -6 %.2f s (%.1f MB): %.2fx\n", megabytes,
                oursSeconds, megabytes / oursSeconds, fs::file_size(archive) / 1e6, zipSeconds,
                fs::file_size(dir / "zip.zip") / 1e6, zipSeconds / oursSeconds);
    std::printf("restore %d MB: ours %.2f s, unzip -q %.2f s: %.2fx\n", megabytes, restoreSeconds, unzipSeconds,
                unzipSeconds / restoreSeconds);
}
