// What sending a frame costs the processor, on the simulated board in-process with no calls
// kept (its own model of the panel included), beside a floor in the same run:
// - BM_WriteChanges_Whole: write_changes of a frame that differs from the panel everywhere
//   (two pictures in turn);
// - BM_WriteChanges_Small: write_changes of a 20 x 20 square changed and back;
// - BM_WriteChanges_Nothing: write_changes of the frame the panel shows;
// - BM_Write_Whole: write of the whole panel (what Python's show(full=True) asks for);
// - BM_SwapFloor: each pixel of a frame turned high byte first into a buffer, the least any
//   send of the whole frame does.
// Each whole-frame case also reports its link time on the board's clock (link_ms) and its
// transfers, one send measured outside the timed loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "lcdhat/board.h"
#include "lcdhat/panel.h"
#include "sim/sim.h"
#include "tests/support/board.h"

namespace {

using Frame = std::vector<std::uint16_t>;

Frame pattern(std::uint16_t seed) {
    Frame f(lcdhat::panel_pixels);
    for (std::size_t i = 0; i < f.size(); ++i) {
        f[i] = static_cast<std::uint16_t>(i * 2654435761u >> 7 ^ seed);
    }
    return f;
}

struct Bench_Panel {
    std::optional<lcdhat::Panel> panel;

    explicit Bench_Panel(std::size_t trace_capacity = 0) {
        hatsim::BoardConfig config = testsupport::board_with_chips({0});
        config.trace_capacity = trace_capacity;
        hatsim::reset(config);
        lcdhat::BoardOptions options;
        options.family = lcdhat::PiFamily::earlier;
        auto board = lcdhat::Board::open_shared(options);
        auto opened = board ? lcdhat::Panel::open(*board) : std::unexpected(board.error());
        if (!opened) {
            std::fprintf(stderr, "panel_bench: %s\n", opened.error().message.c_str());
            std::exit(1);
        }
        panel.emplace(std::move(*opened));
    }
};

// One send of `next` after `first`, timed on the board's clock, with its transfers counted.
template <typename Send>
void link_counters(benchmark::State &state, const Frame &first, const Frame &next, Send send) {
    Bench_Panel b(1 << 16);
    (void)b.panel->write_changes(first);
    hatsim::clear_trace();
    const double start = hatsim::now();
    (void)send(*b.panel, next);
    state.counters["link_ms"] = (hatsim::now() - start) * 1e3;
    double transfers = 0;
    for (const auto &e : hatsim::trace()) {
        transfers += e.call == hatsim::Call::SpiWrite ? 1 : 0;
    }
    state.counters["transfers"] = transfers;
}

void BM_WriteChanges_Whole(benchmark::State &state) {
    const Frame frames[2] = {pattern(1), pattern(0xFFFE)};
    const auto send = [](lcdhat::Panel &p, const Frame &f) { return p.write_changes(f); };
    {
        Bench_Panel b;
        std::size_t i = 0;
        for (auto _ : state) {
            benchmark::DoNotOptimize(send(*b.panel, frames[++i % 2]));
        }
    }
    link_counters(state, frames[0], frames[1], send);
}
BENCHMARK(BM_WriteChanges_Whole)->Unit(benchmark::kMicrosecond);

void BM_Write_Whole(benchmark::State &state) {
    const Frame frames[2] = {pattern(1), pattern(0xFFFE)};
    const auto send = [](lcdhat::Panel &p, const Frame &f) {
        return p.write(f, lcdhat::panel_rect);
    };
    {
        Bench_Panel b;
        std::size_t i = 0;
        for (auto _ : state) {
            benchmark::DoNotOptimize(send(*b.panel, frames[++i % 2]));
        }
    }
    link_counters(state, frames[0], frames[1], send);
}
BENCHMARK(BM_Write_Whole)->Unit(benchmark::kMicrosecond);

void BM_WriteChanges_Small(benchmark::State &state) {
    Frame frames[2] = {pattern(1), pattern(1)};
    for (std::size_t y = 100; y < 120; ++y) {
        for (std::size_t x = 100; x < 120; ++x) {
            frames[1][y * lcdhat::panel_width + x] ^= 0xFFFF;
        }
    }
    Bench_Panel b;
    (void)b.panel->write_changes(frames[0]);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(b.panel->write_changes(frames[++i % 2]));
    }
}
BENCHMARK(BM_WriteChanges_Small)->Unit(benchmark::kMicrosecond);

void BM_WriteChanges_Nothing(benchmark::State &state) {
    const Frame frame = pattern(1);
    Bench_Panel b;
    (void)b.panel->write_changes(frame);
    for (auto _ : state) {
        benchmark::DoNotOptimize(b.panel->write_changes(frame));
    }
}
BENCHMARK(BM_WriteChanges_Nothing)->Unit(benchmark::kMicrosecond);

void BM_SwapFloor(benchmark::State &state) {
    const Frame frame = pattern(1);
    std::vector<std::uint8_t> out(frame.size() * 2);
    for (auto _ : state) {
        for (std::size_t i = 0; i < frame.size(); ++i) {
            out[2 * i] = static_cast<std::uint8_t>(frame[i] >> 8);
            out[2 * i + 1] = static_cast<std::uint8_t>(frame[i]);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SwapFloor)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
