// The panel model's decoding of one full 240 x 240 frame: CASET, RASET, RAMWR and 115,200
// bytes of pixels. The real 8 MHz link takes 115 ms for it; the model must be far faster.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "sim/st7789.h"

namespace {

namespace cmd = hatsim::st7789;
constexpr std::size_t row_bytes = 480;
constexpr std::size_t frame_bytes = row_bytes * 240;

void command(hatsim::St7789 &panel, std::uint8_t c, std::vector<std::uint8_t> params, double t) {
    panel.write({&c, 1}, false, t);
    if (!params.empty()) {
        panel.write(params, true, t);
    }
}

// Arguments: MADCTL, and the bytes per transfer (480: a row at a time, as the driver sends).
void BM_FullFrame(benchmark::State &state) {
    const auto mad = static_cast<std::uint8_t>(state.range(0));
    const auto chunk = static_cast<std::size_t>(state.range(1));
    hatsim::St7789 panel;
    double t = 1.0;
    command(panel, cmd::slpout, {}, t);
    t += 0.2;
    command(panel, cmd::madctl, {mad}, t);
    command(panel, cmd::colmod, {0x05}, t);
    command(panel, cmd::dispon, {}, t);
    std::vector<std::uint8_t> frame(frame_bytes);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    for (auto _ : state) {
        command(panel, cmd::caset, {0, 0, 0, 239}, t);
        command(panel, cmd::raset, {0, 0, 0, 239}, t);
        command(panel, cmd::ramwr, {}, t);
        for (std::size_t at = 0; at < frame.size(); at += chunk) {
            panel.write({frame.data() + at, chunk}, true, t);
        }
        benchmark::DoNotOptimize(panel.memory(17, 23));
        t += 0.12;
    }
    if (panel.frames() != static_cast<std::uint64_t>(state.iterations()) ||
        !panel.warnings().empty()) {
        state.SkipWithError("the frames were not decoded cleanly");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame_bytes));
}
BENCHMARK(BM_FullFrame)
    ->ArgNames({"madctl", "bytes_per_transfer"})
    ->Args({0x60, 480})
    ->Args({0x00, 480})
    ->Args({0x60, frame_bytes})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
