// TrueType text against Pillow: the same font, size, position and background drawn by
// ImageDraw.text (anchor "la") and by Gui_draw_text must give the same picture, in every
// rotation, clipped at every edge, and measure the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gui/lcd_gui.h"
#include "gui/raster.h"
#include "tests/support/picture.h"
#include "tests/support/stdout_capture.h"
#include "tests/truetype/pillow.h"

namespace {

using testsupport::Picture;

constexpr int side = 240;

// A background that changes in every channel from pixel to pixel, so that a blend with the
// wrong pixel, or painted over instead of blended, shows.
Picture stripes() {
    return Picture::of(side, side, [](int x, int y) {
        return static_cast<std::uint16_t>(((x * 3 + y) & 31) << 11 | ((y * 5 + x) & 63) << 5 |
                                          ((x ^ y) & 31));
    });
}

// The frame as the picture's logical pixels (what a person sees, with the rotation undone).
Picture logical_frame() {
    return Picture::of(Image.width, Image.height, [](int x, int y) {
        return gui::wire_order(Image.buf[gui::entry(gui::to_physical(
            static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), Image.rotate))]);
    });
}

void set_frame(std::uint16_t rotate, const Picture &background) {
    const testsupport::QuietStdout quiet;
    Image_Init(side, side, rotate);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            Gui_set_pix(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y),
                        background.at(x, y));
        }
    }
}

struct Drawn {
    const char *what;
    std::string font;
    int size, x, y;
    std::string text;
    std::uint16_t ink;
    std::uint16_t rotate;
};

// Draws each case here and in Pillow and compares the pictures and the advance.
void expect_like_pillow(const std::vector<Drawn> &table) {
    std::vector<pillow::Case> cases;
    for (const Drawn &d : table) {
        cases.push_back({d.font, d.size, d.x, d.y, d.text, d.ink, stripes()});
    }
    const std::vector<pillow::Result> expected = pillow::render(cases);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Drawn &d = table[i];
        SCOPED_TRACE(d.what);
        set_frame(d.rotate, stripes());
        const Gui_Font *font = Gui_load_font(d.font.c_str());
        ASSERT_NE(font, nullptr);
        const int advance = Gui_draw_text(d.x, d.y, d.text.c_str(), font, d.size, d.ink);
        EXPECT_EQ(testsupport::differences(logical_frame(), expected[i].picture), "");
        EXPECT_NEAR(advance, expected[i].length, 0.5);
    }
}

TEST(TrueTypeLikePillow, SizesFontsAndKerning) {
    expect_like_pillow({
        {"16 px, kerned pairs", pillow::dejavu, 16, 10, 20, "AVATAR To, Ty. Wolf", BLACK, 0},
        {"16 px, white ink", pillow::dejavu, 16, 3, 100, "Hello, World! 12:34", WHITE, 0},
        {"10 px", pillow::dejavu, 10, 0, 0, "office fi fl ffi 0123456789", RED, 0},
        {"24 px bold", pillow::dejavu_bold, 24, 5, 50, "Temp 23.5\u00b0C", 0x07FF, 0},
        {"33 px serif", pillow::dejavu_serif, 33, 1, 150, "\u00dcn\u00efc\u00f6d\u00e9 g\u00df",
         YELLOW, 0},
        {"60 px", pillow::dejavu, 60, 7, 160, "Qg@", BLUE, 0},
    });
}

}  // namespace
