// Drawing into the frame buffer: the demonstration's first screen, and one full line of Font24.
#include <benchmark/benchmark.h>

#include "app/demo.h"
#include "fonts/fonts.h"
#include "gui/lcd_gui.h"
#include "tests/support/stdout_capture.h"

namespace {

void set_up_frame() {
    [[maybe_unused]] static const bool initialised = [] {
        const testsupport::QuietStdout quiet;  // the line Image_Init prints
        Image_Init(240, 240, 2);               // the demonstration's geometry, once
        return true;
    }();
    Gui_Clear(WHITE);
}

void BM_FirstScreen(benchmark::State &state) {
    set_up_frame();
    for (auto _ : state) {
        Demo_draw_first_screen();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FirstScreen);

// Fourteen characters of 17 x 24 fill a line of the 240-pixel picture; arg 0 paints only the
// ink, arg 1 the whole cells on a black background.
void BM_Font24Line(benchmark::State &state) {
    set_up_frame();
    const std::uint16_t background = state.range(0) == 0 ? NO_BACKGROUND : BLACK;
    for (auto _ : state) {
        Gui_draw_str(0, 0, "1.3inch LCD!Aa", Font24, RED, background);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 14);
}
BENCHMARK(BM_Font24Line)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
