// Listing 300 plugin and mod jars, each with 200 class entries besides its
// metadata, a third each of plugin.yml, fabric.mod.json and mods.toml with
// a manifest. "Cold" moves every jar's modification time before each round,
// so every jar is opened and read again (the files themselves stay in the
// page cache); "Warm" is every listing after the first.
#include <benchmark/benchmark.h>

#include <chrono>

#include "content/addons.h"
#include "tests/fakes/archive_builder.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_server_host.h"

namespace {

namespace fs = std::filesystem;

struct Fixture {
    bv::test::TempDir dir;
    bv::test::TestServerHost host{"/data"};
    // A hybrid type, which takes both plugins and mods.
    std::shared_ptr<bv::Server> server = bv::test::makeServer(host, "h", "arclight-fabric", dir.path() / "server");
    std::vector<fs::path> jars;

    Fixture() {
        fs::create_directories(dir.path() / "server" / "mods");
        const std::string filler(2048, 'c');
        for (int i = 0; i < 300; ++i) {
            const std::string n = std::to_string(i);
            std::vector<bv::test::ArchiveItem> items;
            for (int k = 0; k < 200; ++k)
                items.push_back(bv::test::fileItem("com/example/m" + n + "/C" + std::to_string(k) + ".class", filler + n));
            if (i % 3 == 0) {
                items.push_back(bv::test::fileItem("plugin.yml", "name: Plugin" + n + "\nversion: 1." + n + "\nmain: a.B\n"));
            } else if (i % 3 == 1) {
                items.push_back(bv::test::fileItem(
                    "fabric.mod.json", R"({"schemaVersion":1,"id":"m)" + n + R"(","name":"Mod )" + n + R"(","version":"2.)" + n + "\"}"));
            } else {
                items.push_back(bv::test::fileItem("META-INF/mods.toml", "modLoader=\"javafml\"\n[[mods]]\nmodId=\"f" + n +
                                                                             "\"\nversion=\"${file.jarVersion}\"\ndisplayName=\"Forge " + n + "\"\n"));
                items.push_back(bv::test::fileItem("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\nImplementation-Version: 3." + n + "\n"));
            }
            jars.push_back(dir.path() / "server" / "mods" / ("mod" + n + (i % 10 == 0 ? ".jar.disabled" : ".jar")));
            bv::test::writeZip(jars.back(), items);
        }
    }
    void touchAll() {
        const auto now = fs::file_time_type::clock::now();
        for (const auto& jar : jars) fs::last_write_time(jar, now);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_ListAddonsCold(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        fixture().touchAll();
        state.ResumeTiming();
        auto list = bv::listAddons(*fixture().server, "mods");
        if (!list || list->size() != 300) state.SkipWithError("listing failed");
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_ListAddonsCold)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly();

void BM_ListAddonsWarm(benchmark::State& state) {
    bv::listAddons(*fixture().server, "mods");
    for (auto _ : state) {
        auto list = bv::listAddons(*fixture().server, "mods");
        if (!list || list->size() != 300) state.SkipWithError("listing failed");
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_ListAddonsWarm)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
