// Applying a modpack of 200 files (256 KiB each) from an HTTPS fake CDN on
// loopback with our four workers, against `curl --parallel --parallel-max 4`
// fetching the same 200 URLs with the same CA file in the same run. Reports
// both times and their ratio (ours / curl); we aim to stay at or below 1.5.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "app/app.h"
#include "provision/modpack.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/fake_modpack.h"
#include "tests/fakes/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// Together these make 200 × 262,144 bytes, or 50 MiB per round, fetched once by the program and
// once by curl.
constexpr int kFiles = 200;
constexpr int64_t kFileSize = 256 << 10;

// Builds deterministic file bodies where byte b of file i is generatedByte(i * kFileSize + b), so
// file 1 starts at offset 262,144 and no two files draw from the same offsets; the paths run from
// mods/mod-000.jar to mods/mod-199.jar.
bv::test::PackSpec benchPack() {
    bv::test::PackSpec spec;
    for (int i = 0; i < kFiles; ++i) {
        std::string body(kFileSize, '\0');
        for (int64_t b = 0; b < kFileSize; ++b) body[b] = static_cast<char>(bv::test::generatedByte(i * kFileSize + b));
        spec.files.push_back({.path = fmt::format("mods/mod-{:03}.jar", i), .body = std::move(body)});
    }
    return spec;
}

// A curl config naming every file's URL and an output in `folder`.
fs::path curlConfig(const bv::test::PackSpec& spec, const bv::test::FakeHttpsServer& cdn, const fs::path& folder) {
    const fs::path config = folder / "curl.cfg";
    std::ofstream out(config);
    // Each url/output pair is one transfer in curl's config syntax, and the outputs use flat names
    // in `folder` so the size check can find mod-199.jar there.
    for (int i = 0; i < kFiles; ++i)
        out << "url = \"" << bv::test::packFileUrl(cdn, spec.files[i]) << "\"\noutput = \""
            << (folder / fmt::format("mod-{:03}.jar", i)).string() << "\"\n";
    return config;
}

void BM_ApplyModpackVsCurlParallel(benchmark::State& state) {
    // The CA file and the loopback host go into the environment before the App is built and before
    // any pack is applied.
    bv::test::FakeHttpsServer cdn;
    ::setenv("BV_CA_BUNDLE", cdn.caFile().c_str(), 1);
    ::setenv("BV_MODPACK_HOSTS", "127.0.0.1", 1);
    bv::test::TempDir tmp;
    const bv::test::PackSpec spec = benchPack();
    // The pack archive is written only once, and each round copies it into that round's server
    // folder.
    bv::test::writeMrpack(tmp / "pack.mrpack", spec, cdn);
    fs::create_directories(tmp / "data");
    bv::App app(tmp / "data", "");

    double ours = 0, curl = 0;
    int round = 0;
    for (auto _ : state) {
        // Each round makes a new server (bench1, bench2, bench3) with its own folder and its own
        // curl folder, so neither side finds files left by an earlier round.
        ++round;
        bv::ServerConfig c;
        c.id = fmt::format("bench{}", round);
        c.name = c.id;
        c.type = "fabric";
        c.mcVersion = "1.21.4";
        c.dir = "servers/" + c.id;
        c.modpack.emplace().title = "bench";
        auto server = app.addServer(c);
        fs::create_directories(server->dir());
        // The copied pack is the only pack input here; applyModpack is given just the server.
        fs::copy_file(tmp / "pack.mrpack", server->dir() / bv::kPendingModpack);
        const fs::path curlFolder = tmp / fmt::format("curl{}", round);
        fs::create_directories(curlFolder);
        const fs::path config = curlConfig(spec, cdn, curlFolder);

        // Only applyModpack falls between t0 and t1; adding the server, copying the pack and
        // writing the curl config all happen before.
        const auto t0 = Clock::now();
        const auto applied = bv::applyModpack(*server);
        const auto t1 = Clock::now();
        if (!applied) state.SkipWithError(applied.error().message().c_str());
        // With -f, an HTTP error gives a non-zero exit status, which std::system returns; -K reads
        // the url/output pairs written above.
        const std::string cmd = fmt::format("curl -s --no-progress-meter -f --parallel --parallel-max 4 --cacert '{}' -K '{}'",
                                            cdn.caFile(), config.string());
        const auto t2 = Clock::now();
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
        const auto t3 = Clock::now();
        // Only the last file of each side is checked, by its exact size.
        if (fs::file_size(curlFolder / "mod-199.jar") != kFileSize ||
            fs::file_size(server->dir() / "mods/mod-199.jar") != kFileSize)
            state.SkipWithError("a file is missing or short");
        ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
        curl += std::chrono::duration<double, std::milli>(t3 - t2).count();
    }
    // The times are averaged over the rounds, and the ratio is total over total, which equals the
    // ratio of the averages; for example, 300 ms ours and 250 ms curl per round gives 1.2.
    state.counters["ours_ms"] = ours / round;
    state.counters["curl_parallel_ms"] = curl / round;
    state.counters["ratio_ours_to_curl"] = ours / curl;
    std::printf("PERF modpack_apply_200_files ours_ms=%.1f curl_parallel_ms=%.1f ratio=%.2f\n", ours / round,
                curl / round, ours / curl);
}
// With exactly 3 iterations, `round` ends at 3; the times are taken by hand, and the benchmark's
// own timer is not used for the counters.
BENCHMARK(BM_ApplyModpackVsCurlParallel)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
