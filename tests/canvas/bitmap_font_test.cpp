// The bitmap fonts on a canvas: a line of cells as the demo's Gui_draw_str draws it pixel by pixel
// (the model of the demo's calls, tests/drawmodel/demo_model.h) inside the picture, in every
// rotation, with and without a background; clipped silently at the edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "gui/image_canvas.h"
#include "gui/lcd_gui.h"
#include "lcdhat/bitmap_font.h"
#include "tests/drawmodel/demo_model.h"
#include "tests/support/stdout_capture.h"

namespace {

TEST(BitmapFont, LineOfCellsAsGuiDrawStrDrawsIt) {
    struct Case {
        const Font_Def *demo;
        const lcdhat::Bitmap_Font *core;
        std::uint16_t background;
    };
    for (std::uint16_t rotate = 0; rotate < 4; ++rotate) {
        for (const Case c : {Case{&Font16, &lcdhat::font16(), NO_BACKGROUND},
                             Case{&Font24, &lcdhat::font24(), 0x07E0}}) {
            SCOPED_TRACE(rotate);
            demomodel::Model model;
            model.width = model.height = 240;
            model.rotate = rotate;
            model.clear(0x001F);
            model.draw_str(5, 30, "Hi {lcd}~!", *c.demo, 0xF800, c.background);
            EXPECT_EQ(model.out, "");
            const std::vector<std::uint16_t> by_demo(model.buf.begin(),
                                                     model.buf.begin() + lcdhat::panel_pixels);
            {
                const testsupport::QuietStdout quiet;
                Image_Init(240, 240, rotate);
            }
            Gui_Clear(0x001F);
            lcdhat::Wire_Canvas canvas = gui::image_canvas();
            const int end = lcdhat::draw_string(canvas, 5, 30, "Hi {lcd}~!", *c.core, 0xF800,
                                                c.background == NO_BACKGROUND
                                                    ? std::nullopt
                                                    : std::optional<std::uint16_t>{c.background});
            EXPECT_EQ(end, 5 + 10 * c.core->width);
            const std::vector<std::uint16_t> by_core(Image.buf, Image.buf + lcdhat::panel_pixels);
            EXPECT_EQ(by_core, by_demo);
        }
    }
}

TEST(BitmapFont, ClippedAndMissingCharactersLeaveTheirCells) {
    lcdhat::Canvas canvas;
    canvas.set_rotation(lcdhat::Rotation::half);
    lcdhat::draw_string(canvas, -5, -10, "\x01W\x7F", lcdhat::font24(), 0xFFFF, 0x0001);
    // The first and last characters are not in the font: their cells keep the black.
    EXPECT_EQ(canvas.pixel(0, 0), 0);
    EXPECT_NE(std::count(canvas.pixels().begin(), canvas.pixels().end(), 0xFFFF), 0);
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 240; ++x) {
            const bool in_w = x >= 12 && x < 12 + 17 && y < 14;
            if (!in_w) {
                ASSERT_EQ(canvas.pixel(x, y), 0) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(canvas.damage(), (lcdhat::Rect{12, 0, 17, 14}));
    EXPECT_EQ(lcdhat::draw_string(canvas, 2000000000, 0, "abc", lcdhat::font16(), 1), 1 << 30);
}

}  // namespace
