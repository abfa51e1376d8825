// A million short output lines read through Server::readOutput into a
// console that four viewers follow over real console streams on loopback,
// one of which never reads (and, for reference, with no viewers at all). Against the same generator piped through `cat`
// in the same run. Reports lines per second reaching the console, the ratio
// to `cat`, and the buffer and queue sizes at the end (bounded: ≤ 4000 and
// ≤ 1024 whatever the viewers do).
//
// Generators: `seq 1000000` (a pure measure of our side) and the fake game
// server's `--burst 1000000` (realistic lines with a log prefix).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "api/http_server.h"
#include "platform/platform.h"
#include "server/console_stream.h"
#include "server/server.h"
#include "tests/fakes/fake_game_server.h"
#include "tests/fakes/raw_http.h"
#include "tests/fakes/test_server_host.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kLines = 1'000'000;
constexpr const char* kToken = "tok";

std::string shellQuote(const std::string& s) { return "'" + s + "'"; }

// The generator as a shell command line.
std::string generator(int kind) {
    if (kind == 0) return "seq " + std::to_string(kLines);
    return "java -jar " + shellQuote(BV_FAKE_GAME_SERVER_JAR) + " --burst " + std::to_string(kLines) +
           " nogui < /dev/null";
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A viewer that reads its stream and throws the bytes away.
class ReadingViewer {
public:
    explicit ReadingViewer(int port) {
        thread_ = std::thread([this, port] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(60s);
            client.Get(std::string("/api/console?t=") + kToken,
                       {{"Host", "127.0.0.1:" + std::to_string(port)}},
                       [this](const char*, size_t n) {
                           bytes_ += n;
                           return true;
                       });
        });
    }
    ~ReadingViewer() { thread_.join(); }
    uint64_t bytes() const { return bytes_; }

private:
    std::atomic<uint64_t> bytes_{0};
    std::thread thread_;
};

void BM_ReadOutputWithViewers(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const bool viewers = state.range(1) != 0;
    if (kind == 1 && !bv::test::fakeGameServerMissing().empty()) {
        state.SkipWithError(bv::test::fakeGameServerMissing().c_str());
        return;
    }
    bv::test::TestServerHost host;
    bv::ServerConfig config;
    config.id = "bench";
    config.type = "paper";
    bv::Server server(host, config);
    server.setStatus(bv::status::kRunning);

    bv::Router router;
    router.add("GET", "/api/console", [&server](const httplib::Request& req, httplib::Response& res,
                                                const bv::PathParams&) { bv::getServerConsole(req, res, server); });
    bv::ApiServerOptions options;
    options.keepAliveTimeout = 1s;
    bv::ApiServer api(kToken, router, options);
    const int port = api.bind().value_or(0);
    if (port == 0 || !api.start()) {
        state.SkipWithError("could not start the API server");
        return;
    }
    bv::test::RawHttp stalled(port);  // sends its request, then never reads
    std::vector<std::unique_ptr<ReadingViewer>> readers;
    if (viewers) {
        stalled.send(bv::test::rawRequest("GET", std::string("/api/console?t=") + kToken,
                                          "127.0.0.1:" + std::to_string(port)));
        for (int i = 0; i < 3; ++i) readers.push_back(std::make_unique<ReadingViewer>(port));
        while (server.console().subscriberCount() < 4) std::this_thread::sleep_for(1ms);
    }

    double ours = 0, cat = 0;
    int64_t reached = 0;
    for (auto _ : state) {
        const int64_t before = server.console().lines().empty() ? 0 : server.console().lines().back().seq;
        auto child = bv::platform::spawnProcess({"/bin/sh", {"-c", generator(kind)}, {}, std::nullopt});
        if (!child) {
            state.SkipWithError(child.error().what.c_str());
            break;
        }
        child->input().close();
        const auto t0 = Clock::now();
        server.readOutput(child->output());
        ours = secondsSince(t0);
        (void)child->wait();
        reached = server.console().lines().back().seq - before;

        const auto t1 = Clock::now();
        if (std::system((generator(kind) + " | cat > /dev/null").c_str()) != 0) state.SkipWithError("cat failed");
        cat = secondsSince(t1);
    }
    const auto queues = server.console().queueSizes();
    state.counters["lines_per_s"] = static_cast<double>(reached) / ours;
    state.counters["cat_lines_per_s"] = kLines / cat;
    state.counters["ratio_to_cat"] = (static_cast<double>(reached) / ours) / (kLines / cat);
    state.counters["lines_reached"] = static_cast<double>(reached);
    state.counters["buffer_lines"] = static_cast<double>(server.console().lines().size());
    if (viewers) {
        state.counters["max_queue"] = static_cast<double>(*std::max_element(queues.begin(), queues.end()));
        state.counters["viewer_MiB"] = static_cast<double>(readers[0]->bytes()) / (1 << 20);
    }
    stalled.close();
    api.stop();  // ends the reading viewers' streams
    readers.clear();
}
BENCHMARK(BM_ReadOutputWithViewers)
    ->ArgNames({"fake_game_server", "viewers"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The parser alone on lines like a busy server's: none of them changes state.
void BM_ParseLine(benchmark::State& state) {
    bv::test::TestServerHost host;
    bv::ServerConfig config;
    config.type = "paper";
    bv::Server server(host, config);
    server.setStatus(bv::status::kRunning);
    const std::vector<std::string> lines = {
        "[12:00:00 INFO]: burst line 123456",
        "[12:00:00 WARN]: Can't keep up! Is the server overloaded? Running 2034ms or 40 ticks behind",
        "[12:00:00 INFO]: <steve> has anyone seen my diamonds? I left them in the chest near spawn",
        "[12:00:00 INFO]: [Essentials] Loaded 38514 items from items.json.",
    };
    size_t i = 0;
    for (auto _ : state) server.parseLine(lines[i++ % lines.size()]);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseLine);

}  // namespace

BENCHMARK_MAIN();
