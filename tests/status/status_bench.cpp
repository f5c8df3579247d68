// What one refresh of lcdhat-status costs in processor time, part by part, on this machine's
// own /proc and /sys and the simulated board in-process with no calls kept:
// - BM_ReadMachine: every value read (Monitor::update: the files, statvfs, getifaddrs);
// - BM_DrawPage/N: page N drawn whole into the frame buffer (its TrueType text, bars, graphs);
// - BM_SendUnchanged: Display_Changes of a frame that the panel already shows (the comparison);
// - BM_Refresh/N: the three together, as the program does once a second on page N;
// - BM_ClearFloor: the frame buffer cleared alone, the least a page's drawing does.
#include <benchmark/benchmark.h>

#include "app/status/draw.h"
#include "app/status/model.h"
#include "app/status/pages.h"
#include "board/cx_lgpio.h"
#include "gui/lcd_gui.h"
#include "lcd/lcd_1inch3.h"
#include "sim/sim.h"
#include "tests/support/board.h"

namespace {

using namespace status;

constexpr std::size_t history = 120;  // the graphs at one refresh a second
constexpr std::uint64_t second_ns = 1'000'000'000;

// The board and panel brought up once, keeping no calls, and the monitor filled with a
// history of readings as two minutes of refreshes would leave it.
struct Screen {
    Faces faces = load_faces();
    Monitor monitor{Machine("/"), history};
    std::uint64_t now_ns = 1'766'300'000 * second_ns;

    Screen() {
        testsupport::BringUp what;
        what.board.trace_capacity = 0;
        testsupport::bring_up(what);
        for (std::size_t i = 0; i < history; ++i) {
            tick();
        }
    }
    void tick() {
        now_ns += second_ns;
        monitor.update(now_ns);
    }
};

Screen &screen() {
    static Screen s;
    return s;
}

Page page_of(const benchmark::State &state) {
    return static_cast<Page>(state.range(0));
}

void BM_ReadMachine(benchmark::State &state) {
    Screen &s = screen();
    for (auto _ : state) {
        s.tick();
        auto status = s.monitor.status();
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(BM_ReadMachine);

void BM_DrawPage(benchmark::State &state) {
    Screen &s = screen();
    if (!s.faces.regular) {
        state.SkipWithError("no font");
        return;
    }
    for (auto _ : state) {
        draw_page(page_of(state), s.monitor, s.faces);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawPage)->DenseRange(0, page_count - 1);

void BM_SendUnchanged(benchmark::State &state) {
    Screen &s = screen();
    draw_page(Page::system, s.monitor, s.faces);
    Display_Changes(Image.buf);
    for (auto _ : state) {
        Display_Changes(Image.buf);
    }
}
BENCHMARK(BM_SendUnchanged);

void BM_Refresh(benchmark::State &state) {
    Screen &s = screen();
    if (!s.faces.regular) {
        state.SkipWithError("no font");
        return;
    }
    for (auto _ : state) {
        s.tick();
        draw_page(page_of(state), s.monitor, s.faces);
        Display_Changes(Image.buf);
    }
}
BENCHMARK(BM_Refresh)->DenseRange(0, page_count - 1);

void BM_ClearFloor(benchmark::State &state) {
    screen();
    for (auto _ : state) {
        Gui_Clear(colour::background);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ClearFloor);

}  // namespace

BENCHMARK_MAIN();
