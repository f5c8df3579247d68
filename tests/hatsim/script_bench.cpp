// What a long key script costs: 400,000 lines parsed, scheduled and first read, given in time
// order (the floor) and in reverse order (once quadratic: each event was inserted in place).
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "sim/sim.h"

namespace {

constexpr int script_lines = 400'000;

std::string script(bool in_order) {
    constexpr std::array<const char *, 3> names{"UP", "K1", "Center"};
    std::string text;
    for (int i = 0; i < script_lines; ++i) {
        const int n = in_order ? i : script_lines - 1 - i;
        text += std::to_string(n / 1000) + "." + std::to_string(1000 + n % 1000).substr(1) +
                (n % 2 == 0 ? " press " : " release ") + names[n / 2 % names.size()] + "\n";
    }
    return text;
}

void BM_ScheduleScript(benchmark::State &state) {
    const std::string text = script(state.range(0) == 0);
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
