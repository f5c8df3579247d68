// From the frame buffer through the driver to what a person sees on the simulated panel.
#include <gtest/gtest.h>

#include <functional>

#include "gui/lcd_gui.h"
#include "lcd/lcd_1inch3.h"
#include "sim/sim.h"
#include "tests/support/board.h"
#include "tests/support/picture.h"

namespace {

using testsupport::differences;
using testsupport::panel_view;
using testsupport::Picture;

// A colour for every logical position, different for all 57,600 of them.
constexpr std::uint16_t pattern(int x, int y) {
    // The cast keeps the low 16 bits, so from y = 128 on, the top of y << 9 is cut off; pattern(1,
    // 1) is 248 ^ 512 = 760.
    return static_cast<std::uint16_t>((x * 241 + y * 7) ^ (y << 9));
}

struct Orientation {
    std::uint16_t rotate;
    const char *seen;
    // The logical position that view pixel (x, y) shows.
    std::function<std::pair<int, int>(int, int)> shows;
    // GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
    // instead of the struct's raw bytes.
    friend void PrintTo(const Orientation &c, std::ostream *os) { *os << c.seen; }
};

class Rotation : public testing::TestWithParam<Orientation> {};

TEST_P(Rotation, PictureAppearsWhereTheRotationPutsIt) {
    const Orientation &o = GetParam();
    // The rotation is set before any drawing because Display later receives only the buffer and no
    // rotation.
    testsupport::bring_up({.rotate = o.rotate});
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 240; ++x) {
            Gui_set_pix(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y),
                        pattern(x, y));
        }
    }
    Display(Image.buf);

    EXPECT_EQ(hatsim::frames(), 1u);
    // The expected picture is built from the view's side: each view pixel asks which logical
    // position it shows. With rotate 1, view (0, 0) shows logical (239, 0), so it must have the
    // colour 239 * 241 = 57599.
    const Picture expected = Picture::of(240, 240, [&o](int x, int y) {
        const auto [lx, ly] = o.shows(x, y);
        return pattern(lx, ly);
    });
    EXPECT_EQ(differences(panel_view(), expected), "") << o.seen;
    EXPECT_TRUE(hatsim::warnings().empty());
}

// Coordinates run from 0 to 239, so 239 - x mirrors an axis. The mappings for 1 and 3 undo each
// other: (x, y) becomes (239 - y, x), and the mapping for 3 takes that back to (x, y).
INSTANTIATE_TEST_SUITE_P(AllFour, Rotation,
                         testing::Values(Orientation{2, "upright",
                                                     [](int x, int y) {
                                                         return std::pair{x, y};
                                                     }},
                                         Orientation{0, "upside down",
                                                     [](int x, int y) {
                                                         return std::pair{239 - x, 239 - y};
                                                     }},
                                         Orientation{1, "turned",
                                                     [](int x, int y) {
                                                         return std::pair{239 - y, x};
                                                     }},
                                         Orientation{3, "turned back",
                                                     [](int x, int y) {
                                                         return std::pair{y, 239 - x};
                                                     }}),
                         [](const auto &info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // number is used and not the text in seen, which has spaces.
                             return "rotate" + std::to_string(info.param.rotate);
                         });

// One frame replaces every visible pixel: no power-on noise survives, not even a row.
TEST(FullFrame, LeavesNoNoiseOnTheView) {
    testsupport::bring_up();
    Gui_Clear(BLUE);
    Display(Image.buf);
    EXPECT_EQ(differences(panel_view(), Picture::filled(240, 240, BLUE)), "");

    // No Display follows: Lcd_Clear has to reach the panel by itself, while Image.buf still holds
    // BLUE from the step above.
    Lcd_Clear(YELLOW);
    EXPECT_EQ(differences(panel_view(), Picture::filled(240, 240, YELLOW)), "");
    // One frame from Display and one from Lcd_Clear, which counts as a whole frame too.
    EXPECT_EQ(hatsim::frames(), 2u);
}

TEST(FullFrame, BeforeInitTheViewIsDark) {
    hatsim::reset();
    // The first element spells out std::pair because the list's type is deduced from it; the bare
    // braces after it could not supply one.
    for (const auto &[x, y] : {std::pair{0, 0}, {120, 77}, {239, 239}}) {
        EXPECT_EQ(hatsim::view_pixel(x, y), BLACK);
    }
}

}  // namespace
