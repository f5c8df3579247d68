// The panel behind the lines: the reset line, the backlight, and the view with its frames and
// pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "sim_test_support.h"

namespace {

using namespace simtest;
using hatsim::Call;
using hatsim::Key;
using hatsim::LineMode;
namespace error = hatsim::error;

// Sends a command and its parameters the way a driver must: DC low, the command, DC high, the
// parameters.
class Wired : public Board {
protected:
    void SetUp() override {
        Board::SetUp();
        lgGpioClaimOutput(chip, 0, reset_line, 0);
        lgGpioClaimOutput(chip, 0, dc_line, 0);
        lgTxPwm(chip, backlight_line, 1000.0f, 90.0f, 0, 0);
        spi = lgSpiOpen(0, 0, 8'000'000, 0);
    }
    void command(std::uint8_t c, const std::vector<std::uint8_t> &params = {}) {
        lgGpioWrite(chip, dc_line, 0);
        lgSpiWrite(spi, reinterpret_cast<const char *>(&c), 1);
        lgGpioWrite(chip, dc_line, 1);
        if (!params.empty()) {
            lgSpiWrite(spi, reinterpret_cast<const char *>(params.data()),
                       static_cast<int>(params.size()));
        }
    }
    void bring_up() {
        lguSleep(0.01);
        lgGpioWrite(chip, reset_line, 1);
        lguSleep(0.01);
        command(0x11);  // SLPOUT
        lguSleep(0.12);
        command(0x3A, {0x55});
        command(0x21);  // INVON
        command(0x29);  // DISPON
    }
    void fill(std::uint16_t colour) {
        command(0x2A, {0, 0, 0, 239});
        command(0x2B, {0, 0, 1, 63});
        command(0x2C);
        std::vector<std::uint8_t> line;
        for (int i = 0; i < 240; ++i) {
            line.push_back(static_cast<std::uint8_t>(colour >> 8));
            line.push_back(static_cast<std::uint8_t>(colour));
        }
        for (int r = 0; r < 320; ++r) {
            lgSpiWrite(spi, reinterpret_cast<const char *>(line.data()), 480);
        }
    }
    int spi = -1;
};

TEST_F(Wired, ResetLineHoldsTheControllerWhileLow) {
    EXPECT_TRUE(hatsim::panel().in_reset) << "claimed low";
    command(0x11);
    EXPECT_TRUE(hatsim::panel().asleep);
    ASSERT_EQ(hatsim::warnings().size(), 1u);
    EXPECT_EQ(hatsim::warnings()[0].text, "1 byte while the reset line is low: ignored");

    bring_up();
    EXPECT_FALSE(hatsim::panel().in_reset);
    EXPECT_FALSE(hatsim::panel().asleep);
    EXPECT_EQ(hatsim::warnings().size(), 1u) << "the bring-up keeps the controller's waits";
    lgGpioWrite(chip, reset_line, 0);
    EXPECT_TRUE(hatsim::panel().in_reset);
    EXPECT_EQ(hatsim::panel().colmod, 0x66);
    // Released by making the line an input: the board's pull-up holds it high.
    lgGpioClaimInput(chip, 0, reset_line);
    EXPECT_FALSE(hatsim::panel().in_reset);
}

TEST_F(Wired, ViewShowsThePictureOnlyWhileTheBacklightShines) {
    bring_up();
    fill(0xF800);
    EXPECT_EQ(hatsim::frames(), 1u);
    EXPECT_EQ(hatsim::view_pixel(0, 0), 0xF800);
    EXPECT_EQ(hatsim::view_pixel(239, 239), 0xF800);

    struct Light {
        const char *how;
        std::function<void()> set;
        std::uint16_t seen;
    };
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
    EXPECT_EQ(hatsim::view_pixel(120, 120), hatsim::line(backlight_line).level ? 0xF800 : 0)
        << "a stopped PWM leaves the backlight's line where it was";
    check({{"plain high", [&] { lgGpioWrite(chip, backlight_line, 1); }, 0xF800},
           {"plain low", [&] { lgGpioWrite(chip, backlight_line, 0); }, 0x0000},
           {"100 cycles", [&] { lgTxPwm(chip, backlight_line, 1000.0f, 50.0f, 0, 100); }, 0xF800},
           {"after the cycles", [] { lguSleep(0.2); }, 0x0000},
           {"lit again", [&] { lgTxPwm(chip, backlight_line, 1000.0f, 50.0f, 0, 0); }, 0xF800},
           {"not driven", [&] { lgGpioClaimInput(chip, pull_up, backlight_line); }, 0x0000}});
    EXPECT_EQ(hatsim::view_pixel(240, 0), 0) << "outside the view";
}

TEST_F(Wired, FramesCallBackAndTheViewWritesAsPng) {
    bring_up();
    std::vector<std::uint64_t> seen;
    hatsim::on_frame([&](std::uint64_t frame, double time) {
        seen.push_back(frame);
        EXPECT_DOUBLE_EQ(time, hatsim::now());
    });
    fill(0x001F);
    fill(0x07E0);
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{1, 2}));

    const TempDir dir;
    const fs::path file = dir / "view.png";
    ASSERT_TRUE(hatsim::write_view_png(file));
    const std::vector<std::uint8_t> rgb = read_view_png(file);
    ASSERT_EQ(rgb.size(), 240u * 240u * 3u);
    EXPECT_EQ((std::vector<std::uint8_t>(rgb.begin(), rgb.begin() + 3)),
              (std::vector<std::uint8_t>{0, 255, 0}));
}

}  // namespace
