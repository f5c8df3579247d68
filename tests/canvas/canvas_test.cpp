// The core's canvas: positions mapped through its rotation as the frame buffer's pixel writer maps
// them, silent clipping at every edge (also far out, where sums would overflow), the damage it
// records, and the colours it stores in each pixel format.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <vector>

#include "gui/image_canvas.h"
#include "gui/lcd_gui.h"
#include "lcdhat/canvas.h"
#include "lcdhat/pixels.h"
#include "tests/support/stdout_capture.h"

namespace {

using lcdhat::Canvas;
using lcdhat::Rect;
using lcdhat::Rotation;

// The frame buffer's rotations and the canvas's: a pixel set through either lands on the same
// entry of Image.buf, in the same byte order.
TEST(Canvas, ViewOfImageMapsEveryRotationAsGuiSetPix) {
    const std::array<int, 7> samples{0, 1, 17, 119, 120, 238, 239};
    for (std::uint16_t rotate = 0; rotate < 4; ++rotate) {
        SCOPED_TRACE(rotate);
        const testsupport::QuietStdout quiet;
        Image_Init(240, 240, rotate);
        std::fill(std::begin(Image.buf), std::end(Image.buf), 0);
        std::uint16_t color = 1;
        for (const int y : samples) {
            for (const int x : samples) {
                Gui_set_pix(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), color++);
            }
        }
        const std::vector<std::uint16_t> by_gui(Image.buf, Image.buf + lcdhat::panel_pixels);
        std::fill(std::begin(Image.buf), std::end(Image.buf), 0);
        lcdhat::Wire_Canvas canvas = gui::image_canvas();
        color = 1;
        for (const int y : samples) {
            for (const int x : samples) {
                canvas.set_pixel(x, y, color++);
            }
        }
        const std::vector<std::uint16_t> by_canvas(Image.buf, Image.buf + lcdhat::panel_pixels);
        EXPECT_EQ(by_canvas, by_gui);
    }
}

// Upright is the panel's raster turned by upright_quarter_turns: a fresh canvas's top-left
// pixel is the raster's bottom-right one, and each rotation turns it on by a quarter.
TEST(Canvas, RotationsCountFromUpright) {
    struct Case {
        Rotation rotation;
        std::size_t entry;  // of logical (0, 0)
    };
    constexpr std::size_t last = lcdhat::panel_pixels - 1;
    for (const Case c : {Case{Rotation::upright, last}, Case{Rotation::quarter, 239 * 240},
                         Case{Rotation::half, 0}, Case{Rotation::three_quarters, 239}}) {
        Canvas canvas;
        canvas.set_rotation(c.rotation);
        canvas.set_pixel(0, 0, 0x1234);
        EXPECT_EQ(canvas.pixels()[c.entry], 0x1234) << static_cast<int>(c.rotation);
        EXPECT_EQ(canvas.pixel(0, 0), 0x1234);
    }
    EXPECT_EQ(Canvas{}.rotation(), Rotation::upright);
}

// Rectangles anywhere, also across or beyond the edges and at the ends of int: what lies inside
// is drawn, nothing else, and nothing overflows.
TEST(Canvas, FillRectClipsSilently) {
    struct Case {
        const char *what;
        Rect r;
        Rect inside;
    };
    for (const Case &c : std::vector<Case>{
             {"inside", {10, 20, 30, 40}, {10, 20, 30, 40}},
             {"over the top-left corner", {-5, -7, 10, 10}, {0, 0, 5, 3}},
             {"over the bottom-right corner", {235, 230, 10, 20}, {235, 230, 5, 10}},
             {"wider than the canvas", {-100, 5, 1000, 1}, {0, 5, 240, 1}},
             {"wholly left", {-50, 5, 50, 5}, {}},
             {"wholly below", {5, 240, 5, 5}, {}},
             {"no width", {5, 5, 0, 5}, {}},
             {"negative height", {5, 5, 5, -5}, {}},
             {"at the end of int", {INT_MAX - 5, INT_MAX - 5, 100, 100}, {}},
             {"from the start of int", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {}},
             {"across all of int", {INT_MIN / 2, 0, INT_MAX, 2}, {0, 0, 240, 2}},
         }) {
        SCOPED_TRACE(c.what);
        Canvas canvas;
        canvas.set_rotation(Rotation::half);  // the raster's own orientation
        canvas.fill_rect(c.r, 0xF800);
        int count = 0;
        for (int y = 0; y < 240; ++y) {
            for (int x = 0; x < 240; ++x) {
                const bool in = x >= c.inside.x && x < c.inside.right() && y >= c.inside.y &&
                                y < c.inside.bottom();
                count += canvas.pixel(x, y) == 0xF800;
                ASSERT_EQ(canvas.pixel(x, y), in ? 0xF800 : 0) << x << "," << y;
            }
        }
        EXPECT_EQ(count, c.inside.empty() ? 0 : c.inside.w * c.inside.h);
        EXPECT_EQ(canvas.damage(), c.inside);
    }
}

