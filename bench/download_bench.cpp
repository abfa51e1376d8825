// Downloading a 1 GiB body from a loopback server with SHA-256 verification,
// against `curl -s -o` of the same URL in the same run. Reports both
// throughputs, their ratio, and how much resident memory grew during our
// download (the body must stream to disk, never sit in memory).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/digest.h"
#include "core/download.h"
#include "platform/platform.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
// The 1 GiB body is this 1 MiB block repeated 1024 times.
constexpr int64_t kBlock = 1 << 20;
constexpr int64_t kBodySize = int64_t{1} << 30;

const std::string& block() {
    // The block is built once, on the first call, from generatedByte of each index; later calls
    // reuse it.
    static const std::string b = [] {
        std::string s(kBlock, '\0');
        for (int64_t i = 0; i < kBlock; ++i) s[i] = static_cast<char>(bv::test::generatedByte(i));
        return s;
    }();
    return b;
}

// The digest is computed locally over the same 1024 blocks the server sends, so the expected hash
// needs no 1 GiB buffer.
std::string expectedSha256() {
    bv::Digest d(bv::DigestAlgo::Sha256);
    for (int64_t i = 0; i < kBodySize / kBlock; ++i) d.update(block().data(), block().size());
    return d.hexFinal();
}

void serveBigBody(bv::test::FakeHttpServer& fake) {
    fake.handle("/big.bin", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(kBodySize, "application/octet-stream",
                                 [](size_t offset, size_t, httplib::DataSink& sink) {
                                     // The offset within the block picks the start, and n stops at
                                     // the block's end or the body's end: an offset of 1.5 MiB
                                     // gives start 512 KiB and n 512 KiB.
                                     const size_t start = offset % kBlock;
                                     const size_t n = std::min<size_t>(kBlock - start, kBodySize - offset);
                                     return sink.write(block().data() + start, n);
                                 });
    });
}

// Gives 0 when the resident size cannot be read.
uint64_t rss() {
    return bv::platform::processResidentBytes(bv::platform::currentProcessId()).value_or(0);
}

void BM_DownloadVsCurl(benchmark::State& state) {
    bv::test::FakeHttpServer fake;
    serveBigBody(fake);
    bv::test::TempDir dir;
    const std::string url = fake.url("/big.bin");
    const std::string expect = "sha256:" + expectedSha256();
    double ours = 0, curl = 0;
    uint64_t rssGrowth = 0;
    for (auto _ : state) {
        const uint64_t before = rss();
        std::atomic<uint64_t> peak{before};
        // RSS is sampled on each progress callback, and peak keeps the largest value seen during
        // the download.
        auto progress = [&](int64_t, int64_t) { peak = std::max<uint64_t>(peak, rss()); };
        auto t0 = Clock::now();
        auto ok = bv::downloadFileH(url, dir / "ours.bin", expect, {}, progress);
        auto t1 = Clock::now();
        if (!ok) state.SkipWithError(ok.error().message().c_str());
        const std::string cmd = "curl -s -o '" + (dir / "curl.bin").string() + "' '" + url + "'";
        auto t2 = Clock::now();
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
        auto t3 = Clock::now();
        // Both rates are bytes per second over the fixed body size and are converted to MiB per
        // second when reported.
        ours = kBodySize / std::chrono::duration<double>(t1 - t0).count();
        curl = kBodySize / std::chrono::duration<double>(t3 - t2).count();
        // Only the last iteration's figures reach the counters, because each pass overwrites them.
        rssGrowth = peak - before;
        // The files are removed so that each iteration writes fresh files.
        std::filesystem::remove(dir / "ours.bin");
        std::filesystem::remove(dir / "curl.bin");
    }
    state.counters["ours_MiB_per_s"] = ours / (1 << 20);
    state.counters["curl_MiB_per_s"] = curl / (1 << 20);
    state.counters["ratio_ours_to_curl"] = ours / curl;
    state.counters["rss_growth_MiB"] = static_cast<double>(rssGrowth) / (1 << 20);
}
// Real time is used because the serving and the curl download run outside the benchmark thread.
BENCHMARK(BM_DownloadVsCurl)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
