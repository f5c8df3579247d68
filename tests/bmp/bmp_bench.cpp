// Loading a full-frame 240 x 240, 24-bit bitmap into the demo's frame (half a turn): the file
// read, 172,800 bytes of pixels and 57,600 Gui_set_pix calls.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gui/lcd_gui.h"
#include "tests/support/files.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_dir.h"

namespace {

// Lowest byte first, as BMP stores its numbers: 54 becomes 36 00 00 00 in hex.
void put32(std::vector<std::uint8_t> &out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

// A 40-byte header file of a colour gradient.
std::vector<std::uint8_t> full_frame_24bit() {
    // A row takes 720 bytes, already a multiple of 4, so the pixel loop adds no padding.
    constexpr std::uint32_t side = 240, pixel_bytes = side * side * 3;
    std::vector<std::uint8_t> out{'B', 'M'};
    put32(out, 54 + pixel_bytes);
    put32(out, 0);
    put32(out, 54);
    // Planes and bit depth are two 16-bit fields written as one value: 1 | 24 << 16 gives the
    // bytes 01 00 18 00. The positive height means that rows run bottom-up.
    for (std::uint32_t v :
         {40u, side, side, 1u | 24u << 16, 0u, pixel_bytes, 2835u, 2835u, 0u, 0u}) {
        put32(out, v);
    }
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            // Blue, green, red. With x and y below 240, x ^ y stays below 256, so no cast loses
            // bits.
            out.insert(out.end(), {static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>(y),
                                   static_cast<std::uint8_t>(x)});
        }
    }
    return out;
}

void BM_LoadFullFrame24Bit(benchmark::State &state) {
    const testsupport::TempDir dir;
    const std::string path = (dir / "full-frame.bmp").string();
    const std::vector<std::uint8_t> file = full_frame_24bit();
    // The file is built and written before the timed loop, so only loading is measured.
    if (!testsupport::write_file(
            path, std::string_view(reinterpret_cast<const char *>(file.data()), file.size()))) {
        state.SkipWithError("cannot write the bitmap");
        return;
    }
    const testsupport::QuietStdout quiet;
    Image_Init(240, 240, 2);
    for (auto _ : state) {
        // After SkipWithError the loop has to be left explicitly, hence the break.
        if (Gui_show_bmp(path.c_str()) != 0) {
            state.SkipWithError("Gui_show_bmp failed");
            break;
        }
        benchmark::DoNotOptimize(Image.buf[0]);
    }
    // Counts pixels, 57,600 per iteration, so the report shows pixels per second.
    state.SetItemsProcessed(state.iterations() * 240 * 240);
}
BENCHMARK(BM_LoadFullFrame24Bit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
