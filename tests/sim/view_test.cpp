// The panel behind the lines: the reset line, the backlight, and the view with its frames and
// pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include "sim_test_support.h"

namespace {

using namespace simtest;

// The panel on its lines, driven through lgpio as a driver must.
class Wired : public Board {
protected:
    // A fatal failure in Board::SetUp only leaves that function, so the macro is needed to stop
    // here before the panel is wired to a chip that may not be open.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Board::SetUp());
        wired.emplace(chip);
    }
    // WiredPanel's constructor makes lgpio calls at once, so the optional puts it off until
    // Board::SetUp has run.
    std::optional<WiredPanel> wired;
};

TEST_F(Wired, ResetLineHoldsTheControllerWhileLow) {
    EXPECT_TRUE(hatsim::panel().in_reset) << "claimed low";
    // SLPOUT would wake the controller, but WiredPanel has claimed the reset line low, so the byte
    // is dropped with a warning and the panel stays asleep.
    wired->command(0x11);
    EXPECT_TRUE(hatsim::panel().asleep);
    ASSERT_EQ(hatsim::warnings().size(), 1u);
    EXPECT_EQ(hatsim::warnings()[0].text, "1 byte while the reset line is low: ignored");

    wired->bring_up();
    EXPECT_FALSE(hatsim::panel().in_reset);
    EXPECT_FALSE(hatsim::panel().asleep);
    EXPECT_EQ(hatsim::warnings().size(), 1u) << "the bring-up keeps the controller's waits";
    lgGpioWrite(chip, reset_line, 0);
    EXPECT_TRUE(hatsim::panel().in_reset);
    // The bring-up had set 0x55; pulling the line low puts the register back to 0x66.
    EXPECT_EQ(hatsim::panel().colmod, 0x66);
    // Released by making the line an input: the board's pull-up holds it high.
    lgGpioClaimInput(chip, 0, reset_line);
    EXPECT_FALSE(hatsim::panel().in_reset);
}

TEST_F(Wired, ViewShowsThePictureOnlyWhileTheBacklightShines) {
    wired->bring_up();
    wired->fill(0xF800);
    // The 320 rows of 480 bytes, sent as separate transfers, count as one frame.
    EXPECT_EQ(hatsim::frames(), 1u);
    EXPECT_EQ(hatsim::view_pixel(0, 0), 0xF800);
    EXPECT_EQ(hatsim::view_pixel(239, 239), 0xF800);

    struct Light {
        const char *how;
        std::function<void()> set;
        std::uint16_t seen;
    };
    // Settings are applied in list order, each on top of the state the one before left, so entries
    // cannot be moved freely. The single pixel and the whole view must agree: the view is stored
    // row by row, 240 a row, so (120, 120) is at index 28920.
    const auto check = [](std::initializer_list<Light> lights) {
        for (const Light &l : lights) {
            l.set();
            EXPECT_EQ(hatsim::view_pixel(120, 120), l.seen) << l.how;
            EXPECT_EQ(hatsim::view()[120 * 240 + 120], l.seen) << l.how;
        }
    };
    // A setting given to a running PWM takes over when the period in progress ends.
    const auto next_period = [] { lguSleep(0.002); };
    check({{"duty 0",
            [&] {
                lgTxPwm(chip, backlight_line, 1000.0f, 0.0f, 0, 0);
                next_period();
            },
            0x0000},
           {"duty 10",
            [&] {
                lgTxPwm(chip, backlight_line, 1000.0f, 10.0f, 0, 0);
                next_period();
            },
            0xF800}});
    lgTxPwm(chip, backlight_line, 0.0f, 0.0f, 0, 0);
    // The level left behind depends on where in its period the PWM was stopped, so the expected
    // colour is taken from the line and not fixed.
    EXPECT_EQ(hatsim::view_pixel(120, 120), hatsim::line(backlight_line).level ? 0xF800 : 0)
        << "a stopped PWM leaves the backlight's line where it was";
    // The 100 cycles last 0.1 s at 1000 Hz, so the 0.2 s sleep outlasts them and the line ends
    // low. A cycle count of 0 runs on without end. A duty of 50 gives the full colour: the view is
    // lit or dark, not dimmed.
    check({{"plain high", [&] { lgGpioWrite(chip, backlight_line, 1); }, 0xF800},
           {"plain low", [&] { lgGpioWrite(chip, backlight_line, 0); }, 0x0000},
           {"100 cycles", [&] { lgTxPwm(chip, backlight_line, 1000.0f, 50.0f, 0, 100); }, 0xF800},
           {"after the cycles", [] { lguSleep(0.2); }, 0x0000},
           {"lit again", [&] { lgTxPwm(chip, backlight_line, 1000.0f, 50.0f, 0, 0); }, 0xF800},
           {"not driven", [&] { lgGpioClaimInput(chip, pull_up, backlight_line); }, 0x0000}});
    EXPECT_EQ(hatsim::view_pixel(240, 0), 0) << "outside the view";
}

TEST_F(Wired, FramesCallBackAndTheViewWritesAsPng) {
    wired->bring_up();
    std::vector<std::uint64_t> seen;
    // Set before the fills because it is called while they run, at the simulated time of the
    // frame's end. It refers to the local list, which has to outlive the fills.
    hatsim::on_frame([&](std::uint64_t frame, double time) {
        seen.push_back(frame);
        EXPECT_DOUBLE_EQ(time, hatsim::now());
    });
    wired->fill(0x001F);
    wired->fill(0x07E0);
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{1, 2}));

    const TempDir dir;
    const fs::path file = dir / "view.png";
    ASSERT_TRUE(hatsim::write_view_png(file));
    const testsupport::Png png = read_png(file);
    ASSERT_EQ(png.width, 240);
    ASSERT_EQ(png.height, 240);
    // The first pixel comes from the second fill, the newest picture. 0x07E0 has all six green
    // bits set, which widen to 255 in the file's 8-bit channels.
    EXPECT_EQ((std::vector<std::uint8_t>(png.rgb.begin(), png.rgb.begin() + 3)),
              (std::vector<std::uint8_t>{0, 255, 0}));
}

}  // namespace
