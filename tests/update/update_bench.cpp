// What an update costs: the link time and bytes of a key's rectangle sent by Display_Changes
// and by Display_Window against the whole frame of Display (all at 8 MHz on the simulated
// board), and the CPU time of each, finding the changes and planning the windows included.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "gui/lcd_gui.h"
#include "lcd/lcd_1inch3.h"
#include "sim/sim.h"
#include "tests/support/board.h"
#include "tests/support/stdout_capture.h"
#include "tests/update/sent.h"

namespace {

// The UP key of the demo, as Gui_draw_rectangle takes it: 41 x 20 pixels.
constexpr std::uint16_t key_x1 = 40, key_y1 = 70, key_x2 = 80, key_y2 = 90;
// The same pixels in the raster under the half turn.
constexpr std::uint16_t key_xs = 160, key_ys = 151, key_xe = 201, key_ye = 171;

// The board and panel brought up at the default clock, a white frame on the panel.
void white_panel() {
    {
        const testsupport::QuietStdout quiet;
        Lcd_Set_Spi_Speed(lcd::spi_speed_hz);
    }
    testsupport::bring_up();
    Gui_Clear(WHITE);
    Display(Image.buf);
}

void toggle_key(std::int64_t i) {
    Gui_draw_rectangle(key_x1, key_y1, key_x2, key_y2, i % 2 ? BLACK : GREEN, 1, 1);
}

// Link time and bytes of one update, measured on the simulated board outside the timed loop.
template <typename Update>
void link_counters(benchmark::State &state, Update update) {
    hatsim::clear_trace();
    const double start = hatsim::now();
    update();
    state.counters["link_ms"] = (hatsim::now() - start) * 1e3;
    state.counters["link_bytes"] =
        static_cast<double>(updatetest::decode(hatsim::trace()).link_bytes);
}

// The UP key turned green and back, each time sent by `update`.
template <typename Update>
void key_updates(benchmark::State &state, Update update) {
    white_panel();
    std::int64_t i = 0;
    for (auto _ : state) {
        toggle_key(i++);
        update();
    }
    toggle_key(i);
    link_counters(state, update);
}

void BM_Display_WholeFrame(benchmark::State &state) {
    key_updates(state, [] { Display(Image.buf); });
}
BENCHMARK(BM_Display_WholeFrame)->Unit(benchmark::kMicrosecond);

void BM_DisplayWindow_Key(benchmark::State &state) {
    key_updates(state, [] { Display_Window(Image.buf, key_xs, key_ys, key_xe, key_ye); });
}
BENCHMARK(BM_DisplayWindow_Key)->Unit(benchmark::kMicrosecond);

void BM_DisplayChanges_Key(benchmark::State &state) {
    key_updates(state, [] { Display_Changes(Image.buf); });
}
BENCHMARK(BM_DisplayChanges_Key)->Unit(benchmark::kMicrosecond);

// The floor of Display_Changes: comparing a frame that did not change.
void BM_DisplayChanges_Nothing(benchmark::State &state) {
    white_panel();
    for (auto _ : state) {
        Display_Changes(Image.buf);
    }
    link_counters(state, [] { Display_Changes(Image.buf); });
}
BENCHMARK(BM_DisplayChanges_Nothing)->Unit(benchmark::kMicrosecond);

// The planner's hard case: single pixels scattered over the whole frame.
void BM_DisplayChanges_ScatteredPixels(benchmark::State &state) {
    white_panel();
    std::mt19937 rng(1);
    const auto scatter = [&] {
        for (int k = 0; k < 200; ++k) {
            Gui_set_pix(static_cast<std::uint16_t>(rng() % 240),
                        static_cast<std::uint16_t>(rng() % 240), static_cast<std::uint16_t>(rng()));
        }
    };
    for (auto _ : state) {
        scatter();
        Display_Changes(Image.buf);
    }
    scatter();
    link_counters(state, [] { Display_Changes(Image.buf); });
}
BENCHMARK(BM_DisplayChanges_ScatteredPixels)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
