// Gpiochips, handles and lines through lgpio's functions: opening, claiming, reading, writing
// and PWM.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "sim_test_support.h"
#include "tests/support/board.h"

namespace {

using namespace simtest;

// Drives the simulated board through lgpio's own calls and checks both what they return and what
// hatsim then reports of lines, clock and warnings. Tests that stand alone first reset the board
// to the chips or the Pi model they need, while those on the Board fixture start from its handle
// `chip`. Handles from the open calls feed the claims, reads, writes and PWM calls, so a claim's
// outcome depends on the mode that earlier calls left on the line. Sleeps and call costs move a
// simulated clock, which is how the PWM tests place their samples at known points of a period or
// queue.
struct ChipCase {
    const char *name;
    std::vector<int> present;
    int opened;
    // The handle expected, or an error. A handle is a slot number and not the chip's: Pi5 opens
    // chip 4 and gets handle 0.
    int result;
};
void PrintTo(const ChipCase &c, std::ostream *os) {
    *os << c.name;
}

class Gpiochips : public testing::TestWithParam<ChipCase> {};

TEST_P(Gpiochips, OnlyChipsThatExistOpen) {
    const ChipCase &c = GetParam();
    hatsim::reset(testsupport::board_with_chips(c.present));
    EXPECT_EQ(lgGpiochipOpen(c.opened), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, Gpiochips,
    testing::Values(
        ChipCase{"Pi4", {0}, 0, 0}, ChipCase{"Pi4AskedForChip4", {0}, 4, error::cannot_open_chip},
        ChipCase{"Pi5", {4}, 4, 0}, ChipCase{"Pi5AskedForChip0", {4}, 0, error::cannot_open_chip},
        ChipCase{"NoChip", {}, 0, error::cannot_open_chip}, ChipCase{"BothChips", {0, 4}, 4, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// lgGpioGetChipInfo as lgpio fills lgChipInfo_t from the kernel: through a compatibility link
// the device is the linked chip, so its name is that chip's.
TEST(ChipInfo, TellsEachModelsChipsAsTheKernelNamesThem) {
    struct Case {
        const char *model;
        int chip;
        std::uint32_t lines;
        const char *name, *label;
    };
    // The same number can stand for different chips: pinctrl-rp1 is chip 4 on pi5-old but chip 0
    // on pi5-between, where chip 4 has 6 lines.
    const Case cases[] = {
        {"pi5-old", 4, 54, "gpiochip4", "pinctrl-rp1"},
        {"pi5-old", 0, 32, "gpiochip0", "gpio-brcmstb@107d508500"},
        {"pi5-between", 0, 54, "gpiochip0", "pinctrl-rp1"},
        {"pi5-between", 4, 6, "gpiochip4", "gpio-brcmstb@107d517c20"},
        {"pi5", 0, 54, "gpiochip0", "pinctrl-rp1"},
        {"pi5", 13, 6, "gpiochip13", "gpio-brcmstb@107d517c20"},
        {"pi5-link", 4, 54, "gpiochip0", "pinctrl-rp1"},
        {"pi4", 0, 58, "gpiochip0", "pinctrl-bcm2711"},
        {"pi4", 1, 8, "gpiochip1", "raspberrypi-exp-gpio"},
        {"pi3", 0, 54, "gpiochip0", "pinctrl-bcm2835"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.model) + " chip " + std::to_string(c.chip));
        // The model lookup is dereferenced unchecked, so a name in the table must be one that
        // find_pi_model knows.
        hatsim::reset(hatsim::with_pi_model({}, *hatsim::find_pi_model(c.model)));
        const int h = lgGpiochipOpen(c.chip);
        ASSERT_GE(h, 0);
        lgChipInfo_t info;
        // Filled with a non-zero pattern so that a field the call leaves unwritten cannot pass for
        // a zero or for an ended string.
        std::memset(&info, 0x55, sizeof info);
        ASSERT_EQ(lgGpioGetChipInfo(h, &info), 0);
        EXPECT_EQ(info.lines, c.lines);
        EXPECT_STREQ(info.name, c.name);
        EXPECT_STREQ(info.label, c.label);
    }
    // Chips that the model does not have do not open; the default board is a Pi 4's chip 0.
    hatsim::reset(hatsim::with_pi_model({}, *hatsim::find_pi_model("pi5")));
    EXPECT_EQ(lgGpiochipOpen(4), error::cannot_open_chip);
    hatsim::reset();
    lgChipInfo_t info{};
    EXPECT_EQ(lgGpioGetChipInfo(lgGpiochipOpen(0), &info), 0);
    EXPECT_STREQ(info.label, "pinctrl-bcm2711");
    EXPECT_EQ(lgGpioGetChipInfo(-1, &info), error::bad_handle);
}

// lgGpiochipClose gives the chip's lines up and frees the handle, which the next open takes
// (lgpio takes the lowest free slot); a closed handle is refused.
TEST(ChipClose, GivesTheLinesUpAndFreesTheHandle) {
    hatsim::reset(testsupport::board_with_chips({0, 4}));
    const int first = lgGpiochipOpen(0);
    const int second = lgGpiochipOpen(4);
    ASSERT_EQ(lgGpioClaimOutput(first, 0, 25, 1), 0);
    ASSERT_GE(lgTxPwm(first, 24, 1000, 50, 0, 0), 0);
    // Read right before the close, so that the difference holds the wait and the cost of that one
    // call.
    const double before = hatsim::now();
    EXPECT_EQ(lgGpiochipClose(first), 0);
    EXPECT_NEAR(hatsim::now() - before, 0.1 + hatsim::call_cost, 1e-9)
        << "lgpio waits 100 ms for the chip's threads";
    EXPECT_EQ(hatsim::line(25).mode, LineMode::unclaimed);
    EXPECT_FALSE(hatsim::line(24).pwm);
    lgChipInfo_t info{};
    // `first` was valid until the close above; -1 and 99 never were.
    for (const int h : {first, -1, 99}) {
        EXPECT_EQ(lgGpiochipClose(h), error::bad_handle) << h;
        EXPECT_EQ(lgGpioGetChipInfo(h, &info), error::bad_handle) << h;
        EXPECT_EQ(lgGpioClaimInput(h, pull_up, 17), error::bad_handle) << h;
    }
    EXPECT_EQ(lgGpioClaimOutput(second, 0, 25, 0), 0) << "the line is free for another handle";
    EXPECT_EQ(lgGpiochipOpen(4), first) << "the freed slot comes back";
}

TEST_F(Board, HandlesThatWereNeverReturnedAreRefused) {
    const int spi = lgSpiOpen(0, 0, 8'000'000, 0);
    const int i2c = lgI2cOpen(1, 0x3C, 0);
    ASSERT_GE(spi, 0);
    ASSERT_GE(i2c, 0);
    EXPECT_NE(spi, chip);
    EXPECT_NE(i2c, spi);
    EXPECT_EQ(lgGpiochipOpen(0), i2c + 1) << "every open gives a new handle";

    // -1 and 99 are no handles at all; spi and i2c are open ones of another kind, so a check that
    // a handle is open would not be enough.
    for (const int h : {-1, 99, spi, i2c}) {
        EXPECT_EQ(lgGpioClaimInput(h, pull_up, 17), error::bad_handle) << h;
        EXPECT_EQ(lgGpioClaimOutput(h, 0, 25, 0), error::bad_handle) << h;
        EXPECT_EQ(lgGpioRead(h, 17), error::bad_handle) << h;
        EXPECT_EQ(lgGpioWrite(h, 25, 1), error::bad_handle) << h;
        EXPECT_EQ(lgTxPwm(h, 24, 1000, 90, 0, 0), error::bad_handle) << h;
    }
    EXPECT_EQ(hatsim::line(17).mode, LineMode::unclaimed);
    EXPECT_EQ(hatsim::line(25).mode, LineMode::unclaimed);
    const char byte = 0x2C;
    for (const int h : {chip, i2c, 99}) {
        EXPECT_EQ(lgSpiWrite(h, &byte, 1), error::bad_handle) << h;
    }
    const auto w = hatsim::warnings();
    // The refused GPIO and PWM calls are expected to add no warning: the three are those of the
    // SPI writes, in call order, which puts handle 99 at index 2.
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[2].text, "lgSpiWrite on handle 99, which is not an open SPI device");
}

// ---------------------------------------------------------------------------------------------
// Lines (each call's results on its own: lgpio_calls_test.cpp)

TEST_F(Board, ALineChangesModeAsLgpioMovesIt) {
    const int gpio = 16;  // no key on it
    ASSERT_EQ(lgGpioClaimInput(chip, pull_up, gpio), 0);
    EXPECT_EQ(lgGpioRead(chip, gpio), 1) << "pulled up";

    EXPECT_EQ(lgGpioWrite(chip, gpio, 0), 0) << "a write makes the input an output";
    EXPECT_EQ(hatsim::line(gpio).mode, LineMode::output);
    EXPECT_EQ(lgGpioRead(chip, gpio), 0) << "an output reads back its level";
    EXPECT_EQ(lgGpioWrite(chip, gpio, 5), 0);
    EXPECT_EQ(lgGpioRead(chip, gpio), 1) << "any level but 0 is high";
    EXPECT_EQ(lgGpioClaimOutput(chip, 0, gpio, 0), 0);
    // The write of 5 left the line high, so a claim that applied its own level of 0 would show
    // here.
    const hatsim::LineState out = hatsim::line(gpio);
    EXPECT_EQ(out.mode, LineMode::output);
    EXPECT_EQ(out.level, 1) << "claimed as an output again, it keeps its level";

    // Coming from an output, this claim takes its flags of 0. The claim with pull_up two lines
    // below finds an input already and changes nothing.
    ASSERT_EQ(lgGpioClaimInput(chip, 0, gpio), 0);
    EXPECT_EQ(lgGpioRead(chip, gpio), 0) << "without the pull-up the line floats and reads 0";
    EXPECT_EQ(lgGpioClaimInput(chip, pull_up, gpio), 0);
    EXPECT_EQ(lgGpioRead(chip, gpio), 0) << "claimed as an input again, it keeps its flags";
    EXPECT_EQ(hatsim::line(gpio).mode, LineMode::input);
    EXPECT_EQ(hatsim::line(gpio).flags, 0);
}

// ---------------------------------------------------------------------------------------------
// PWM

TEST_F(Board, PwmDrivesItsLineHighForItsDutyOfEachPeriod) {
    const int gpio = 12;
    // The result is the room left in the line's PWM queue once this setting is in it.
    ASSERT_EQ(lgTxPwm(chip, gpio, 1000.0f, 25.0f, 0, 0), 9);
    const hatsim::LineState s = hatsim::line(gpio);
    EXPECT_EQ(s.mode, LineMode::output);
    EXPECT_TRUE(s.pwm);
    EXPECT_DOUBLE_EQ(s.pwm_frequency, 1000.0);
    EXPECT_DOUBLE_EQ(s.pwm_duty, 25.0);

    // 1000 reads 11 us apart: 11 whole periods, whatever the phase.
    int high = 0;
    for (int i = 0; i < 1000; ++i) {
        high += lgGpioRead(chip, gpio);
        lguSleep(10e-6);
    }
    // A quarter of the 1000 reads. The margin allows about one read for each of the 11 periods, as
    // 1 ms is not a whole number of 11 us steps.
    EXPECT_NEAR(high, 250, 12);

    EXPECT_EQ(lgTxPwm(chip, gpio, 0.0f, 0.0f, 0, 0), 0);
    EXPECT_FALSE(hatsim::line(gpio).pwm) << "frequency 0 stops the PWM";
    // The phase at the stop decides this level, so it is compared with itself ten of the old
    // periods later rather than with a fixed value.
    const int left = lgGpioRead(chip, gpio);
    lguSleep(0.01);
    EXPECT_EQ(lgGpioRead(chip, gpio), left) << "a stopped PWM leaves the line where it was";
}

TEST_F(Board, QueuedPwmTakesOverWhenTheCyclesBeforeItHaveRun) {
    const int gpio = 12;
    // A duty of 100 keeps the line high throughout, so that a low read can mean nothing but the
    // end of the queue.
    ASSERT_EQ(lgTxPwm(chip, gpio, 1000.0f, 100.0f, 0, 3), 9);  // 3 ms
    ASSERT_EQ(lgTxPwm(chip, gpio, 500.0f, 100.0f, 0, 2), 8);   // then 4 ms
    struct Sample {
        double at;
        double frequency;
        int level;
    };
    // The first setting ends near 3 ms and the second near 3 + 4 = 7 ms. The samples lie about 0.5
    // ms past each start or end, far more than the few microseconds that the calls take.
    for (const Sample x : {Sample{0.0005, 1000, 1}, {0.0035, 500, 1}, {0.0075, 0, 0}}) {
        // Sleeping for the difference to an absolute time keeps the cost of the calls in between
        // from adding up.
        lguSleep(x.at - hatsim::now());
        EXPECT_EQ(lgGpioRead(chip, gpio), x.level) << x.at;
        EXPECT_DOUBLE_EQ(hatsim::line(gpio).pwm_frequency, x.frequency) << x.at;
    }
    EXPECT_FALSE(hatsim::line(gpio).pwm) << "the last cycles have run: the line is left low";
    EXPECT_EQ(hatsim::line(gpio).mode, LineMode::output);
}

}  // namespace
