// The world list of a server with 50 worlds, each with a gzipped level.dat
// and a few region files: the level data is decoded once and then served
// from the cache while the files stay unchanged.
#include <benchmark/benchmark.h>

#include "content/worlds.h"
#include "core/paths.h"
#include "tests/content/nbt_writer.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_server_host.h"

namespace {

namespace fs = std::filesystem;

struct Fixture {
    bv::test::TempDir dir;
    bv::test::TestServerHost host{"/data"};
    std::shared_ptr<bv::Server> server;

    Fixture() {
        bv::ServerConfig config;
        config.id = config.name = config.type = "paper";
        config.dir = bv::pathText(dir.path() / "server");
        server = std::make_shared<bv::Server>(host, config);
        for (int i = 0; i < 50; ++i) {
            const fs::path world = dir.path() / "server" / ("world" + std::to_string(i));
            bv::test::NbtWriter w;
            w.compoundField("").compoundField("Data").stringField("LevelName", "월드 " + std::to_string(i));
            w.longField("LastPlayed", 1000 + i).intField("DataVersion", 3955);
            w.compoundField("Version").stringField("Name", "1.21.1").end();
            // Padding like a real level.dat's game rules and player data.
            for (int k = 0; k < 200; ++k) w.stringField("rule" + std::to_string(k), "true");
            w.end().end();
            bv::test::writeFile(world / "level.dat", bv::test::gzipped(w.bytes()));
            for (int r = 0; r < 8; ++r)
                bv::test::writeFile(world / "region" / ("r." + std::to_string(r) + ".0.mca"), std::string(4096, 'r'));
        }
    }
};

void BM_ListFiftyWorlds(benchmark::State& state) {
    static Fixture fixture;
    bv::listWorlds(*fixture.server);  // the first list fills the cache
    for (auto _ : state) benchmark::DoNotOptimize(bv::listWorlds(*fixture.server));
}
BENCHMARK(BM_ListFiftyWorlds)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
