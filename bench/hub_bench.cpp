// The statistics tick publishes one server summary per running server every
// two seconds, and every open page holds one subscriber. A publication costs
// one encoding plus one queue push per subscriber.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include "core/hub.h"

namespace {

using nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// A running Paper server's summary, with the keys in the order the page gets.
ordered_json summary() {
    return ordered_json{
        {"id", "3f9c2a7e"},      {"name", "야생 서버 <시즌 2>"},
        {"type", "paper"},       {"typeName", "Paper"},
        {"mcVersion", "1.21.4"}, {"loaderVersion", ""},
        {"status", "running"},   {"port", 25565},
        {"players", {"Steve", "alex_01", "철수", "영희"}},
        {"progress", -1.0},      {"progressText", ""},
        {"memMB", 3172},         {"cpu", 12.5},
        {"minRam", 1024},        {"maxRam", 4096},
        {"uptime", 86400},       {"lastError", ""},
        {"tunnelAddress", "example-tunnel.joinmc.link"},
        {"installed", true},     {"addons", {"plugins"}},
        {"dir", "/home/user/.local/share/brightvane/servers/3f9c2a7e"},
        {"javaMajor", 21},       {"busy", ""},
        {"autoStart", false},    {"edition", "java"},
        {"crossplay", true},     {"canCrossplay", true},
        {"bedrockPort", 19132},  {"tunnelBedrock", ""},
        {"signaling", ""},       {"oldTransport", false},
        {"netherNet", false},    {"packs", {"datapacks", "resourcepack"}},
    };
}

// Readers empty their queues every so often, as stream threads would, so the
// measurement covers delivery rather than the full-queue skip.
void drainAll(std::vector<std::shared_ptr<bv::HubQueue>>& queues) {
    bv::hubMsg m;
    for (auto& q : queues)
        while (q->tryPop(m)) {
        }
}

// Times `rounds` blocks of 200 publications on each hub, alternating, so both
// see the same machine state; returns ns per publication for each.
std::pair<double, double> interleaved(bv::Hub& a, std::vector<std::shared_ptr<bv::HubQueue>>& queuesA,
                                      bv::Hub& b, std::vector<std::shared_ptr<bv::HubQueue>>& queuesB,
                                      const ordered_json& value, int rounds) {
    Clock::duration spentA{}, spentB{};
    auto block = [&value](bv::Hub& hub, std::vector<std::shared_ptr<bv::HubQueue>>& queues) {
        auto start = Clock::now();
        for (int i = 0; i < 200; ++i) hub.publish("server", value);
        drainAll(queues);
        return Clock::now() - start;
    };
    for (int r = 0; r < rounds; ++r) {
        spentA += block(a, queuesA);
        spentB += block(b, queuesB);
    }
    auto ns = [rounds](Clock::duration d) {
        return std::chrono::duration<double, std::nano>(d).count() / (rounds * 200.0);
    };
    return {ns(spentA), ns(spentB)};
}

// Arg: number of subscribers. The benchmark's own time is one publication
// with that many subscribers. The counters compare it with a reference taken
// in the same run, alternating with it: the same publication with nobody
// listening (the encoding alone), and give the difference per subscriber.
void BM_Publish(benchmark::State& state) {
    const auto subscribers = static_cast<int>(state.range(0));
    const ordered_json value = summary();
    bv::Hub hub;
    std::vector<std::shared_ptr<bv::HubQueue>> queues;
    for (int i = 0; i < subscribers; ++i) queues.push_back(hub.subscribe());

    int i = 0;
    for (auto _ : state) {
        hub.publish("server", value);
        if (++i % 200 == 0) drainAll(queues);
    }

    bv::Hub idle;
    std::vector<std::shared_ptr<bv::HubQueue>> none;
    auto [withSubs, encodeOnly] = interleaved(hub, queues, idle, none, value, 100);
    state.counters["encode_only_ns"] = encodeOnly;
    state.counters["publish_ns"] = withSubs;
    if (subscribers > 0) state.counters["per_subscriber_ns"] = (withSubs - encodeOnly) / subscribers;
}

}  // namespace

BENCHMARK(BM_Publish)->Arg(0)->Arg(50)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
