// What one look at the keys costs (Keys_wait with a timeout of 0: a clock read, a read of the
// keys and the events worked out), on the simulated board in-process with no calls kept:
// - BM_LookAsGroup: the eleven lines read with one lgGroupRead, as Keys_Init claims them;
// - BM_LookOneByOne: the lines read with eleven lgGpioRead, as where the group cannot be had;
// - BM_GroupReadFloor: one lgGroupRead and one lguTimestamp alone, the least a look can cost.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "board/cx_lgpio.h"
#include "board/lgpio_api.h"
#include "keys/keys.h"
#include "sim/sim.h"
#include "tests/support/stdout_capture.h"

namespace {

// A board that keeps no calls, as under hatsim, with the keys claimed.
bool keys_up(bool one_by_one) {
    hatsim::BoardConfig config;
    config.trace_capacity = 0;
    hatsim::reset(config);
    const testsupport::QuietStdout quiet;
    if (Lgpio_export() != 0) {
        return false;
    }
    if (one_by_one) {
        Lgpio_set_pinmode(Key_gpio(Key::K1), board::pin_mode_input);
    }
    Keys_Init();
    return true;
}

void look(benchmark::State &state, bool one_by_one) {
    if (!keys_up(one_by_one)) {
        state.SkipWithError("no GPIO chip");
        return;
    }
    for (auto _ : state) {
        Key_Event e{};
        benchmark::DoNotOptimize(Keys_wait(e, 0));
    }
}

void BM_LookAsGroup(benchmark::State &state) {
    look(state, false);
}
BENCHMARK(BM_LookAsGroup);

void BM_LookOneByOne(benchmark::State &state) {
    look(state, true);
}
BENCHMARK(BM_LookOneByOne);

void BM_GroupReadFloor(benchmark::State &state) {
    if (!keys_up(false)) {
        state.SkipWithError("no GPIO chip");
        return;
    }
    std::uint64_t bits = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lguTimestamp());
        benchmark::DoNotOptimize(lgGroupRead(Gpio_handle, Key_gpio(Key::K1), &bits));
    }
}
BENCHMARK(BM_GroupReadFloor);

}  // namespace

BENCHMARK_MAIN();
