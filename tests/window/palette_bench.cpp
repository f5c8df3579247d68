// What the GIF recording's palette costs for a frame of many colours, the demo's bitmap (5,507
// colours in 240 x 240 pixels):
// - BM_ReduceColours: the whole of it, the palette of 255 chosen and every pixel's entry by
//   error diffusion, as hatsim --record does for such a frame;
// - BM_GiflibMedianCut: the peer, giflib's own quantizer (GifQuantizeBuffer) on the same pixels,
//   a median cut whose entries each pixel takes without diffusion (and off by 5.5 to 6.4 a
//   channel on this picture).
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstdlib>
#include <vector>

#include "sim/png.h"
#include "tests/app/support.h"
#include "tools/hatsim/palette.h"

namespace {

std::vector<hatsim::Rgb8> bitmap() {
    const apptest::Picture p = apptest::read_bmp24(apptest::built("1.3inch_demo1.bmp"));
    if (p.width == 0) {
        std::abort();  // the demo's bitmap is made by the build: nothing to measure without it
    }
    std::vector<hatsim::Rgb8> out;
    for (const std::uint16_t c : p.colours) {
        out.push_back(hatsim::expand_rgb565(c));
    }
    return out;
}

constexpr int colours = 255;  // the last of 256 is the transparent entry

void BM_ReduceColours(benchmark::State &state) {
    const std::vector<hatsim::Rgb8> pixels = bitmap();
    for (auto _ : state) {
        hatsim_tool::Palette p = hatsim_tool::reduce_colours({pixels, apptest::view, {}}, colours);
        benchmark::DoNotOptimize(p.index.data());
    }
}
BENCHMARK(BM_ReduceColours)->Unit(benchmark::kMillisecond);

void BM_GiflibMedianCut(benchmark::State &state) {
    const std::vector<hatsim::Rgb8> pixels = bitmap();
    std::vector<GifByteType> r, g, b;
    for (const hatsim::Rgb8 c : pixels) {
        r.push_back(c.r);
        g.push_back(c.g);
        b.push_back(c.b);
    }
    std::vector<GifByteType> out(pixels.size());
    std::vector<GifColorType> map(colours);
    for (auto _ : state) {
        int size = colours;
        if (GifQuantizeBuffer(static_cast<unsigned>(pixels.size()), 1, &size, r.data(), g.data(),
                              b.data(), out.data(), map.data()) != GIF_OK) {
            state.SkipWithError("GifQuantizeBuffer failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_GiflibMedianCut)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
