// What one whole-frame transfer costs the CPU on the simulated board.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "gui/lcd_gui.h"
#include "lcd/lcd_1inch3.h"
#include "sim/sim.h"
#include "tests/support/board.h"

namespace {

void BM_Display(benchmark::State &state) {
    testsupport::bring_up();
    Gui_Clear(BLUE);
    const double start = hatsim::now();
    const auto first = hatsim::frames();
    for (auto _ : state) {
        Display(Image.buf);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(lcd::frame_bytes));
    // Simulated link time of one frame, for comparison with the CPU time.
    state.counters["sim_s_per_frame"] =
        (hatsim::now() - start) / static_cast<double>(hatsim::frames() - first);
}
BENCHMARK(BM_Display)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
