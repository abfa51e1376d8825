// The real program with 200 registered servers: median latency of
// GET /api/state over loopback; then, with no server, resident memory and
// processor use while it sits idle for 30 s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "platform/platform.h"
#include "tests/fakes/app_process.h"
#include "tests/fakes/registry_files.h"
#include "tests/fakes/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

void BM_StateWith200Servers(benchmark::State& state) {
    bv::test::TempDir dir;
    std::vector<nlohmann::json> servers;
    // Server ids run from s0 to s199.
    for (int i = 0; i < 200; ++i) servers.push_back(bv::test::serverRecord(fmt::format("s{}", i)));
    bv::test::writeFile(dir / "data" / "manager.json", bv::test::registryFile(servers).dump());
    bv::test::AppProcess app(dir / "data");
    auto client = app.client();
    std::vector<double> micros;
    size_t bytes = 0;
    // The loop runs 500 sequential requests on one client, timed in microseconds.
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto r = client.Get("/api/state");
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        if (!r || r->status != 200) state.SkipWithError("state failed");
        bytes = r ? r->body.size() : 0;
    }
    std::sort(micros.begin(), micros.end());
    // This is index 250 of the 500 sorted samples.
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["answer_KiB"] = static_cast<double>(bytes) / 1024;
}
BENCHMARK(BM_StateWith200Servers)->Iterations(500)->Unit(benchmark::kMicrosecond)->UseRealTime();

// In a single round the process sits for 30 s; a reading that is unavailable counts as 0.
void BM_IdleWithoutServers(benchmark::State& state) {
    for (auto _ : state) {
        bv::test::TempDir dir;
        bv::test::AppProcess app(dir / "data");
        const auto pid = app.pid();
        const auto cpu0 = bv::platform::processCpuTime(pid).value_or(0ns);
        std::this_thread::sleep_for(30s);
        const auto cpu1 = bv::platform::processCpuTime(pid).value_or(0ns);
        // Resident memory is read after the idle period, in MiB (1 << 20 bytes).
        state.counters["rss_MiB"] =
            static_cast<double>(bv::platform::processResidentBytes(pid).value_or(0)) / (1 << 20);
        // The CPU time spent during the 30 s, as a percentage of that wall time; for example, 0.3
        // s of CPU gives 1%.
        state.counters["cpu_percent"] = std::chrono::duration<double>(cpu1 - cpu0).count() / 30.0 * 100.0;
    }
}
BENCHMARK(BM_IdleWithoutServers)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
