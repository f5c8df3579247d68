// A key line read on the simulated board: a polling loop makes millions of them, so one must
// cost well under a microsecond of CPU, trace included.
#include <benchmark/benchmark.h>

#include "board/lgpio_api.h"
#include "sim/sim.h"

namespace {

void BM_KeyRead(benchmark::State &state) {
    hatsim::BoardConfig config;
    config.trace_capacity = static_cast<std::size_t>(state.range(0));
    hatsim::reset(config);
    const int chip = lgGpiochipOpen(0);
    lgGpioClaimInput(chip, LG_SET_PULL_UP, 13);
    for (int i = 0; i < 100; ++i) {
        hatsim::glitch(hatsim::Key::UP, 0.01 * i, 0.002);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(lgGpioRead(chip, 13));
    }
}
BENCHMARK(BM_KeyRead)->ArgName("trace_capacity")->Arg(20000)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
