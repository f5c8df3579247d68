// What a long key script costs: 400,000 lines parsed, scheduled and first read, given in time
// order (the floor) and in reverse order (once quadratic: each event was inserted in place).
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "sim/sim.h"
#include "tests/hatsim/long_script.h"

namespace {

void BM_ScheduleScript(benchmark::State &state) {
    const std::string text = hatsimtest::long_script(state.range(0) == 0);
    for (auto _ : state) {
        hatsim::reset();
        const hatsim::KeyScript parsed = hatsim::parse_key_script(text);
        hatsim::schedule(*parsed.events);
        for (const hatsim::Key k : {hatsim::Key::UP, hatsim::Key::K1, hatsim::Key::Center}) {
            benchmark::DoNotOptimize(hatsim::key_down(k));
        }
    }
    state.SetLabel(state.range(0) == 0 ? "in order (floor)" : "reversed");
}
BENCHMARK(BM_ScheduleScript)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
