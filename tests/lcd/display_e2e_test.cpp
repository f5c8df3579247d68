// From the frame buffer through the driver to what a person sees on the simulated panel.
#include <gtest/gtest.h>

#include <functional>

#include "board/cx_lgpio.h"
#include "gui/lcd_gui.h"
#include "lcd/lcd_1inch3.h"
#include "sim/sim.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// A colour for every logical position, different for all 57,600 of them.
constexpr std::uint16_t pattern(int x, int y) {
    return static_cast<std::uint16_t>((x * 241 + y * 7) ^ (y << 9));
}

void bring_up(std::uint16_t rotate) {
    hatsim::BoardConfig config;
    config.gpiochips = {0, 4};
    hatsim::reset(config);
    CaptureStdout();
    Image_Init(240, 240, rotate);
    Lgpio_export();
    Lcd_Init();
    GetCapturedStdout();
}

struct Orientation {
    std::uint16_t rotate;
    const char *seen;
    // The logical position that view pixel (x, y) shows.
    std::function<std::pair<int, int>(int, int)> shows;
    friend void PrintTo(const Orientation &c, std::ostream *os) { *os << c.seen; }
};

class Rotation : public testing::TestWithParam<Orientation> {};

TEST_P(Rotation, PictureAppearsWhereTheRotationPutsIt) {
    const Orientation &o = GetParam();
    bring_up(o.rotate);
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 240; ++x) {
            Gui_set_pix(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y),
                        pattern(x, y));
        }
    }
    Display(Image.buf);

    EXPECT_EQ(hatsim::frames(), 1u);
    int wrong = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 240; ++x) {
            const auto [lx, ly] = o.shows(x, y);
            if (hatsim::view_pixel(x, y) != pattern(lx, ly) && ++wrong <= 5) {
                ADD_FAILURE() << o.seen << ": view (" << x << ", " << y << ") should show (" << lx
                              << ", " << ly << ")";
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(hatsim::warnings().empty());
}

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
                             return "rotate" + std::to_string(info.param.rotate);
                         });

// One frame replaces every visible pixel: no power-on noise survives, not even a row.
TEST(FullFrame, LeavesNoNoiseOnTheView) {
    bring_up(2);
    Gui_Clear(BLUE);
    Display(Image.buf);
    int wrong = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 240; ++x) {
            wrong += hatsim::view_pixel(x, y) != BLUE;
        }
    }
    EXPECT_EQ(wrong, 0);

    Lcd_Clear(YELLOW);
    wrong = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 240; ++x) {
            wrong += hatsim::view_pixel(x, y) != YELLOW;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(hatsim::frames(), 2u);
}

TEST(FullFrame, BeforeInitTheViewIsDark) {
    hatsim::reset();
    for (const auto &[x, y] : {std::pair{0, 0}, {120, 77}, {239, 239}}) {
        EXPECT_EQ(hatsim::view_pixel(x, y), BLACK);
    }
}

}  // namespace
