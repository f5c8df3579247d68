// The simulated board through lgpio's functions: gpiochips, handles, lines, keys, PWM, SPI,
// the clock, the trace, stopping, the key script and configuration from the environment.
#include <fcntl.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "board/lgpio_api.h"
#include "sim/sim.h"

namespace {

namespace fs = std::filesystem;
using hatsim::Call;
using hatsim::Key;
using hatsim::LineMode;
namespace error = hatsim::error;

// Exercises the simulated board from outside: tests make lgpio calls as a driver would, then look
// at the other side through hatsim's line states, trace, warnings and panel. The board is one
// state shared by the whole process, so tests that use it begin with hatsim::reset, directly or
// through the fixtures Board and Wired. Most timing is exact because calls and sleeps move a
// simulated clock. Settings from the environment need a first contact with the board, so
// run_scenario starts this program again as a child, and the initializer of scenario_ran runs the
// named scenario there before main.
constexpr int pull_up = LG_SET_PULL_UP;
// These must be the GPIOs that the board itself watches for its panel; its warning about an
// undriven DC line names GPIO 25.
constexpr int dc_line = 25, reset_line = 27, backlight_line = 24;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A file that cannot be opened gives an empty string, so a missing report or trace shows up as a
// failed comparison rather than as an exception.
std::string slurp(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The RGB bytes of a 240 x 240 PNG file; empty if it is not one.
std::vector<std::uint8_t> read_view_png(const fs::path &file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) {
        return {};
    }
    // Chosen after the header is read, so that libpng converts whatever the file holds to three
    // bytes per pixel. PNG_IMAGE_SIZE depends on the format and must come after this.
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means packed rows: pixel (x, y) starts at byte (y * 240 + x) * 3, which
    // the tests count on when they take the first or last three bytes.
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) || image.width != 240 ||
        image.height != 240) {
        return {};
    }
    return rgb;
}

// A folder of its own for a test, removed afterwards.
class TempDir {
public:
    // mkdtemp replaces the X's in place, hence a string that can be written to, and creates the
    // folder under a name not yet taken.
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "hatsim-test-XXXXXX").string();
        if (mkdtemp(pattern.data())) {
            path_ = pattern;
        }
    }
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    fs::path operator/(const std::string &name) const { return path_ / name; }

private:
    fs::path path_;
};

// The default board with its chip open.
class Board : public testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test's body, so no test goes on with a
    // bad handle. The first open after a reset is expected to give 0.
    void SetUp() override {
        hatsim::reset();
        chip = lgGpiochipOpen(0);
        ASSERT_EQ(chip, 0);
    }
    int chip = -1;
};

// ---------------------------------------------------------------------------------------------
// Gpiochips and handles

struct ChipCase {
    const char *name;
    std::vector<int> present;
    int opened;
    // The handle expected, or an error. Handles count what is open and not the chips: Pi5 opens
    // chip 4 and gets 0.
    int result;
};
// GoogleTest finds this overload through the argument's namespace and prints the case's name
// instead of its raw bytes. It must stay in the same namespace as the type.
void PrintTo(const ChipCase &c, std::ostream *os) {
    *os << c.name;
}

class Gpiochips : public testing::TestWithParam<ChipCase> {};

TEST_P(Gpiochips, OnlyChipsThatExistOpen) {
    const ChipCase &c = GetParam();
    hatsim::BoardConfig config;
    config.gpiochips = c.present;
    hatsim::reset(config);
    EXPECT_EQ(lgGpiochipOpen(c.opened), c.result);
}

