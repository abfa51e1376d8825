// cleanLine runs on every console line of every running server.
#include <benchmark/benchmark.h>

#include <string>

#include "core/text.h"

namespace {

// Each iteration cleans one line, and kIsRate divides the iteration count by the elapsed time,
// which turns it into lines per second.
void runCleanLine(benchmark::State& state, const std::string& line) {
    for (auto _ : state) benchmark::DoNotOptimize(bv::cleanLine(line));
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

void BM_CleanLinePlain(benchmark::State& state) {
    // Plain ASCII with a CRLF ending serves as the baseline.
    runCleanLine(state, "[14:02:37] [Server thread/INFO]: Steve joined the game\r\n");
}

void BM_CleanLineColoured(benchmark::State& state) {
    // ANSI escape sequences and § colour codes are mixed with Korean text.
    runCleanLine(state,
                 "\x1b[0;36m[14:02:37 INFO]: \x1b[m§e[서버] §a철수§r님이 §l다이아몬드§r를 "
                 "찾았습니다\x1b[m\r\n");
}

void BM_CleanLineKorean(benchmark::State& state) {
    // Multibyte UTF-8 text without any colour codes.
    runCleanLine(state, "[14:02:37] [Server thread/INFO]: <철수> 안녕하세요 다들 반가워요\r\n");
}

}  // namespace

BENCHMARK(BM_CleanLinePlain);
BENCHMARK(BM_CleanLineColoured);
BENCHMARK(BM_CleanLineKorean);

BENCHMARK_MAIN();
