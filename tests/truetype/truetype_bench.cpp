// The speed of TrueType text beside its peer, Pillow's ImageDraw.text, in the same run: a line
// of 16-pixel text drawn again and again (a screen redrawn every second), the time per glyph, by
// the core's draw_text on a canvas and by the demo's Gui_draw_text.
// Pillow runs in /usr/bin/python3 (tests/truetype/pillow_bench.py), timing each of its draws,
// which become the iterations of its benchmark here. Beside them, what the glyph cache saves:
// a glyph taken from the cache against one rendered by FreeType each time; a line shaped by
// Raqm instead of HarfBuzz directly; and a line with fallback characters, kept or shaped anew.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "lcdhat/text/faces.h"
#include "lcdhat/text/glyph_cache.h"
#include "gui/lcd_gui.h"
#include "lcdhat/canvas.h"
#include "lcdhat/text.h"
#include "tests/support/child.h"
#include "tests/support/stdout_capture.h"

namespace {

const std::string font_file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int pixel_size = 16;
constexpr const char *line = "The quick brown fox jumps over the lazy dog";
constexpr int glyphs = 43;  // characters of the line, each one glyph
constexpr int pillow_draws = 3000;

void per_glyph(benchmark::State &state, int count = glyphs) {
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["ns_per_glyph"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Draws `text` over and over on a fresh canvas, with the library's shortcuts as the benchmark's
// argument says, and counts the time per glyph.
void draw_repeatedly(benchmark::State &state, const char *text, int text_glyphs) {
    lcdhat::Font_Library library;
    const lcdhat::Result<lcdhat::Font> font = library.load(font_file);
    if (!font) {
        state.SkipWithError(font.error().message.c_str());
        return;
    }
    lcdhat::Canvas canvas;
    canvas.fill(0x2A54);
    library.use_shortcuts(state.range(0) != 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            lcdhat::draw_text(canvas, 4, 100, text, *font, pixel_size, WHITE));
        benchmark::ClobberMemory();
    }
    per_glyph(state, text_glyphs);
}

// direct:1 the line as it is drawn, shaped by HarfBuzz directly; direct:0 shaped by Raqm, as a
// line with right-to-left text or characters from a fallback font is.
void BM_draw_text(benchmark::State &state) {
    draw_repeatedly(state, line, glyphs);
}
BENCHMARK(BM_draw_text)->ArgName("direct")->Arg(1)->Arg(0);

// A line with Chinese from the fallback font, which Raqm shapes: kept:1 drawn again as a screen
// redrawn every second draws it (the line kept from the first time), kept:0 shaped anew each
// time.
void BM_draw_text_fallback(benchmark::State &state) {
    constexpr const char *mixed = "Tag: \u4f60\u597d\u4e16\u754c OK 12:34:56";
    constexpr int mixed_glyphs = 22;
    draw_repeatedly(state, mixed, mixed_glyphs);
}
BENCHMARK(BM_draw_text_fallback)->ArgName("kept")->Arg(1)->Arg(0);

// The demo's call for the same line, onto the frame buffer Image.
void BM_Gui_draw_text(benchmark::State &state) {
    {
        const testsupport::QuietStdout quiet;
        Image_Init(240, 240, 2);
    }
    Gui_Clear(0x2A54);
    const Gui_Font *font = Gui_load_font(font_file.c_str());
    for (auto _ : state) {
        benchmark::DoNotOptimize(Gui_draw_text(4, 100, line, font, pixel_size, WHITE));
        benchmark::ClobberMemory();
    }
    per_glyph(state);
}
BENCHMARK(BM_Gui_draw_text);

void BM_Gui_measure_text(benchmark::State &state) {
    const Gui_Font *font = Gui_load_font(font_file.c_str());
    for (auto _ : state) {
        benchmark::DoNotOptimize(Gui_measure_text(line, font, pixel_size));
    }
    per_glyph(state);
}
BENCHMARK(BM_Gui_measure_text);

void BM_Pillow_ImageDraw_text(benchmark::State &state) {
    const auto run = testsupport::run(
        {{"/usr/bin/python3", LCDHAT_SOURCE_DIR "/tests/truetype/pillow_bench.py", font_file,
          std::to_string(pixel_size), std::to_string(pillow_draws), line}});
    std::vector<double> seconds;
    std::istringstream lines{run.out};
    for (double ns; lines >> ns;) {
        seconds.push_back(ns * 1e-9);
    }
    if (run.status != 0 || seconds.size() != pillow_draws) {
        state.SkipWithError(("pillow_bench.py failed: " + run.err).c_str());
        return;
    }
    std::size_t i = 0;
    for (auto _ : state) {
        state.SetIterationTime(seconds[i++ % seconds.size()]);
    }
    per_glyph(state);
}
BENCHMARK(BM_Pillow_ImageDraw_text)->Iterations(pillow_draws)->UseManualTime();

// Two glyphs in turn from the cache, and rendered anew each time by a cache that holds only the
// last one.
void BM_glyph(benchmark::State &state) {
    lcdhat::text::Faces faces{1, std::size_t{64} << 20};
    const std::shared_ptr<lcdhat::text::Face> face = *faces.get({font_file, 0});
    FT_Face at_size = face->at_size(pixel_size);
    lcdhat::text::Glyph_Cache cache{state.range(0) != 0 ? std::size_t{1} << 20 : 0};
    const std::array<unsigned, 2> glyphs{FT_Get_Char_Index(at_size, 'g'),
                                         FT_Get_Char_Index(at_size, 'W')};
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.get(at_size, face->serial(), pixel_size, glyphs[i++ % 2]));
    }
}
BENCHMARK(BM_glyph)->ArgName("cached")->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