// Lines and circles whose ends lie far outside draw what falls inside, quickly.
TEST(Canvas, FarShapesAreClippedAndCheap) {
    Canvas canvas;
    canvas.set_rotation(Rotation::half);
    canvas.draw_line(-1000000000, 10, 1000000000, 10, 0xFFFF);
    for (int x = 0; x < 240; ++x) {
        ASSERT_EQ(canvas.pixel(x, 10), 0xFFFF) << x;
    }
    canvas.draw_line(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0x07E0);
    for (int i = 0; i < 240; ++i) {
        ASSERT_EQ(canvas.pixel(i, i), 0x07E0) << i;
    }
    canvas.draw_line(-2000000000, 100, 2000000000, 101, 0x001F, 3);
    EXPECT_EQ(canvas.pixel(0, 100), 0x001F);
    EXPECT_EQ(canvas.pixel(239, 101), 0x001F);
    // A circle far larger than the canvas whose outline crosses it.
    canvas.clear();
    canvas.draw_circle(120, 1000000120, 1000000000, 0xFFFF);
    int lit = 0;
    for (int x = 0; x < 240; ++x) {
        lit += canvas.pixel(x, 120) == 0xFFFF;
    }
    EXPECT_EQ(lit, 240);
    canvas.fill_circle(120, -2000000000, 2000000100, 0xF800);
    EXPECT_EQ(canvas.pixel(0, 99), 0xF800);  // the disc's top reaches row 100 at its middle
    EXPECT_EQ(canvas.pixel(120, 100), 0xF800);
    EXPECT_EQ(canvas.pixel(120, 101), 0);
}

// The end points of a sloped line are both drawn, with every column between.
TEST(Canvas, LinesJoinTheirEnds) {
    struct Case {
        int x0, y0, x1, y1;
    };
    for (const Case c :
         {Case{3, 4, 50, 20}, Case{50, 20, 3, 4}, Case{10, 100, 12, 10}, Case{0, 239, 239, 0}}) {
        Canvas canvas;
        canvas.set_rotation(Rotation::half);
        canvas.draw_line(c.x0, c.y0, c.x1, c.y1, 0xFFFF);
        EXPECT_EQ(canvas.pixel(c.x0, c.y0), 0xFFFF);
        EXPECT_EQ(canvas.pixel(c.x1, c.y1), 0xFFFF);
        const bool x_major = std::abs(c.x1 - c.x0) >= std::abs(c.y1 - c.y0);
        const int lo = x_major ? std::min(c.x0, c.x1) : std::min(c.y0, c.y1);
        const int hi = x_major ? std::max(c.x0, c.x1) : std::max(c.y0, c.y1);
        for (int t = lo; t <= hi; ++t) {
            int lit = 0;
            for (int u = 0; u < 240; ++u) {
                lit += (x_major ? canvas.pixel(t, u) : canvas.pixel(u, t)) == 0xFFFF;
            }
            EXPECT_EQ(lit, 1) << t;
        }
    }
}

// Damage: what the calls may have changed, in raster coordinates, merged; taken and begun anew.
TEST(Canvas, DamageIsWhatTheDrawingReached) {
    Canvas canvas;  // upright: logical (x, y) is raster (239 - x, 239 - y)
    EXPECT_TRUE(canvas.damage().empty());
    canvas.fill_rect({0, 0, 10, 5}, 0xFFFF);
    EXPECT_EQ(canvas.damage(), (Rect{230, 235, 10, 5}));
    canvas.set_pixel(239, 239, 1);
    EXPECT_EQ(canvas.damage(), (Rect{0, 0, 240, 240}));
    EXPECT_EQ(canvas.take_damage(), (Rect{0, 0, 240, 240}));
    EXPECT_TRUE(canvas.damage().empty());
    // Outside the clip: nothing drawn, no damage.
    canvas.set_clip({100, 100, 20, 20});
    canvas.fill_rect({0, 0, 50, 50}, 0xFFFF);
    canvas.draw_line(0, 0, 90, 0, 0xFFFF);
    canvas.draw_circle(10, 10, 5, 0xFFFF);
    EXPECT_TRUE(canvas.damage().empty());
    canvas.set_rotation(Rotation::half);
    canvas.draw_circle(110, 110, 100, 0xFFFF);  // its box covers the clip, its outline not
    EXPECT_EQ(canvas.damage(), (Rect{100, 100, 20, 20}));
    canvas.take_damage();
    canvas.draw_rect({105, 106, 4, 3}, 0xF800);
    EXPECT_EQ(canvas.damage(), (Rect{105, 106, 4, 3}));
}

