// What one whole-frame transfer costs the CPU on the simulated board.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "board/cx_lgpio.h"
#include "gui/lcd_gui.h"
#include "lcd/lcd_1inch3.h"
#include "sim/sim.h"

namespace {

void bring_up() {
    hatsim::reset();
    // The bring-up prints its console lines; keep them out of the benchmark's report.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    Image_Init(240, 240, 2);
    Lgpio_export();
    Lcd_Init();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(null);
    close(saved);
    Gui_Clear(BLUE);
}

void BM_Display(benchmark::State &state) {
    bring_up();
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
