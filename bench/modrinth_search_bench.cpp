// What the program adds to a Modrinth search: the same search asked of the
// fake Modrinth directly and through GET …/modrinth/search, with a query of
// Latin letters and a Korean one the dictionary translates. The figure is the
// difference of the medians (target: at most 10 ms).
#include <benchmark/benchmark.h>

#include <algorithm>

#include <fmt/format.h>

#include "tests/fakes/app_process.h"
#include "tests/fakes/fake_modrinth.h"
#include "tests/fakes/registry_files.h"
#include "tests/fakes/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// The vector is taken by value and sorted, then the element at size/2 is returned; for an even
// count that is the upper of the two middle values, so with 200 samples it is index 100.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Median milliseconds of `get` over the iterations.
template <class Get>
double medianMs(int iterations, Get get) {
    std::vector<double> ms;
    for (int i = 0; i < iterations; ++i) {
        const auto t0 = Clock::now();
        // A single failed request ends the measurement and returns -1, and the caller treats any
        // negative result as a failed search.
        if (!get()) return -1;
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return median(ms);
}

// Twenty plugin hits, each with a 200-character description, so the answer carries some size; the
// downloads run from 0 to 19,000.
json twentyHits() {
    json hits = json::array();
    for (int i = 0; i < 20; ++i)
        hits.push_back({{"project_id", fmt::format("P{:03}", i)}, {"slug", fmt::format("project-{}", i)},
                        {"title", fmt::format("Project {}", i)}, {"description", std::string(200, 'd')},
                        {"icon_url", "https://cdn.example/icon.png"}, {"downloads", 1000 * i}, {"author", "someone"},
                        {"display_categories", {"utility", "paper"}}, {"project_type", "plugin"}});
    return hits;
}

void BM_SearchThroughTheProgram(benchmark::State& state) {
    bv::test::FakeModrinth mr;
    mr.setSearchHits(twentyHits(), 20);
    bv::test::TempDir dir;
    bv::test::writeFile(dir / "data/manager.json", bv::test::registryFile({bv::test::serverRecord("g")}).dump());
    bv::test::AppProcess app(dir / "data");
    auto direct = httplib::Client(mr.http().base());
    auto program = app.client();
    // The direct request carries these facets, URL-encoded, together with index, limit and offset.
    const std::string facets = R"([["categories:paper","categories:spigot","categories:bukkit"],["versions:1.21.4"]])";
    const auto ok = [](const httplib::Result& r) { return r && r->status == 200; };
    constexpr int kRuns = 200;
    // There is one iteration, and in it each of the three medians comes from 200 sequential
    // requests; the fake alone is measured first.
    for (auto _ : state) {
        const double fake = medianMs(kRuns, [&] {
            return ok(direct.Get(fmt::format("/v2/search?facets={}&index=relevance&limit=20&offset=0&query=minimap",
                                             httplib::detail::encode_query_param(facets))));
        });
        const double latin = medianMs(kRuns, [&] {
            return ok(program.Get("/api/servers/g/modrinth/search?kind=plugins&q=minimap&sort=relevance&offset=0"));
        });
        const double korean = medianMs(kRuns, [&] {
            // This is the percent-encoded Korean query.
            return ok(program.Get("/api/servers/g/modrinth/search?kind=plugins&q=%EB%AF%B8%EB%8B%88%EB%A7%B5"
                                  "&sort=relevance&offset=0"));
        });
        if (fake < 0 || latin < 0 || korean < 0) state.SkipWithError("a search failed");
        state.counters["fake_ms"] = fake;
        // The added cost is the program's median minus the median of the fake answering directly.
        state.counters["added_latin_ms"] = latin - fake;
        state.counters["added_korean_ms"] = korean - fake;
        // The worse of the two added times is expressed in units of 10 ms, and a non-positive
        // difference counts as 0; for example, latin 12, korean 15 and fake 3 give (15 − 3) / 10 =
        // 1.2.
        state.counters["of_target_10ms"] = std::max(latin, korean) - fake > 0 ? (std::max(latin, korean) - fake) / 10 : 0;
    }
}
BENCHMARK(BM_SearchThroughTheProgram)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
