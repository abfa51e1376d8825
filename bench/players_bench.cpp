// Players over HTTP against the real program: the player data of a running
// server with 200 players online (joined through the fake game server's
// console, so the real join parsing counts them) and list files of 5,000
// entries each; then the item list read from its cache file by a fresh
// program, whose process cache is still empty.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "tests/fakes/app_process.h"
#include "tests/fakes/fake_game_server.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/registry_files.h"
#include "tests/fakes/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
using namespace std::chrono_literals;

// This many joins are sent, and the poll below waits until the players answer lists exactly this
// many online.
constexpr int kOnline = 200;
constexpr int kListEntries = 5000;

// Returns the milliseconds elapsed on the steady clock since `since`.
double elapsedMs(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// The element at size/2 after sorting a copy, so with 200 samples it is index 100.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void writeLists(const fs::path& folder) {
    json ops = json::array(), allowed = json::array(), banned = json::array(), ips = json::array();
    for (int i = 0; i < kListEntries; ++i) {
        const std::string name = fmt::format("Player{:05}", i);
        const std::string uuid = fmt::format("00000000-0000-4000-8000-{:012}", i);
        ops.push_back({{"uuid", uuid}, {"name", name}, {"level", 4}, {"bypassesPlayerLimit", false}});
        allowed.push_back({{"uuid", uuid}, {"name", name}});
        banned.push_back({{"uuid", uuid}, {"name", name}, {"created", "2025-01-01 10:00:00 +0900"},
                          {"source", "Server"}, {"expires", "forever"}, {"reason", "도배"}});
        ips.push_back({{"ip", fmt::format("10.{}.{}.{}", i / 65536, i / 256 % 256, i % 256)},
                       {"created", "2025-01-01 10:00:00 +0900"}, {"source", "Server"}, {"expires", "forever"},
                       {"reason", "도배"}});
    }
    // Each list is written indented by two spaces.
    bv::test::writeFile(folder / "ops.json", ops.dump(2));
    bv::test::writeFile(folder / "whitelist.json", allowed.dump(2));
    bv::test::writeFile(folder / "banned-players.json", banned.dump(2));
    bv::test::writeFile(folder / "banned-ips.json", ips.dump(2));
}

void BM_PlayersWith200OnlineAnd5000PerList(benchmark::State& state) {
    // An empty reason means the fake game server jar can be used; otherwise the benchmark ends
    // with that reason.
    if (const std::string why = bv::test::fakeGameServerMissing(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    bv::test::TempDir dir;
    const fs::path data = dir / "data";
    bv::test::writeFile(data / "manager.json",
                        bv::test::registryFile({bv::test::serverRecord("g", "paper",
                                                                       {{"launch", {"-jar", BV_FAKE_GAME_SERVER_JAR}},
                                                                        {"javaPath", "java"},
                                                                        {"javaMajor", 17},
                                                                        {"port", bv::test::unusedPort()},
                                                                        {"minRam", 64},
                                                                        {"maxRam", 256}})})
                            .dump());
    // max-players=500 stays above the 200 players who join.
    bv::test::writeFile(data / "servers/g/server.properties", "max-players=500\n");
    writeLists(data / "servers/g");
    bv::test::AppProcess app(data);
    // The start request must answer 200 and the server must reach "running" before any join
    // command is sent.
    if (app.post("/api/servers/g/action/start", "")->status != 200 || !app.waitStatus("g", "running")) {
        state.SkipWithError("the fake game server did not start");
        return;
    }
    // The join answers are not checked here; the poll below confirms by count that all 200
    // arrived.
    for (int i = 0; i < kOnline; ++i)
        app.post("/api/servers/g/command", json{{"command", fmt::format("join Online{:03}", i)}}.dump());
    auto client = app.client();
    const auto deadline = Clock::now() + 30s;
    size_t online = 0;
    // The poll runs every 50 ms for up to 30 s, and a failed or non-200 answer counts as 0 players
    // online.
    while (online < kOnline && Clock::now() < deadline) {
        auto r = client.Get("/api/servers/g/players");
        online = r && r->status == 200 ? json::parse(r->body)["online"].size() : 0;
        if (online < kOnline) std::this_thread::sleep_for(50ms);
    }
    if (online != kOnline) {
        state.SkipWithError("the joins did not all arrive");
        return;
    }
    // The lists are read at the first request after a change, and kept.
    const auto tFirst = Clock::now();
    // The four timestamps are set to now, so after_change_ms covers those updates plus the one
    // request that reads 4 × 5,000 entries afresh.
    for (const char* file : {"ops.json", "whitelist.json", "banned-players.json", "banned-ips.json"})
        fs::last_write_time(data / "servers/g" / file, fs::file_time_type::clock::now());
    client.Get("/api/servers/g/players");
    state.counters["after_change_ms"] = elapsedMs(tFirst);
    std::vector<double> ms;
    size_t bytes = 0;
    // These 200 timed requests follow the one above, so they measure the kept lists; `bytes` keeps
    // the size of the last answer.
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto r = client.Get("/api/servers/g/players");
        ms.push_back(elapsedMs(t0));
        if (!r || r->status != 200) state.SkipWithError("players failed");
        bytes = r ? r->body.size() : 0;
    }
    state.counters["median_ms"] = median(ms);
    // A median of 10 ms gives 0.2.
    state.counters["of_target_50ms"] = median(ms) / 50.0;
    state.counters["answer_KiB"] = static_cast<double>(bytes) / 1024;
}
BENCHMARK(BM_PlayersWith200OnlineAnd5000PerList)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// A list the size of a current release's (about 1,400 entries).
void writeItemCache(const fs::path& file) {
    // The ids run from item_0000 to item_1399 and the names hold Korean text, so the check below
    // expects exactly 1,400 back.
    json items = json::array();
    for (int i = 0; i < 1400; ++i)
        items.push_back({{"id", fmt::format("item_{:04}", i)}, {"name", fmt::format("아이템 이름 {:04}", i)}});
    bv::test::writeFile(file, items.dump(2));
}

void BM_ItemsFromCacheFileInAFreshProgram(benchmark::State& state) {
    bv::test::TempDir dir;
    const fs::path data = dir / "data";
    bv::test::writeFile(data / "manager.json", bv::test::registryFile({bv::test::serverRecord("g")}).dump());
    writeItemCache(data / "cache/items-ko_kr-1.21.4.json");
    std::vector<double> ms;
    for (auto _ : state) {
        // Starting the program and opening its client are left out of the timing, and each
        // iteration starts a new process, so the request below always meets an empty process
        // cache.
        state.PauseTiming();
        fs::remove(data / ".rovo-url");  // so the address read is this program's
        bv::test::AppProcess app(data);
        auto client = app.client();
        state.ResumeTiming();
        const auto t0 = Clock::now();
        // Only this request falls between t0 and the sample; the AppProcess is destroyed at the
        // end of the iteration body.
        auto r = client.Get("/api/servers/g/items");
        ms.push_back(elapsedMs(t0));
        if (!r || r->status != 200 || json::parse(r->body)["items"].size() != 1400) state.SkipWithError("items failed");
    }
    state.counters["median_ms"] = median(ms);
    // A median of 5 ms gives 0.25.
    state.counters["of_target_20ms"] = median(ms) / 20.0;
}
BENCHMARK(BM_ItemsFromCacheFileInAFreshProgram)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
