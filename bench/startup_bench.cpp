// Time from starting the program to its first answered GET /api/state, on an
// empty data folder and on one with 200 servers; beside it the same for the
// bare cpp-httplib server (bench/bare_http_server.cpp). Both announce their
// address in a file, which is read every 200 us.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "platform/platform.h"
#include "tests/fakes/app_process.h"
#include "tests/fakes/registry_files.h"
#include "tests/fakes/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The port and token read back from an address file.
struct Address {
    int port = 0;
    std::string token;
};

// "http://127.0.0.1:<port>/?t=<32 characters>" once the file holds all of it.
std::optional<Address> readAddress(const fs::path& file) {
    const std::string url = bv::test::readFile(file);
    const auto t = url.find("/?t=");
    if (t == std::string::npos || url.size() != t + 4 + 32) return std::nullopt;
    return Address{std::stoi(url.substr(url.rfind(':', t) + 1)), url.substr(t + 4)};
}

// Milliseconds from `started` to the first 200 answer; nullopt on a failure.
std::optional<double> firstAnswer(const fs::path& addressFile, Clock::time_point started) {
    std::optional<Address> address;
    // The file is polled every 200 µs, and the 10 s limit counts from `started`, so it includes
    // the time to spawn the process.
    while (!(address = readAddress(addressFile))) {
        if (Clock::now() - started > 10s) return std::nullopt;
        std::this_thread::sleep_for(200us);
    }
    httplib::Client client("127.0.0.1", address->port);
    // The token is sent in the X-Token header of the first and only request.
    auto r = client.Get("/api/state", {{"X-Token", address->token}});
    if (!r || r->status != 200) return std::nullopt;
    // The time covers the process start, the wait for the address and the request.
    return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

// Sorts the samples and reports the element at size/2 as the median (index 10 of 20) and the first
// as the minimum.
void report(benchmark::State& state, std::vector<double> millis) {
    std::sort(millis.begin(), millis.end());
    state.counters["median_ms"] = millis[millis.size() / 2];
    state.counters["min_ms"] = millis.front();
}

void BM_ProgramStartup(benchmark::State& state) {
    // The argument is 0 or 200, one benchmark run each.
    const int servers = static_cast<int>(state.range(0));
    std::vector<double> millis;
    for (auto _ : state) {
        state.PauseTiming();
        // The temporary folder and the registry are made while timing is paused; with 0 servers no
        // manager.json is written at all.
        bv::test::TempDir dir;
        if (servers > 0) {
            std::vector<nlohmann::json> records;
            for (int i = 0; i < servers; ++i) records.push_back(bv::test::serverRecord(fmt::format("s{}", i)));
            bv::test::writeFile(dir / "data" / "manager.json", bv::test::registryFile(records).dump());
        }
        state.ResumeTiming();
        // t0 is taken just before the program is started, so startup is counted from spawn to the
        // first answer.
        const auto t0 = Clock::now();
        bv::test::AppProcess app(dir / "data", {}, false);
        const auto ms = firstAnswer(dir / "data" / ".rovo-url", t0);
        if (!ms) state.SkipWithError("the program did not answer");
        // A failed round still adds a sample, with the value 0.
        millis.push_back(ms.value_or(0));
    }
    report(state, std::move(millis));
}
BENCHMARK(BM_ProgramStartup)->Arg(0)->Arg(200)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareServerStartup(benchmark::State& state) {
    std::vector<double> millis;
    for (auto _ : state) {
        bv::test::TempDir dir;
        const fs::path file = dir / "address";
        const auto t0 = Clock::now();
        bv::platform::SpawnOptions options;
        options.program = BV_BARE_SERVER_PATH;
        // The bare server gets "3000" and the path of the address file it writes.
        options.args = {"3000", file.string()};
        auto child = bv::platform::spawnProcess(options);
        if (!child) {
            state.SkipWithError("cannot start the bare server");
            // If the process cannot be spawned, the loop stops and the rounds already collected
            // are reported.
            break;
        }
        const auto ms = firstAnswer(file, t0);
        if (!ms) state.SkipWithError("the bare server did not answer");
        millis.push_back(ms.value_or(0));
        (void)bv::platform::terminateProcess(child->pid());
        (void)child->wait();
    }
    report(state, std::move(millis));
}
BENCHMARK(BM_BareServerStartup)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
