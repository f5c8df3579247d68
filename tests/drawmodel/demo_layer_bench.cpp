// Drawing whole screens beside their floor, in the demonstration's geometry (240 x 240, half
// turn): the demo's first screen, the key-test screen at rest and one full line of Font24.
//
// Beside them the same shapes drawn by the core's canvas itself, over the same frame buffer in
// the same rotation: what the demo's layer costs on top of the core (its range tests, its 16-bit
// positions and its dots). The core's circles are its own (with the dots at 45 degrees that the
// demo's lack), so those screens differ from the demo's by a few pixels.
//
// The floor of a screen is what storing it can cost at least: a memset of the frame where the
// screen starts with a clear, plus the pixels that the screen changes stored one by one. Those
// pixels are found once, by comparing the drawn screen with its background alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "app/demo.h"
#include "fonts/fonts.h"
#include "gui/lcd_gui.h"
#include "lcdhat/bitmap_font.h"
#include "lcdhat/canvas.h"
#include "tests/app/support.h"

namespace {

void set_up_frame() {
    [[maybe_unused]] static const bool initialised = [] {
        Image_Init(240, 240, 2);  // the demonstration's geometry, once: it prints a line
        return true;
    }();
}

// The key-test screen as Key_Task first draws it: every key at rest.
void draw_key_screen() {
    Gui_Clear(WHITE);
    for (const apptest::KeyDef &key : apptest::keys) {
        Gui_draw_rectangle(key.x1, key.y1, key.x2, key.y2, BLACK, 1, gui::filled);
    }
}

// Fourteen characters of 17 x 24 fill a line of the 240-pixel picture.
constexpr const char *full_line = "1.3inch LCD!Aa";

struct Screen {
    std::function<void()> draw;
    std::uint16_t background;  // the colour the screen starts from
    bool clears;               // whether drawing it begins with a clear to that colour
};

Screen screen(int which, std::uint16_t text_background = NO_BACKGROUND) {
    switch (which) {
        case 0:
            // Lambdas, not the functions: a std::function made from a function binds a reference
            // to it, which UBSan reports as misaligned where code addresses carry the Thumb bit.
            return {[] { Demo_draw_first_screen(); }, WHITE, true};
        case 1:
            return {[] { draw_key_screen(); }, WHITE, true};
        default:
            return {
                [text_background] { Gui_draw_str(0, 0, full_line, Font24, RED, text_background); },
                BLUE, false};
    }
}

// The entries that drawing the screen changes, with their values.
struct Touched {
    std::vector<std::uint32_t> entries;
    std::vector<std::uint16_t> values;
};

Touched touched_by(const Screen &s) {
    set_up_frame();
    Gui_Clear(s.background);
    std::vector<std::uint16_t> before(std::begin(Image.buf), std::end(Image.buf));
    s.draw();
    Touched t;
    for (std::size_t i = 0; i < gui::buffer_pixels; ++i) {
        if (Image.buf[i] != before[i]) {
            t.entries.push_back(static_cast<std::uint32_t>(i));
            t.values.push_back(Image.buf[i]);
        }
    }
    return t;
}

void report(benchmark::State &state, std::size_t touched) {
    state.counters["touched_px"] = static_cast<double>(touched);
}

void BM_Draw(benchmark::State &state, int which, std::uint16_t text_background) {
    const Screen s = screen(which, text_background);
    const Touched t = touched_by(s);
    Gui_Clear(s.background);
    for (auto _ : state) {
        s.draw();
        benchmark::ClobberMemory();
    }
    report(state, t.entries.size());
}

// The core canvas over Image: the demo's half turn is the canvas's upright.
lcdhat::Wire_Canvas core_canvas() {
    static_assert(lcdhat::rotation_for_raster_turns(2) == lcdhat::Rotation::upright);
    return lcdhat::Wire_Canvas::view(
        std::span<std::uint16_t, lcdhat::panel_pixels>{Image.buf, lcdhat::panel_pixels});
}

// The screens in the core's calls: a dot of size n at (x, y) is the square from (x - 1, y - 1),
// a filled rectangle from corner (x1, y1) to (x2, y2) covers x2 - x1 + 1 columns and y2 - y1 rows.
void core_screen(lcdhat::Wire_Canvas &c, int which, std::uint16_t text_background) {
    switch (which) {
        case 0:
            c.fill(WHITE);
            c.fill_rect({29, 17, 12, 12}, RED);
            c.fill_rect({9, 9, 152, 2}, BLUE);
            c.fill_rect({4, 9, 2, 222}, RED);
            c.fill_rect({104, 19, 57, 2}, BLUE);
            c.fill_rect({104, 19, 2, 32}, BLUE);
            c.fill_rect({104, 49, 57, 2}, BLUE);
            c.fill_rect({159, 19, 2, 32}, BLUE);
            c.draw_circle(199, 39, 20, RED);
            c.fill_circle(199, 39, 10, YELLOW);
            lcdhat::draw_string(c, 10, 60, "abc3210!", lcdhat::font24(), RED);
            lcdhat::draw_string(c, 10, 100, "1.3inch LCD!", lcdhat::font24(), BLACK);
            lcdhat::draw_string(c, 10, 140, "CORVANTEX!", lcdhat::font24(), GREEN);
            return;
        case 1:
            c.fill(WHITE);
            for (const apptest::KeyDef &key : apptest::keys) {
                c.fill_rect({key.x1 - 1, key.y1 - 1, key.x2 - key.x1 + 1, key.y2 - key.y1}, BLACK);
            }
            return;
        default:
            lcdhat::draw_string(c, 0, 0, full_line, lcdhat::font24(), RED,
                                text_background == NO_BACKGROUND
                                    ? std::nullopt
                                    : std::optional<std::uint16_t>{text_background});
            return;
    }
}

void BM_Core(benchmark::State &state, int which, std::uint16_t text_background) {
    const Screen s = screen(which, text_background);
    const Touched t = touched_by(s);
    Gui_Clear(s.background);
    lcdhat::Wire_Canvas canvas = core_canvas();
    for (auto _ : state) {
        core_screen(canvas, which, text_background);
        benchmark::ClobberMemory();
    }
    report(state, t.entries.size());
}

void BM_Floor(benchmark::State &state, int which, std::uint16_t text_background) {
    const Screen s = screen(which, text_background);
    const Touched t = touched_by(s);
    Gui_Clear(s.background);
    // The screens that clear start from WHITE, whose two bytes are alike: one memset.
    const auto fill = static_cast<std::uint8_t>(s.background);
    const std::span<std::uint16_t> frame{Image.buf, gui::frame_pixels};
    for (auto _ : state) {
        if (s.clears) {
            std::memset(frame.data(), fill, frame.size_bytes());
        }
        for (std::size_t i = 0; i < t.entries.size(); ++i) {
            Image.buf[t.entries[i]] = t.values[i];
        }
        benchmark::ClobberMemory();
    }
    report(state, t.entries.size());
}

BENCHMARK_CAPTURE(BM_Draw, FirstScreen, 0, NO_BACKGROUND);
BENCHMARK_CAPTURE(BM_Floor, FirstScreen, 0, NO_BACKGROUND);
BENCHMARK_CAPTURE(BM_Core, FirstScreen, 0, NO_BACKGROUND);
BENCHMARK_CAPTURE(BM_Draw, KeyScreen, 1, NO_BACKGROUND);
BENCHMARK_CAPTURE(BM_Floor, KeyScreen, 1, NO_BACKGROUND);
BENCHMARK_CAPTURE(BM_Core, KeyScreen, 1, NO_BACKGROUND);
BENCHMARK_CAPTURE(BM_Draw, Font24LineInk, 2, NO_BACKGROUND);
BENCHMARK_CAPTURE(BM_Floor, Font24LineInk, 2, NO_BACKGROUND);
BENCHMARK_CAPTURE(BM_Core, Font24LineInk, 2, NO_BACKGROUND);
BENCHMARK_CAPTURE(BM_Draw, Font24LineOnBlack, 2, BLACK);
BENCHMARK_CAPTURE(BM_Floor, Font24LineOnBlack, 2, BLACK);
BENCHMARK_CAPTURE(BM_Core, Font24LineOnBlack, 2, BLACK);

}  // namespace

BENCHMARK_MAIN();