// The case names become part of the test names, so they must be unique within the suite and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Boards, Gpiochips,
    testing::Values(
        ChipCase{"Pi4", {0}, 0, 0}, ChipCase{"Pi4AskedForChip4", {0}, 4, error::cannot_open_chip},
        ChipCase{"Pi5", {4}, 4, 0}, ChipCase{"Pi5AskedForChip0", {4}, 0, error::cannot_open_chip},
        ChipCase{"NoChip", {}, 0, error::cannot_open_chip}, ChipCase{"BothChips", {0, 4}, 4, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// Chips, SPI devices and I2C buses share one numbering: after chip handle 0 come 1 for SPI and 2
// for I2C, and the next chip opened gets 3.
TEST_F(Board, HandlesThatWereNeverReturnedAreRefused) {
    const int spi = lgSpiOpen(0, 0, 8'000'000, 0);
    const int i2c = lgI2cOpen(1, 0x3C, 0);
    ASSERT_GE(spi, 0);
    ASSERT_GE(i2c, 0);
    EXPECT_NE(spi, chip);
    EXPECT_NE(i2c, spi);
    EXPECT_EQ(lgGpiochipOpen(0), i2c + 1) << "every open gives a new handle";

    // Two numbers that were never given out and two open handles of the wrong kind, so both the
    // range and the kind have to be checked.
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
    // One warning for each refused SPI write, in call order; the refused GPIO and PWM calls before
    // them are expected to leave none.
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[2].text, "lgSpiWrite on handle 99, which is not an open SPI device");
}

// 0x80 is one above the highest 7-bit address, 0x7F. The address and the missing bus are expected
// to give the same error.
TEST(I2c, OnlyBusOneOpens) {
    hatsim::reset();
    EXPECT_GE(lgI2cOpen(1, 0x3C, 0), 0);
    EXPECT_EQ(lgI2cOpen(0, 0x3C, 0), error::i2c_open_failed);
    EXPECT_EQ(lgI2cOpen(1, 0x80, 0), error::i2c_open_failed);
}

// ---------------------------------------------------------------------------------------------
// Lines

TEST_F(Board, UnclaimedLinesCanBeNeitherReadNorWritten) {
    // A read or write does not claim the line on the way: without a claim before it, the call is
    // expected to fail.
    EXPECT_EQ(lgGpioRead(chip, 17), error::gpio_not_allocated);
    EXPECT_EQ(lgGpioWrite(chip, 25, 1), error::gpio_not_allocated);
    // 54 is the boundary, the first number past the chip's lines; -1 catches a check that looks at
    // the upper end alone.
    for (const int bad : {-1, 54, 1000}) {
        EXPECT_EQ(lgGpioClaimInput(chip, pull_up, bad), error::gpio_not_allocated) << bad;
        EXPECT_EQ(lgGpioRead(chip, bad), error::gpio_not_allocated) << bad;
    }
}

// A second claim through the same handle is not refused but replaces mode, level and flags. The
// writes show which mode is in force: refused while the line is an input, taken while it is an
// output.
TEST_F(Board, ClaimingAgainChangesTheLinesMode) {
    const int gpio = 16;  // no key on it
    ASSERT_EQ(lgGpioClaimInput(chip, pull_up, gpio), 0);
    EXPECT_EQ(lgGpioRead(chip, gpio), 1) << "pulled up";
    EXPECT_EQ(lgGpioWrite(chip, gpio, 0), error::gpio_not_an_output);

    ASSERT_EQ(lgGpioClaimOutput(chip, 0, gpio, 1), 0);
    EXPECT_EQ(lgGpioRead(chip, gpio), 1) << "an output reads back its level";
    EXPECT_EQ(lgGpioWrite(chip, gpio, 0), 0);
    EXPECT_EQ(lgGpioRead(chip, gpio), 0);
    EXPECT_EQ(lgGpioWrite(chip, gpio, 5), 0);
    EXPECT_EQ(lgGpioRead(chip, gpio), 1) << "any level but 0 is high";
    const hatsim::LineState out = hatsim::line(gpio);
    EXPECT_EQ(out.mode, LineMode::output);
    EXPECT_EQ(out.level, 1);

    ASSERT_EQ(lgGpioClaimInput(chip, 0, gpio), 0);
    EXPECT_EQ(lgGpioRead(chip, gpio), 0) << "without the pull-up the line floats and reads 0";
    EXPECT_EQ(lgGpioWrite(chip, gpio, 1), error::gpio_not_an_output);
    EXPECT_EQ(hatsim::line(gpio).mode, LineMode::input);
    // The pull-up of the first claim must not survive the two claims after it.
    EXPECT_EQ(hatsim::line(gpio).flags, 0);
}

TEST_F(Board, PwmOnAnUnclaimedLineClaimsItAsALowOutputFirst) {
    // The line ends as an output with level 0 although the duty is 90: `level` is the plain level
    // from the implied claim and is kept apart from the PWM's own fields.
    EXPECT_EQ(lgTxPwm(chip, backlight_line, 1000.0f, 90.0f, 0, 0), 0);
    hatsim::LineState s = hatsim::line(backlight_line);
    EXPECT_EQ(s.mode, LineMode::output);
    EXPECT_EQ(s.level, 0);
    EXPECT_TRUE(s.pwm);
    EXPECT_DOUBLE_EQ(s.pwm_frequency, 1000.0);
    EXPECT_DOUBLE_EQ(s.pwm_duty, 90.0);

    EXPECT_EQ(lgTxPwm(chip, backlight_line, 0.0f, 0.0f, 0, 0), 0);
    EXPECT_FALSE(hatsim::line(backlight_line).pwm) << "frequency 0 stops the PWM";

    // The implied claim is for unclaimed lines. One that is already an input keeps its mode, and
    // the PWM is refused without being recorded.
    ASSERT_EQ(lgGpioClaimInput(chip, 0, 12), 0);
    EXPECT_EQ(lgTxPwm(chip, 12, 1000.0f, 50.0f, 0, 0), error::gpio_not_an_output);
    EXPECT_FALSE(hatsim::line(12).pwm);
}

// ---------------------------------------------------------------------------------------------
// Keys

struct KeyWire {
    Key key;
    const char *name;
    int gpio;
};
void PrintTo(const KeyWire &c, std::ostream *os) {
    *os << c.name;
}

// The wiring is written out here and not taken from hatsim, so a change to the board's own table
// makes the tests fail. Claims and reads go through the keys in this order, which makes an index
// in one list of levels match the same index in another.
constexpr KeyWire key_wiring[] = {
    {Key::K1, "K1", 17},       {Key::K2, "K2", 18},        {Key::K3, "K3", 22},
    {Key::K4, "K4", 23},       {Key::L, "L", 21},          {Key::R, "R", 20},
    {Key::UP, "UP", 13},       {Key::DOWN, "DOWN", 26},    {Key::LEFT, "LEFT", 5},
    {Key::RIGHT, "RIGHT", 19}, {Key::Center, "Center", 6},
};

// Board already derives from testing::Test, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second Test base.
class Keys : public Board, public testing::WithParamInterface<KeyWire> {};

TEST_P(Keys, EachKeyPullsOnlyItsOwnLineLow) {
    const KeyWire &k = GetParam();
    EXPECT_EQ(hatsim::key_gpio(k.key), k.gpio);
    EXPECT_EQ(hatsim::key_name(k.key), k.name);
    EXPECT_EQ(hatsim::key_from_name(k.name), k.key);
    // All the key lines are claimed with a pull-up, since a line without one floats low and would
    // look like a pressed key.
    for (const KeyWire &w : key_wiring) {
        ASSERT_EQ(lgGpioClaimInput(chip, pull_up, w.gpio), 0);
    }
    const auto levels = [&] {
        std::vector<int> out;
        for (const KeyWire &w : key_wiring) {
            out.push_back(lgGpioRead(chip, w.gpio));
        }
        return out;
    };
    const std::vector<int> all_up(std::size(key_wiring), 1);
    EXPECT_EQ(levels(), all_up);

    // Scheduled for the present moment, the press is in effect from the next read on.
    hatsim::press(k.key, hatsim::now());
    std::vector<int> one_down;
    for (const KeyWire &w : key_wiring) {
        // Zero is expected at this key's place alone, so a key that also pulled another line low
        // would fail the comparison.
        one_down.push_back(w.gpio == k.gpio ? 0 : 1);
    }
    EXPECT_EQ(levels(), one_down);
    EXPECT_TRUE(hatsim::key_down(k.key));

    // The reads in between have moved the clock on, so this release lies later than the press and
    // wins over it.
    hatsim::release(k.key, hatsim::now());
    EXPECT_EQ(levels(), all_up);
}

INSTANTIATE_TEST_SUITE_P(AllEleven, Keys, testing::ValuesIn(key_wiring),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(KeyNames, UnknownNamesAreNotKeys) {
    // Names must match exactly: a different case or a trailing space makes the name unknown.
    for (const char *name : {"", "k1", "center", "K5", "UP "}) {
        EXPECT_FALSE(hatsim::key_from_name(name).has_value()) << name;
    }
}

TEST_F(Board, KeysMoveAtTheirScheduledTimes) {
    ASSERT_EQ(lgGpioClaimInput(chip, pull_up, 13), 0);
    ASSERT_EQ(lgGpioClaimInput(chip, pull_up, 17), 0);
    ASSERT_EQ(lgGpioClaimInput(chip, 0, 6), 0);
    // Scheduled out of order, and a glitch shorter than a 10 ms debounce.
    hatsim::release(Key::UP, 2.0);
    hatsim::press(Key::UP, 1.0);
    // A glitch is a press at 3.0 and a release at 3.002. The samples below find K1 low at 3.0 and
    // 3.0015 and high again at 3.01.
    hatsim::glitch(Key::K1, 3.0, 0.002);
    hatsim::press(Key::Center, 0.0);

    struct Sample {
        double at;
        int up, k1;
    };
    // An event counts from its very time on: UP is down at 1.0, still down at 1.999 and up at 2.0.
    for (const Sample s : {Sample{0.5, 1, 1},
                           {1.0, 0, 1},
                           {1.999, 0, 1},
                           {2.0, 1, 1},
                           {3.0, 1, 0},
                           {3.0015, 1, 0},
                           {3.01, 1, 1}}) {
        // The sleep is the rest of the way to an absolute time, so the three reads per sample do
        // not shift the later ones.
        lguSleep(s.at - hatsim::now());
        EXPECT_EQ(lgGpioRead(chip, 13), s.up) << "UP at " << s.at;
        EXPECT_EQ(lgGpioRead(chip, 17), s.k1) << "K1 at " << s.at;
        EXPECT_EQ(lgGpioRead(chip, 6), 0) << "Center's line has no pull-up: it floats low";
    }
    // An event scheduled in the past is in effect at once, unless a later one is.
    hatsim::press(Key::UP, 0.25);
    // The clock is past 3.01 here. A press dated 0.25 lies before the release at 2.0, which stays
    // the latest event, so UP is still up.
    EXPECT_EQ(lgGpioRead(chip, 13), 1);
    // This press lies in the past too, but after the release at 2.0, so it decides the level at
    // once.
    hatsim::press(Key::UP, hatsim::now() - 0.001);
    EXPECT_EQ(lgGpioRead(chip, 13), 0);
}

// ---------------------------------------------------------------------------------------------
// SPI

struct SpiCase {
    const char *name;
    bool present;
    int device, channel, speed;
    bool opens;
};
void PrintTo(const SpiCase &c, std::ostream *os) {
    *os << c.name;
}

class SpiOpen : public testing::TestWithParam<SpiCase> {};

TEST_P(SpiOpen, OnlyDeviceZeroChannelZeroExists) {
    const SpiCase &c = GetParam();
    hatsim::BoardConfig config;
    config.spi_present = c.present;
    hatsim::reset(config);
    const int h = lgSpiOpen(c.device, c.channel, c.speed, 0);
    if (c.opens) {
        EXPECT_GE(h, 0);
        const hatsim::SpiState s = hatsim::spi();
        EXPECT_TRUE(s.open);
        // What the board records must be the arguments of the call, so a mix-up of channel, speed
        // and flags shows here.
        EXPECT_EQ(std::tuple(s.device, s.channel, s.speed, s.flags),
                  std::tuple(c.device, c.channel, c.speed, 0));
    } else {
        // One error stands for all the refusals: another device or channel, a speed of 0, and a
        // board without SPI.
        EXPECT_EQ(h, error::spi_open_failed);
        // A refused open must not leave the device marked as open.
        EXPECT_FALSE(hatsim::spi().open);
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, SpiOpen,
                         testing::Values(SpiCase{"Panel", true, 0, 0, 8'000'000, true},
                                         SpiCase{"OtherDevice", true, 1, 0, 8'000'000, false},
                                         SpiCase{"OtherChannel", true, 0, 1, 8'000'000, false},
                                         SpiCase{"NoSpeed", true, 0, 0, 0, false},
                                         SpiCase{"SpiDisabled", false, 0, 0, 8'000'000, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Board, SpiWriteHandsItsBytesWithTheDcLevelToThePanel) {
    const int spi = lgSpiOpen(0, 0, 8'000'000, 0);
    ASSERT_EQ(lgGpioClaimOutput(chip, 0, dc_line, 0), 0);
    // Drops the set-up calls, so that trace index 0 is the first SPI write below.
    hatsim::clear_trace();
    const char madctl[] = {0x36};
    const char param[] = {0x60};
    // The DC line tells the panel how to take a byte: low for a command, high for a parameter. The
    // same write call serves both, so the order of DC changes and transfers matters.
    EXPECT_EQ(lgSpiWrite(spi, madctl, 1), 1);
    lgGpioWrite(chip, dc_line, 1);
    EXPECT_EQ(lgSpiWrite(spi, param, 1), 1);
    // An empty write succeeds with 0 and is still traced, which makes four entries: command, DC
    // change, parameter, empty write.
    EXPECT_EQ(lgSpiWrite(spi, param, 0), 0);
    // Set from the second transfer, which shows that 0x60 was taken as the parameter of 0x36 and
    // not as a command.
    EXPECT_EQ(hatsim::panel().madctl, 0x60);

    const auto t = hatsim::trace();
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].bytes, std::vector<std::uint8_t>{0x36});
    EXPECT_EQ(t[0].dc, 0);
    EXPECT_EQ(t[0].result, 1);
    EXPECT_EQ(t[2].bytes, std::vector<std::uint8_t>{0x60});
    EXPECT_EQ(t[2].dc, 1);
    EXPECT_EQ(t[1].dc, -1) << "only SPI writes carry a DC level";
    EXPECT_TRUE(hatsim::warnings().empty());
}

TEST_F(Board, FaultySpiWritesAreRefusedOrReported) {
    const int spi = lgSpiOpen(0, 0, 8'000'000, 0);
    const char byte = 0x00;
    // A negative count, and a count without a buffer, are refused before anything is sent; each
    // leaves a warning, as the list below shows.
    EXPECT_EQ(lgSpiWrite(spi, &byte, -1), error::bad_spi_count);
    EXPECT_EQ(lgSpiWrite(spi, nullptr, 4), error::bad_spi_count);
    // The DC line not claimed: the byte goes out, but the panel cannot tell what it is.
    EXPECT_EQ(lgSpiWrite(spi, &byte, 1), 1);
    // DC is claimed high, so the long transfer that follows counts as data for the command byte
    // sent before it.
    ASSERT_EQ(lgGpioClaimOutput(chip, 0, dc_line, 1), 0);
    const std::vector<char> big(5000);
    // More than 4096 bytes is reported but not refused: the call still returns the full count.
    EXPECT_EQ(lgSpiWrite(spi, big.data(), 5000), 5000);

    // Warnings come in the order of their calls. The four writes give five, because the last one
    // is reported twice: for its length, and for the parameters that the panel does not keep.
    std::vector<std::string> texts;
    for (const auto &w : hatsim::warnings()) {
        texts.push_back(w.text);
    }
    EXPECT_EQ(texts,
              (std::vector<std::string>{
                  "lgSpiWrite with a count of -1", "lgSpiWrite with a count of 4 and no buffer",
                  "SPI transfer while the DC line (GPIO 25) is not driven",
                  "SPI transfer of 5000 bytes: more than spidev's default buffer of 4096 bytes",
                  // The stray byte went as a command (NOP), the 5000 as its parameters.
                  "command 0x00: parameters beyond 4096 bytes not kept"}));
}

// ---------------------------------------------------------------------------------------------
// Clock

struct CostCase {
    const char *name;
    std::function<void(int chip, int spi)> call;
    // The simulated time that the call must take, to within 1e-12 s.
    double seconds;
};
void PrintTo(const CostCase &c, std::ostream *os) {
    *os << c.name;
}

class Clock : public testing::TestWithParam<CostCase> {};

// The clock is read directly before and after one call, so the difference is that call's cost
// alone. Opening and claiming happen before the first reading.
TEST_P(Clock, EachCallMovesTheSimulatedClockByItsCost) {
    hatsim::reset();
    const int chip = lgGpiochipOpen(0);
    const int spi = lgSpiOpen(0, 0, 8'000'000, 0);
    lgGpioClaimOutput(chip, 0, dc_line, 1);
    // A second handle on the same device at 1 MHz, where one byte takes 8 us; it is the handle
    // passed to the cases, so the link time follows from the handle used.
    const int slow = lgSpiOpen(0, 0, 1'000'000, 0);
    (void)spi;
    const double before = hatsim::now();
    GetParam().call(chip, slow);
    EXPECT_NEAR(hatsim::now() - before, GetParam().seconds, 1e-12);
    EXPECT_DOUBLE_EQ(hatsim::trace().back().time, before) << "a call is traced when it begins";
}

// At namespace scope so that the lambdas below can use it without a capture. 480 bytes are one
// panel row of 240 pixels at two bytes each.
const std::vector<char> row(480);

// A refused read costs as much as a good one. A sleep of 0, a negative one and NaN cost nothing,
// not even call_cost. An SPI write costs 8 bits per byte at the handle's speed plus a fixed
// overhead.
INSTANTIATE_TEST_SUITE_P(
    Calls, Clock,
    testing::Values(
        CostCase{"Read", [](int chip, int) { lgGpioRead(chip, dc_line); }, hatsim::call_cost},
        CostCase{"FailedRead", [](int, int) { lgGpioRead(99, 17); }, hatsim::call_cost},
        CostCase{"Write", [](int chip, int) { lgGpioWrite(chip, dc_line, 0); }, hatsim::call_cost},
        CostCase{"Sleep", [](int, int) { lguSleep(0.25); }, 0.25},
        CostCase{"ZeroSleep", [](int, int) { lguSleep(0); }, 0},
        CostCase{"NegativeSleep", [](int, int) { lguSleep(-1); }, 0},
        CostCase{"NaNSleep", [](int, int) { lguSleep(nan); }, 0},
        // 480 bytes at 1 MHz: 3.84 ms on the link.
        CostCase{"SpiRow", [](int, int spi) { lgSpiWrite(spi, row.data(), 480); },
                 480 * 8 / 1e6 + hatsim::spi_overhead},
        CostCase{"SpiByte", [](int, int spi) { lgSpiWrite(spi, row.data(), 1); },
                 8 / 1e6 + hatsim::spi_overhead}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RealTimeClock, SleepsAndTransfersTakeWallTime) {
    hatsim::BoardConfig config;
    config.clock = hatsim::ClockMode::realtime;
    hatsim::reset(config);
    const auto wall = std::chrono::steady_clock::now();
    const int chip = lgGpiochipOpen(0);
    lgGpioClaimOutput(chip, 0, dc_line, 1);
    const int spi = lgSpiOpen(0, 0, 1'000'000, 0);
    lguSleep(0.03);
    const std::vector<char> bytes(3000);  // 24 ms at 1 MHz
    lgSpiWrite(spi, bytes.data(), 3000);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    // 30 ms of sleep and 24 ms of transfer. There is no upper bound on the elapsed time, as a busy
    // machine may take longer.
    EXPECT_GE(elapsed, 0.054);
    EXPECT_GE(hatsim::now(), 0.054);
    // now() is read after `elapsed` was taken and so may be a little ahead of it; 10 ms are
    // allowed for that.
    EXPECT_LE(hatsim::now(), elapsed + 0.01);
}

// ---------------------------------------------------------------------------------------------
// Trace

TEST(Trace, KeepsTheNewestCallsUpToItsCapacity) {
    hatsim::BoardConfig config;
    config.trace_capacity = 5;
    hatsim::reset(config);
    const int chip = lgGpiochipOpen(0);
    // With the open before them, these make nine calls for a trace of five. The open and the reads
    // of GPIO 0 to 2 drop out, and GPIO 3 to 7 remain.
    for (int gpio = 0; gpio < 8; ++gpio) {
        lgGpioRead(chip, gpio);
    }
    const auto t = hatsim::trace();
    ASSERT_EQ(t.size(), 5u);
    for (std::size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].call, Call::GpioRead);
        EXPECT_EQ(t[i].args[1], 3 + static_cast<double>(i)) << "oldest first";
        // The lines are unclaimed, so the reads fail; a failed call is traced like another.
        EXPECT_EQ(t[i].result, error::gpio_not_allocated);
    }
    // The total counts calls that have dropped out of the trace as well.
    EXPECT_EQ(hatsim::trace_total(), 9u);
    hatsim::clear_trace();
    EXPECT_TRUE(hatsim::trace().empty());
    lgGpioRead(chip, 9);
    EXPECT_EQ(hatsim::trace().size(), 1u);
    // Clearing empties the trace but not the total, which goes from 9 to 10.
    EXPECT_EQ(hatsim::trace_total(), 10u);
}

TEST(Trace, KeptSpiBytesStayWithinTheirBudget) {
    hatsim::reset();
    lgGpioClaimOutput(lgGpiochipOpen(0), 0, dc_line, 1);
    const int spi = lgSpiOpen(0, 0, 8'000'000, 0);
    // 80 transfers of 1 MiB are more than the 64 MiB of bytes that the trace may hold, so older
    // bytes have to go.
    std::vector<char> block(std::size_t{1} << 20);
    for (int i = 0; i < 80; ++i) {
        // The first byte numbers the transfer, so the newest can be told by its 79.
        block[0] = static_cast<char>(i);
        lgSpiWrite(spi, block.data(), static_cast<int>(block.size()));
    }
    const auto t = hatsim::trace();
    std::size_t kept = 0;
    for (const auto &e : t) {
        kept += e.bytes.size();
    }
    EXPECT_LE(kept, std::size_t{64} << 20);
    // A lower bound as well, so that a trace that throws away far more than it must does not pass.
    EXPECT_GE(kept, std::size_t{32} << 20);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back().bytes.size(), block.size());
    EXPECT_EQ(t.back().bytes[0], 79) << "the newest transfer is kept whole";
    // Three set-up calls and 80 writes.
    EXPECT_EQ(hatsim::trace_total(), 83u);
}

TEST(Trace, FileHasOneLinePerCall) {
    const TempDir dir;
    hatsim::BoardConfig config;
    config.trace_file = dir / "trace.txt";
    hatsim::reset(config);
    const int chip = lgGpiochipOpen(0);
    lgGpioClaimOutput(chip, 0, dc_line, 0);
    lgGpioWrite(chip, dc_line, 1);
    lgTxPwm(chip, backlight_line, 1000.0f, 90.5f, 0, 0);
    const int spi = lgSpiOpen(0, 0, 8'000'000, 0);
    char bytes[20];
    for (int i = 0; i < 20; ++i) {
        // Gives 01, 11, 21 up to f1 for the first 16 bytes, then starts again, as the cast keeps
        // the low eight bits. The file shows the first 16 bytes and then an ellipsis.
        bytes[i] = static_cast<char>(i * 16 + 1);
    }
    lgSpiWrite(spi, bytes, 20);
    const char ramwr = 0x2C;
    lgSpiWrite(spi, &ramwr, 1);
    lguSleep(0.1);
    lgGpioRead(9, 17);
    lgI2cOpen(1, 0x3C, 0);
    hatsim::reset();  // closes the file

    // A line carries the time at which its call begins. Plain calls take 1 us; at 8 MHz the 20
    // bytes take 20 us and 5 us of overhead, from 0.000005 to 0.000030. The sleep has no result to
    // show, and the I2C address 0x3C appears in decimal as 60.
    EXPECT_EQ(slurp(dir / "trace.txt"),
              "0.000000 lgGpiochipOpen(0) = 0\n"
              "0.000001 lgGpioClaimOutput(0, 0, 25, 0) = 0\n"
              "0.000002 lgGpioWrite(0, 25, 1) = 0\n"
              "0.000003 lgTxPwm(0, 24, 1000, 90.5, 0, 0) = 0\n"
              "0.000004 lgSpiOpen(0, 0, 8000000, 0) = 1\n"
              "0.000005 lgSpiWrite(1, [20 bytes 01 11 21 31 41 51 61 71 81 91 a1 b1 c1 d1 e1 "
              "f1 ...], 20) = 20 dc=1\n"
              "0.000030 lgSpiWrite(1, [1 byte 2c], 1) = 1 dc=1\n"
              "0.000036 lguSleep(0.1)\n"
              "0.100036 lgGpioRead(9, 17) = -5\n"
              "0.100037 lgI2cOpen(1, 60, 0) = 2\n");
}

TEST(Trace, UnwritableFileIsAnError) {
    hatsim::BoardConfig config;
    config.trace_file = "/nonexistent-folder/trace.txt";
    // The file is opened by reset itself, so a bad path shows there and not at the first traced
    // call.
    EXPECT_THROW(hatsim::reset(config), std::system_error);
}

// ---------------------------------------------------------------------------------------------
// Stop

TEST_F(Board, SleepPastTheStopTimeEndsThere) {
    // The two sleeps of 0.4 s stay below the stop time. The third would end near 1.2 s, but is cut
    // off at 1.0 s and throws.
    hatsim::stop_at(1.0);
    lguSleep(0.4);
    lguSleep(0.4);
    // Written as a try block because the time inside the exception is checked too, which
    // EXPECT_THROW cannot do.
    try {
        lguSleep(0.4);
        FAIL() << "the run did not stop";
    } catch (const hatsim::Stopped &s) {
        EXPECT_DOUBLE_EQ(s.time, 1.0);
    }
    EXPECT_DOUBLE_EQ(hatsim::now(), 1.0);
    lguSleep(0.4);  // stopping happens once
    EXPECT_DOUBLE_EQ(hatsim::now(), 1.4);
}

TEST_F(Board, TheFirstCallAtTheStopTimeStopsBeforeItActs) {
    ASSERT_EQ(lgGpioClaimOutput(chip, 0, dc_line, 1), 0);
    // Half a call ahead: the next call begins before the stop time and so acts in full, though it
    // ends after it. The call after that begins too late.
    hatsim::stop_at(hatsim::now() + 0.5 * hatsim::call_cost);
    EXPECT_EQ(lgGpioWrite(chip, dc_line, 0), 0) << "begins before the stop time";
    const auto traced = hatsim::trace_total();
    EXPECT_THROW(lgGpioWrite(chip, dc_line, 1), hatsim::Stopped);
    // The refused write changed neither the line nor the trace: the stop is checked before a call
    // does anything.
    EXPECT_EQ(hatsim::line(dc_line).level, 0);
    EXPECT_EQ(hatsim::trace_total(), traced);
}

TEST_F(Board, AStopHandlerReplacesTheException) {
    std::vector<double> stopped_at;
    // With a handler that returns, nothing is thrown and the program simply goes on after the
    // stop.
    hatsim::set_stop_handler([&] { stopped_at.push_back(hatsim::now()); });
    hatsim::stop_at(0.5);
    lguSleep(2.0);
    lgGpioRead(chip, 17);
    // The sleep of 2 s ended at 0.5 s, where the handler ran once; the read after it did not call
    // it again.
    EXPECT_EQ(stopped_at, std::vector<double>{0.5});
    EXPECT_NEAR(hatsim::now(), 0.5 + hatsim::call_cost, 1e-12);
}

// ---------------------------------------------------------------------------------------------
// The panel behind the lines

// Sends a command and its parameters the way a driver must: DC low, the command, DC high, the
// parameters.
class Wired : public Board {
protected:
    // Board::SetUp must come first, since it opens the chip that the claims need. Reset is claimed
    // low, so the panel starts out held in reset until bring_up releases it.
    void SetUp() override {
        Board::SetUp();
        lgGpioClaimOutput(chip, 0, reset_line, 0);
        lgGpioClaimOutput(chip, 0, dc_line, 0);
        lgTxPwm(chip, backlight_line, 1000.0f, 90.0f, 0, 0);
        spi = lgSpiOpen(0, 0, 8'000'000, 0);
    }
    // DC is left high on return, even without parameters. fill depends on this: its pixel rows
    // follow command 0x2C directly and must arrive as data.
    void command(std::uint8_t c, const std::vector<std::uint8_t> &params = {}) {
        lgGpioWrite(chip, dc_line, 0);
        lgSpiWrite(spi, reinterpret_cast<const char *>(&c), 1);
        lgGpioWrite(chip, dc_line, 1);
        if (!params.empty()) {
            lgSpiWrite(spi, reinterpret_cast<const char *>(params.data()),
                       static_cast<int>(params.size()));
        }
    }
    // The order and the waits count: reset is held low, then released, and time passes before the
    // first command and again after 0x11. The reset test expects this sequence to bring no
    // warning.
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
    // Sets the window to columns 0 to 239 and rows 0 to 319 (1 * 256 + 63), then sends exactly 320
    // rows of 480 bytes, so one call completes one frame.
    void fill(std::uint16_t colour) {
        command(0x2A, {0, 0, 0, 239});
        command(0x2B, {0, 0, 1, 63});
        command(0x2C);
        std::vector<std::uint8_t> line;
        for (int i = 0; i < 240; ++i) {
            // The high byte goes first: 0xF800 is sent as F8 00.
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
    // The command is a single byte, hence the one warning of 1 byte below; the two DC writes
    // around it are not reported.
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
    // bring_up had set this to 0x55, so the value shows that a low reset line returns the panel's
    // registers to their defaults.
    EXPECT_EQ(hatsim::panel().colmod, 0x66);
    // Released by making the line an input: the board's pull-up holds it high.
    lgGpioClaimInput(chip, 0, reset_line);
    EXPECT_FALSE(hatsim::panel().in_reset);
}

TEST_F(Wired, ViewShowsThePictureOnlyWhileTheBacklightShines) {
    bring_up();
    fill(0xF800);
    // A complete fill of the window counts as one frame.
    EXPECT_EQ(hatsim::frames(), 1u);
    EXPECT_EQ(hatsim::view_pixel(0, 0), 0xF800);
    EXPECT_EQ(hatsim::view_pixel(239, 239), 0xF800);

    struct Light {
        const char *how;
        std::function<void()> set;
        std::uint16_t seen;
    };
    // The rows build on one another and must keep their order: "plain low" writes to the output
    // that "plain high" claimed, and "after the cycles" sleeps 0.2 s, longer than the 100 cycles
    // of 1 ms started just before. The view is either the full colour or black; duties of 10 and
    // 50 look the same.
    for (const Light &l : std::initializer_list<Light>{
             {"duty 0", [&] { lgTxPwm(chip, backlight_line, 1000.0f, 0.0f, 0, 0); }, 0x0000},
             {"duty 10", [&] { lgTxPwm(chip, backlight_line, 1000.0f, 10.0f, 0, 0); }, 0xF800},
             {"PWM stopped", [&] { lgTxPwm(chip, backlight_line, 0.0f, 0.0f, 0, 0); }, 0x0000},
             {"plain high", [&] { lgGpioClaimOutput(chip, 0, backlight_line, 1); }, 0xF800},
             {"plain low", [&] { lgGpioWrite(chip, backlight_line, 0); }, 0x0000},
             {"100 cycles", [&] { lgTxPwm(chip, backlight_line, 1000.0f, 50.0f, 0, 100); }, 0xF800},
             {"after the cycles", [] { lguSleep(0.2); }, 0x0000},
             {"lit again", [&] { lgTxPwm(chip, backlight_line, 1000.0f, 50.0f, 0, 0); }, 0xF800},
             {"not driven", [&] { lgGpioClaimInput(chip, pull_up, backlight_line); }, 0x0000}}) {
        l.set();
        EXPECT_EQ(hatsim::view_pixel(120, 120), l.seen) << l.how;
        // view() holds rows of 240 pixels, so (x, y) is at y * 240 + x; both ways of reading a
        // pixel must agree.
        EXPECT_EQ(hatsim::view()[120 * 240 + 120], l.seen) << l.how;
    }
    EXPECT_EQ(hatsim::view_pixel(240, 0), 0) << "outside the view";
}

TEST_F(Wired, FramesCallBackAndTheViewWritesAsPng) {
    bring_up();
    std::vector<std::uint64_t> seen;
    // Called from within the write that completes a frame, so the time passed equals the clock at
    // that moment. Frames are numbered from 1.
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
    // 0x07E0 has all six green bits set and nothing else, which becomes 0, 255, 0. The second fill
    // has replaced the blue of the first.
    EXPECT_EQ((std::vector<std::uint8_t>(rgb.begin(), rgb.begin() + 3)),
              (std::vector<std::uint8_t>{0, 255, 0}));
}

// ---------------------------------------------------------------------------------------------
// Key script

struct ScriptCase {
    const char *name;
    const char *text;
    // In the order of the script's text; a glitch stands here as its two events.
    std::vector<hatsim::KeyEvent> events;
};
void PrintTo(const ScriptCase &c, std::ostream *os) {
    *os << c.name;
}

class GoodScripts : public testing::TestWithParam<ScriptCase> {};

TEST_P(GoodScripts, Parse) {
    const hatsim::KeyScript script = hatsim::parse_key_script(GetParam().text);
    ASSERT_TRUE(script.events) << script.error.message;
    const std::vector<hatsim::KeyEvent> &events = *script.events;
    const auto &want = GetParam().events;
    // Fatal, since the loop below indexes both lists by the expected size.
    ASSERT_EQ(events.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_DOUBLE_EQ(events[i].time, want[i].time) << i;
        EXPECT_EQ(events[i].key, want[i].key) << i;
        EXPECT_EQ(events[i].down, want[i].down) << i;
    }
}

// A glitch becomes a press and a release: 7.00 with 2ms gives 7.0 and 7.002. A # starts a comment
// even right behind a word, a carriage return at the end is ignored, .5 is a valid time, and the
// last line needs no newline. Events are not sorted by time.
INSTANTIATE_TEST_SUITE_P(
    Scripts, GoodScripts,
    testing::Values(ScriptCase{"PressAndRelease",
                               "6.50 press UP\n6.80 release UP\n",
                               {{6.5, Key::UP, true}, {6.8, Key::UP, false}}},
                    ScriptCase{"GlitchInMilliseconds",
                               "7.00 glitch K1 2ms",
                               {{7.0, Key::K1, true}, {7.002, Key::K1, false}}},
                    ScriptCase{"GlitchInSeconds",
                               "1 glitch Center 0.5s\n",
                               {{1.0, Key::Center, true}, {1.5, Key::Center, false}}},
                    ScriptCase{
                        "CommentsBlanksTabsAndCrLf",
                        "# a script\n\n  \t\n\t0.25\tpress   K4  # held\r\n.5 release K4#done\n",
                        {{0.25, Key::K4, true}, {0.5, Key::K4, false}}},
                    ScriptCase{"TimesNeedNotBeInOrder",
                               "3 press L\n1 press R\n",
                               {{3.0, Key::L, true}, {1.0, Key::R, true}}},
                    ScriptCase{"Empty", "", {}}),
    [](const auto &info) { return std::string(info.param.name); });

struct BadScriptCase {
    const char *name;
    const char *text;
    int line;
    const char *message;
};
void PrintTo(const BadScriptCase &c, std::ostream *os) {
    *os << c.name;
}

class BadScripts : public testing::TestWithParam<BadScriptCase> {};

TEST_P(BadScripts, NameTheLineAndTheFault) {
    const hatsim::KeyScript script = hatsim::parse_key_script(GetParam().text);
    // One bad line voids the script, even when good lines stand before it, as in LaterLine.
    EXPECT_FALSE(script.events) << "nothing from a script that does not parse";
    EXPECT_EQ(script.error.line, GetParam().line);
    EXPECT_EQ(script.error.message, GetParam().message);
}

// Times are plain decimals: a sign, an exponent or a second point makes them bad. A duration must
// be above zero and carry its unit. Words are checked from left to right, and a word too many is
// an error as well.
INSTANTIATE_TEST_SUITE_P(
    Scripts, BadScripts,
    testing::Values(BadScriptCase{"UnknownKey", "1 press K9", 1, "unknown key 'K9'"},
                    BadScriptCase{"KeyNamesAreExact", "1 press up", 1, "unknown key 'up'"},
                    BadScriptCase{"BadTime", "x1 press UP", 1, "bad time 'x1'"},
                    BadScriptCase{"NegativeTime", "-1 press UP", 1, "bad time '-1'"},
                    BadScriptCase{"ExponentTime", "1e3 press UP", 1, "bad time '1e3'"},
                    BadScriptCase{"TwoPoints", "1.2.3 press UP", 1, "bad time '1.2.3'"},
                    BadScriptCase{"UnknownAction", "1 push UP", 1,
                                  "unknown action 'push' (press, release or glitch)"},
                    BadScriptCase{"MissingAction", "1", 1, "missing action"},
                    BadScriptCase{"MissingKey", "1 press", 1, "missing key"},
                    BadScriptCase{"MissingDuration", "1 glitch UP", 1, "missing duration"},
                    BadScriptCase{"DurationWithoutUnit", "1 glitch UP 2", 1,
                                  "bad duration '2' (a positive number and ms or s, e.g. 2ms)"},
                    BadScriptCase{"ZeroDuration", "1 glitch UP 0ms", 1,
                                  "bad duration '0ms' (a positive number and ms or s, e.g. 2ms)"},
                    BadScriptCase{"ExtraText", "1 press UP foo", 1, "extra text 'foo'"},
                    BadScriptCase{"ExtraAfterGlitch", "1 glitch UP 2ms 3ms", 1, "extra text '3ms'"},
                    BadScriptCase{"LaterLine", "# fine\n2 press UP\n\n3 pres UP\n", 4,
                                  "unknown action 'pres' (press, release or glitch)"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The values of HATSIM_UNTIL and HATSIM_CHIPS, which hatsim checks with the same parsers.
TEST(SettingTexts, ParseAsTheBoardReadsThem) {
    using Chips = std::optional<std::vector<int>>;
    // An empty list has to be spelled "none"; an empty text is refused. Numbers go up to 255, and
    // a stray comma, space or letter spoils the whole text.
    const std::pair<const char *, Chips> chips[] = {
        {"0", std::vector{0}},     {"0,4", std::vector{0, 4}}, {"none", std::vector<int>{}},
        {"255", std::vector{255}}, {"256", std::nullopt},      {"-1", std::nullopt},
        {"", std::nullopt},        {"0,", std::nullopt},       {",4", std::nullopt},
        {"4x", std::nullopt},      {" 4", std::nullopt},
    };
    for (const auto &[text, expected] : chips) {
        EXPECT_EQ(hatsim::parse_chip_list(text), expected) << "'" << text << "'";
    }
    using Seconds = std::optional<double>;
    // Unlike times in a key script, an exponent is accepted here. Values that are negative or not
    // finite are refused, and so are a unit and a leading space.
    const std::pair<const char *, Seconds> seconds[] = {
        {"16", 16.0},          {"6.5", 6.5},          {"0", 0.0},
        {"1e1", 10.0},         {"-1", std::nullopt},  {"", std::nullopt},
        {"inf", std::nullopt}, {"nan", std::nullopt}, {"5s", std::nullopt},
        {" 5", std::nullopt},
    };
    for (const auto &[text, expected] : seconds) {
        EXPECT_EQ(hatsim::parse_seconds(text), expected) << "'" << text << "'";
    }
}

// Configuration from the environment, in a fresh process of this program: a scenario named by
// SIM_TEST_SCENARIO runs before the tests would, so that the first lgpio call is the
// program's first contact with the board.

[[noreturn]] void scenario_hatsim_run() {
    // The sequence of a small driver: lines and SPI opened, panel brought up, one blue frame sent,
    // then a key polled. It has no exit of its own, so the child must be given HATSIM_UNTIL.
    const int chip = lgGpiochipOpen(0);
    lgGpioClaimOutput(chip, 0, reset_line, 0);
    lgGpioClaimOutput(chip, 0, dc_line, 0);
    lgTxPwm(chip, backlight_line, 1000.0f, 90.0f, 0, 0);
    const int spi = lgSpiOpen(0, 0, 8'000'000, 0);
    lguSleep(0.01);
    lgGpioWrite(chip, reset_line, 1);
    lguSleep(0.01);
    // The first byte goes out with DC low as the command, the rest with DC high as its parameters.
    // DC stays high afterwards, which the pixel rows after 0x2C need.
    const auto command = [&](std::vector<char> bytes) {
        lgGpioWrite(chip, dc_line, 0);
        lgSpiWrite(spi, bytes.data(), 1);
        lgGpioWrite(chip, dc_line, 1);
        if (bytes.size() > 1) {
            lgSpiWrite(spi, bytes.data() + 1, static_cast<int>(bytes.size() - 1));
        }
    };
    command({0x11});
    lguSleep(0.12);
    command({0x3A, 0x55});
    command({0x21});
    command({0x29});
    // 239 does not fit a signed char, and braces do not allow the narrowing without a cast.
    command({0x2A, 0, 0, 0, static_cast<char>(239)});
    command({0x2B, 0, 0, 1, 63});
    command({0x2C});
    // 0x001F, high byte first, 240 times: the blue that the parent looks for in the PNG.
    const std::vector<char> blue_row = [] {
        std::vector<char> r;
        for (int i = 0; i < 240; ++i) {
            r.insert(r.end(), {0x00, 0x1F});
        }
        return r;
    }();
    for (int r = 0; r < 320; ++r) {
        lgSpiWrite(spi, blue_row.data(), 480);
    }
    lgGpioClaimInput(chip, pull_up, 13);
    for (;;) {  // polls UP until the board ends the run
        lgGpioRead(chip, 13);
        lguSleep(0.01);
    }
}

// Meant for a child without HATSIM settings, where the board must keep real time: a sleep of 20 ms
// has to show on the wall clock and on the board's own. The scenarios exit with 0 when their
// checks hold and with 3 when not.
[[noreturn]] void scenario_direct() {
    const bool opened = lgGpiochipOpen(0) == 0;
    const auto wall = std::chrono::steady_clock::now();
    lguSleep(0.02);
    const double slept =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    std::exit(opened && slept >= 0.02 && hatsim::now() >= 0.02 ? 0 : 3);
}

// Holds for a board with chip 4 alone and no SPI. Three calls take a few microseconds, so a clock
// below 1 ms points to simulated time. With a bad setting the first call already ends the process
// with status 2, and none of these checks is reached.
[[noreturn]] void scenario_board() {
    const bool chips = lgGpiochipOpen(0) == error::cannot_open_chip && lgGpiochipOpen(4) >= 0;
    const bool no_spi = lgSpiOpen(0, 0, 8'000'000, 0) == error::spi_open_failed;
    const bool simulated = hatsim::now() < 1e-3;
    std::exit(chips && no_spi && simulated ? 0 : 3);
}

// Ends through std::exit and not through a stop time, so the report has to be written on the way
// out of the process.
[[noreturn]] void scenario_report_at_exit() {
    const int chip = lgGpiochipOpen(0);
    lgGpioClaimOutput(chip, 0, dc_line, 1);
    const int spi = lgSpiOpen(0, 0, 8'000'000, 0);
    lguSleep(1.5);
    const char stray = 0x42;
    lgSpiWrite(spi, &stray, 1);  // data with no command before it: a warning
    std::exit(0);
}

// The initializer runs before main and so before GoogleTest starts. Without the variable it
// returns at once and the tests run as usual; with it, the process ends here and runs no test.
[[maybe_unused]] const bool scenario_ran = [] {
    const char *name = std::getenv("SIM_TEST_SCENARIO");
    if (!name) {
        return false;
    }
    const std::string s = name;
    if (s == "hatsim_run") {
        scenario_hatsim_run();
    } else if (s == "direct") {
        scenario_direct();
    } else if (s == "board") {
        scenario_board();
    } else if (s == "report_at_exit") {
        scenario_report_at_exit();
    }
    // A scenario name that is not known; the status differs from the 3 of a failed check.
    std::exit(4);
}();

struct ChildResult {
    int status = -1;  // exit status, or -1 if it did not exit normally
    std::string out, err;
};

// Runs this program again with the scenario and the HATSIM_* settings given, and nothing else
// of HATSIM_* from this environment.
ChildResult run_scenario(const std::string &scenario, const std::vector<std::string> &settings) {
    // The child writes to files instead of pipes, so it cannot block on a full pipe while the
    // parent waits for it to end.
    const TempDir capture;
    const fs::path out = capture / "out", err = capture / "err";
    std::vector<std::string> env;
    // The prefix HATSIM covers both the plain variable and those with an underscore. SIM_TEST goes
    // too, so an inherited scenario name cannot compete with the one added below.
    for (char **e = environ; *e; ++e) {
        if (std::strncmp(*e, "HATSIM", 6) != 0 && std::strncmp(*e, "SIM_TEST", 8) != 0) {
            env.emplace_back(*e);
        }
    }
    env.push_back("SIM_TEST_SCENARIO=" + scenario);
    env.insert(env.end(), settings.begin(), settings.end());
    // These pointers refer to the strings in `env`, so they are taken once it is complete; adding
    // to it later could move the strings.
    std::vector<char *> envp;
    for (std::string &e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    char self[] = "sim_test";
    char *argv[] = {self, nullptr};

    std::fflush(nullptr);
    const pid_t pid = fork();
    // The child leaves by _exit on failure, which neither flushes the stream buffers copied from
    // the parent nor runs its exit handlers. 126 means that the output could not be redirected,
    // 127 that the program could not be started.
    if (pid == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0 || dup2(o, STDOUT_FILENO) < 0 || dup2(e, STDERR_FILENO) < 0) {
            _exit(126);
        }
        // On Linux this path is the running program itself, whatever folder it was started from.
        execve("/proc/self/exe", argv, envp.data());
        _exit(127);
    }
    ChildResult r;
    int status = 0;
    // The status stays -1 as well when the fork or the wait fails.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        r.status = WEXITSTATUS(status);
    }
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

TEST(Environment, HatsimRunWritesTraceFramesAndReportAndEndsAtItsTime) {
    const TempDir dir;
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the child starts.
    std::ofstream(dir / "keys") << "0.30 press UP\n0.40 release UP\n";
    // Two folder levels that do not exist yet; the board has to create them.
    const fs::path frames = dir / "frames/nested";
    const ChildResult r =
        run_scenario("hatsim_run", {"HATSIM=1", "HATSIM_KEYS=" + (dir / "keys").string(),
                                    "HATSIM_FRAMES=" + frames.string(), "HATSIM_UNTIL=0.5",
                                    "HATSIM_TRACE=" + (dir / "trace").string(),
                                    "HATSIM_REPORT=" + (dir / "report").string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(slurp(dir / "report"), "frames 1\nsimulated_seconds 0.500000\nwarnings 0\n");

    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(frames)) {
        names.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(names.size(), 1u);
    // Sent from about 0.14 s on: 320 rows of 485 us each end it near 0.295 s.
    EXPECT_TRUE(names[0].starts_with("frame-0001-000.2") && names[0].ends_with("s.png") &&
                names[0].size() == std::string("frame-0001-000.290000s.png").size())
        << names[0];
    const std::vector<std::uint8_t> rgb = read_view_png(frames / names[0]);
    ASSERT_EQ(rgb.size(), 240u * 240u * 3u);
    // The last pixel of the view: 0x001F has all its blue bits set and becomes 0, 0, 255.
    EXPECT_EQ((std::vector<std::uint8_t>(rgb.end() - 3, rgb.end())),
              (std::vector<std::uint8_t>{0, 0, 255}));

    // The trace shows UP read low only while the script holds it down.
    std::istringstream trace(slurp(dir / "trace"));
    std::string line;
    int reads = 0, wrong = 0;
    while (std::getline(trace, line)) {
        double t = 0;
        int level = 0;
        // Both values are converted only if the text between them matches, so lines of other calls
        // or other GPIOs give fewer than 2 and are skipped.
        if (std::sscanf(line.c_str(), "%lf lgGpioRead(0, 13) = %d", &t, &level) == 2) {
            ++reads;
            // Low is expected from 0.30 up to but not including 0.40, and high at all other times.
            wrong += level != ((t >= 0.30 && t < 0.40) ? 0 : 1);
        }
    }
    // Polling starts near 0.295 s and goes on every 10 ms until 0.5 s, about 20 reads. The bound
    // keeps an empty trace from passing with no wrong reads.
    EXPECT_GT(reads, 15);
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(slurp(dir / "trace").starts_with("0.000000 lgGpiochipOpen(0) = 0\n"));
}

TEST(Environment, ReportIsWrittenAtNormalExitToo) {
    const TempDir dir;
    const ChildResult r =
        run_scenario("report_at_exit", {"HATSIM=1", "HATSIM_REPORT=" + (dir / "report").string()});
    EXPECT_EQ(r.status, 0);
    // Three calls of 1 us, the sleep of 1.5 s and one byte at 8 MHz (1 us and 5 us of overhead)
    // add up to 1.500009. The warning carries the time at which the transfer has ended.
    EXPECT_EQ(slurp(dir / "report"),
              "frames 0\nsimulated_seconds 1.500009\nwarnings 1\n"
              "warning 1.500009 1 data byte with no RAMWR open (no command yet): ignored\n");
}

struct EnvCase {
    const char *name;
    std::string scenario;
    std::vector<std::string> settings;
    int status;
    // The whole of standard error, compared exactly; empty where the settings are accepted under
    // HATSIM=1.
    std::string err;
};
void PrintTo(const EnvCase &c, std::ostream *os) {
    *os << c.name;
}

class EnvSettings : public testing::TestWithParam<EnvCase> {};

TEST_P(EnvSettings, ConfigureTheBoardOrAreRefused) {
    const EnvCase &c = GetParam();
    const ChildResult r = run_scenario(c.scenario, c.settings);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "") << "the simulated board never writes on standard output";
}

// A setting that cannot be used ends the child with status 2 and a message that names it, before
// the scenario can exit with its own status. With no settings the board still runs and says so on
// standard error.
INSTANTIATE_TEST_SUITE_P(
    Settings, EnvSettings,
    testing::Values(
        EnvCase{"DirectRunSaysSoAndRunsInRealTime",
                "direct",
                {},
                0,
                "lcdhat: no LCD board here: running on the simulated board. To press keys and "
                "see the panel, run it under hatsim (hatsim --help).\n"},
        EnvCase{"ChipsAndSpi", "board", {"HATSIM=1", "HATSIM_CHIPS=4", "HATSIM_SPI=0"}, 0, ""},
        EnvCase{"UnreadableKeyScript",
                "board",
                {"HATSIM=1", "HATSIM_KEYS=/nonexistent/keys"},
                2,
                "lcdhat: cannot read the key script /nonexistent/keys\n"},
        EnvCase{"BadChips",
                "board",
                {"HATSIM=1", "HATSIM_CHIPS=0,x"},
                2,
                "lcdhat: bad HATSIM_CHIPS '0,x' (chip numbers separated by commas, or none)\n"},
        EnvCase{"BadUntil",
                "board",
                {"HATSIM=1", "HATSIM_UNTIL=soon"},
                2,
                "lcdhat: bad HATSIM_UNTIL 'soon' (seconds)\n"},
        EnvCase{"BadSpi",
                "board",
                {"HATSIM=1", "HATSIM_SPI=yes"},
                2,
                "lcdhat: bad HATSIM_SPI 'yes' (0 or 1)\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// The good first line does not save the run. The message adds the file's path to the line number
// and the text that the parser gives.
TEST(Environment, KeyScriptThatDoesNotParseEndsTheRun) {
    const TempDir dir;
    const fs::path keys = dir / "keys";
    std::ofstream(keys) << "1 press UP\n2 press K9\n";
    const ChildResult r = run_scenario("board", {"HATSIM=1", "HATSIM_KEYS=" + keys.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "lcdhat: " + keys.string() + ":2: unknown key 'K9'\n");
}

}  // namespace
