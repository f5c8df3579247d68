// What one refresh of lcdhat-status costs in processor time, part by part, on this machine's
// own /proc and /sys and the simulated board in-process with no calls kept:
// - BM_ReadMachine: every value read (Monitor::update: the files, statvfs, getifaddrs);
// - BM_DrawPage/N: page N drawn whole on the canvas (its TrueType text, bars, graphs);
// - BM_SendUnchanged: Panel::write_changes of a frame that the panel already shows (the
//   comparison);
// - BM_Refresh/N: the three together, as the program does once a second on page N;
// - BM_ClearFloor: the canvas cleared alone, the least a page's drawing does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "app/status/draw.h"
#include "app/status/model.h"
#include "app/status/pages.h"
#include "lcdhat/board.h"
#include "lcdhat/canvas.h"
#include "lcdhat/panel.h"
#include "sim/sim.h"
#include "tests/support/board.h"

namespace {

using namespace status;

constexpr std::size_t history = 120;  // the graphs at one refresh a second
constexpr std::uint64_t second_ns = 1'000'000'000;

// The board and panel brought up once, keeping no calls, and the monitor filled with a
// history of readings as two minutes of refreshes would leave it.
struct Screen {
    std::optional<Faces> faces = load_faces();
    Monitor monitor{Machine("/"), history};
    std::uint64_t now_ns = 1'766'300'000 * second_ns;
    lcdhat::Canvas canvas;
    std::optional<lcdhat::Panel> panel;

    Screen() {
        hatsim::BoardConfig config = testsupport::board_with_chips({0});
        config.trace_capacity = 0;
        hatsim::reset(config);
        lcdhat::BoardOptions options;
        options.family = lcdhat::PiFamily::earlier;
        auto board = lcdhat::Board::open_shared(options);
        auto opened = board ? lcdhat::Panel::open(*board) : std::unexpected(board.error());
        if (!opened) {
            std::fprintf(stderr, "status_bench: %s\n", opened.error().message.c_str());
            std::exit(1);
        }
        panel.emplace(std::move(*opened));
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
    if (!s.faces) {
        state.SkipWithError("no font");
        return;
    }
    for (auto _ : state) {
        draw_page(s.canvas, page_of(state), s.monitor, *s.faces);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawPage)->DenseRange(0, page_count - 1);

void BM_SendUnchanged(benchmark::State &state) {
    Screen &s = screen();
    if (!s.faces) {
        state.SkipWithError("no font");
        return;
    }
    draw_page(s.canvas, Page::system, s.monitor, *s.faces);
    (void)s.panel->write_changes(s.canvas.pixels());
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.panel->write_changes(s.canvas.pixels()));
    }
}
BENCHMARK(BM_SendUnchanged);

void BM_Refresh(benchmark::State &state) {
    Screen &s = screen();
    if (!s.faces) {
        state.SkipWithError("no font");
        return;
    }
    for (auto _ : state) {
        s.tick();
        draw_page(s.canvas, page_of(state), s.monitor, *s.faces);
        benchmark::DoNotOptimize(s.panel->write_changes(s.canvas.pixels()));
    }
}
BENCHMARK(BM_Refresh)->DenseRange(0, page_count - 1);

void BM_ClearFloor(benchmark::State &state) {
    Screen &s = screen();
    for (auto _ : state) {
        s.canvas.fill(colour::background);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ClearFloor);

}  // namespace

BENCHMARK_MAIN();