// Both formats hold the same colours; only the bytes in memory differ.
TEST(Canvas, PixelFormatsStoreTheSameColours) {
    Canvas native;
    lcdhat::Wire_Canvas wire;
    native.fill_rect({0, 0, 3, 3}, 0x12AB);
    wire.fill_rect({0, 0, 3, 3}, 0x12AB);
    EXPECT_EQ(native.pixel(1, 1), 0x12AB);
    EXPECT_EQ(wire.pixel(1, 1), 0x12AB);
    EXPECT_EQ(native.pixels().back(), 0x12AB);
    EXPECT_EQ(wire.pixels().back(), 0xAB12);
}

TEST(Canvas, CoverageBlendsInkOverTheFrame) {
    struct Case {
        std::uint16_t under, ink;
        std::uint8_t alpha;
        std::uint16_t expected;
    };
    for (const Case c : {Case{0x0000, 0xFFFF, 255, 0xFFFF}, Case{0x1234, 0xFFFF, 0, 0x1234},
                         Case{0x0000, 0xFFFF, 128, lcdhat::rgb565(128, 128, 128)},
                         Case{0xF800, 0x001F, 51, lcdhat::pack_nearest({204, 0, 51})}}) {
        Canvas canvas;
        canvas.fill(c.under);
        const std::array<std::uint8_t, 1> coverage{c.alpha};
        canvas.blend_coverage({5, 5, 1, 1}, coverage, c.ink);
        EXPECT_EQ(canvas.pixel(5, 5), c.expected) << int{c.alpha};
        EXPECT_EQ(canvas.pixel(4, 5), c.under);
    }
}

TEST(Pixels, PackingAndWidening) {
    struct Case {
        std::uint8_t r, g, b;
        std::uint16_t packed;
    };
    for (const Case c :
         {Case{0, 0, 0, 0x0000}, Case{255, 255, 255, 0xFFFF}, Case{0x30, 0x20, 0x10, 0x3102},
          Case{255, 0, 0, 0xF800}, Case{0, 255, 0, 0x07E0}, Case{0, 0, 255, 0x001F}}) {
        EXPECT_EQ(lcdhat::rgb565(c.r, c.g, c.b), c.packed);
        EXPECT_EQ(lcdhat::pack({c.r, c.g, c.b}), c.packed);
    }
    // Widening repeats each field's top bits below it: 5 bits v to v << 3 | v >> 2, 6 bits to
    // v << 2 | v >> 4. The frames' PNGs, hatsim's views and Python's rgb() give these bytes.
    struct Wide {
        std::uint16_t value;
        lcdhat::Rgb8 rgb;
    };
    for (const Wide w :
         {Wide{0x0000, {0, 0, 0}}, Wide{0xFFFF, {255, 255, 255}}, Wide{0xF800, {255, 0, 0}},
          Wide{0x07E0, {0, 255, 0}}, Wide{0x001F, {0, 0, 255}}, Wide{0x0821, {8, 4, 8}},
          Wide{0x8410, {132, 130, 132}}, Wide{0x7BEF, {123, 125, 123}},
          Wide{0x1234, {16, 69, 165}}}) {
        EXPECT_EQ(lcdhat::widen(w.value), w.rgb) << std::hex << w.value;
    }
    // High byte first in memory: the bytes exchanged on a little-endian machine.
    if constexpr (std::endian::native == std::endian::little) {
        EXPECT_EQ(lcdhat::Wire565::store(0x1234), 0x3412);
    }
    EXPECT_EQ(lcdhat::Wire565::load(lcdhat::Wire565::store(0xF81F)), 0xF81F);
    // Widening repeats the top bits, so every value survives the way back.
    for (unsigned v = 0; v <= 0xFFFF; ++v) {
        const auto c = static_cast<std::uint16_t>(v);
        ASSERT_EQ(lcdhat::pack(lcdhat::widen(c)), c);
        ASSERT_EQ(lcdhat::pack_nearest(lcdhat::widen(c)), c);
    }
}

}  // namespace
