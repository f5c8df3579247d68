// The panel driver on the simulated board: what it puts on the wire, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "board/cx_lgpio.h"
#include "gui/lcd_gui.h"
#include "lcd/lcd_1inch3.h"
#include "sim/sim.h"
#include "tests/lcd/wire.h"
#include "tests/support/board.h"
#include "tests/support/stdout_capture.h"

namespace {

using testsupport::output_of;

class Driver : public testing::Test {
protected:
    void SetUp() override {
        // The reset comes first, since it replaces the board that Lgpio_export then opens.
        // Clearing the trace last leaves each test with only the calls it makes itself.
        hatsim::reset(testsupport::board_with_chips({0, 4}));
        output_of(Lgpio_export);
        hatsim::clear_trace();
    }
    // Opens the panel's lines and SPI without the initialisation sequence.
    static void open_lines() {
        // Lcd_Gpio_Init makes calls of its own, so the trace is cleared after it and tests that
        // compare whole traces start from an empty one.
        output_of(Lcd_Gpio_Init);
        hatsim::clear_trace();
    }
};

struct Step {
    std::uint8_t command;
    std::vector<std::uint8_t> params;
    // Seconds slept after the last parameter; 0 means that no sleep may appear in the trace at
    // all.
    double wait;
};

// The controller's bring-up as the panel needs it.
const std::vector<Step> bring_up = {
    {0x11, {}, 1.0},  // sleep out
    {0x36, {0x60}, 0.05},
    {0x3A, {0x05}, 0},
    {0xB2, {0x0C, 0x0C, 0x00, 0x33, 0x33}, 0},
    {0xB7, {0x35}, 0},
    {0xBB, {0x37}, 0},
    {0xC0, {0x2C}, 0},
    {0xC2, {0x01}, 0},
    {0xC3, {0x12}, 0},
    {0xC4, {0x20}, 0},
    {0xC6, {0x0F}, 0},
    {0xD0, {0xA4, 0xA1}, 0},
    {0xE0, {0xD0, 0x04, 0x0D, 0x11, 0x13, 0x2B, 0x3F, 0x54, 0x4C, 0x18, 0x0D, 0x0B, 0x1F, 0x23}, 0},
    {0xE1, {0xD4, 0x04, 0x0C, 0x11, 0x13, 0x2C, 0x3F, 0x44, 0x51, 0x2F, 0x1F, 0x1F, 0x20, 0x23}, 0},
    {0x21, {}, 0.12},  // inversion on
    {0x29, {}, 0.05},  // display on
};

TEST_F(Driver, InitClaimsResetsAndSendsTheSequenceWithItsWaits) {
    EXPECT_EQ(output_of(Lcd_Init), "Init gpio for lgpio\r\n");

    std::vector<std::string> expected = {"lgGpioClaimOutput",
                                         "lgGpioClaimOutput",
                                         "lgTxPwm",
                                         "lgSpiOpen",
                                         "S0.100",
                                         "W27=0",
                                         "S0.100",
                                         "W27=1",
                                         "S0.100"};
    for (const Step &s : bring_up) {
        wire::append(expected, wire::command(s.command, s.params));
        if (s.wait > 0) {
            char buf[16];
            // The format must match the one in wire::tokens, as the two are compared as text: a
            // wait of 0.05 becomes "S0.050" in both.
            std::snprintf(buf, sizeof buf, "S%.3f", s.wait);
            expected.emplace_back(buf);
        }
    }
    const auto trace = hatsim::trace();
    EXPECT_EQ(wire::tokens(trace), expected);

    double waited = 0;
    for (const auto &e : trace) {
        waited += e.call == hatsim::Call::Sleep ? e.args[0] : 0;
    }
    // Three reset sleeps of 0.1 s plus 1.0 + 0.05 + 0.12 + 0.05 s from the steps make 1.52 s. The
    // tokens round to a millisecond, so this sum also catches smaller deviations.
    EXPECT_NEAR(waited, 1.520, 1e-9);

    EXPECT_EQ(hatsim::line(27).mode, hatsim::LineMode::output);
    EXPECT_EQ(hatsim::line(25).mode, hatsim::LineMode::output);
    EXPECT_DOUBLE_EQ(hatsim::line(24).pwm_frequency, 1000.0);
    EXPECT_DOUBLE_EQ(hatsim::line(24).pwm_duty, 90.0);
    const hatsim::SpiState spi = hatsim::spi();
    EXPECT_TRUE(spi.open);
    EXPECT_EQ(spi.speed, 8'000'000);

    // The same sequence seen from the receiving end: the panel's state must follow from the bytes,
    // for instance madctl from the parameter of 0x36 and colmod from that of 0x3A.
    const hatsim::PanelState panel = hatsim::panel();
    EXPECT_FALSE(panel.asleep);
    EXPECT_TRUE(panel.display_on);
    EXPECT_TRUE(panel.inverted);
    EXPECT_EQ(panel.madctl, 0x60);
    EXPECT_EQ(panel.colmod, 0x05);
    // Looping reports every warning with its time and text, where a check for an empty list would
    // only say that there were some.
    for (const auto &w : hatsim::warnings()) {
        ADD_FAILURE() << "panel warning at " << w.time << ": " << w.text;
    }
}

TEST_F(Driver, WindowsOnTheWire) {
    open_lines();
    struct Case {
        std::uint16_t xs, ys, xe, ye;
        std::vector<std::uint8_t> caset, raset;
    };
    // Starts go out unchanged and ends less one, as 16-bit values with the high byte first: an end
    // of 240 is sent as 239 (0x00EF) and 0x0300 as 0x02FF. Nothing is clamped to the panel's size,
    // so a start of 0x1234 passes through and an end of 0 becomes 0xFFFF.
    const Case cases[] = {
        {0, 0, 240, 240, {0x00, 0x00, 0x00, 0xEF}, {0x00, 0x00, 0x00, 0xEF}},
        {10, 20, 0, 0, {0x00, 0x0A, 0xFF, 0xFF}, {0x00, 0x14, 0xFF, 0xFF}},  // ends wrap
        {0, 0, 1, 1, {0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00}},
        {0x1234, 0x0102, 0x0300, 0x0141, {0x12, 0x34, 0x02, 0xFF}, {0x01, 0x02, 0x01, 0x40}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.xs << "," << c.ys << "," << c.xe << "," << c.ye);
        hatsim::clear_trace();
        Set_Window(c.xs, c.ys, c.xe, c.ye);
        std::vector<std::string> expected = wire::command(0x2A, c.caset);
        wire::append(expected, wire::command(0x2B, c.raset));
        // The memory write command closes every window, so pixel data can follow at once without
        // another command.
        wire::append(expected, wire::command(0x2C));
        EXPECT_EQ(wire::tokens(hatsim::trace()), expected);
    }

    hatsim::clear_trace();
    Set_Cursor(10, 20);
    // Start and end are the same here because both are inclusive on the wire: column 10 to 10 and
    // row 20 to 20 is one pixel.
    std::vector<std::string> expected = wire::command(0x2A, {0x00, 0x0A, 0x00, 0x0A});
    wire::append(expected, wire::command(0x2B, {0x00, 0x14, 0x00, 0x14}));
    wire::append(expected, wire::command(0x2C));
    EXPECT_EQ(wire::tokens(hatsim::trace()), expected);

    // A point is its one-pixel window and the colour, high byte first, after one DC write.
    hatsim::clear_trace();
    Draw_Point(10, 20, RED);
    // The list still holds the window from the Set_Cursor check, and the colour is added to it.
    // wire::command cannot build this part, as it puts a dc1 before each byte.
    wire::append(expected, {"dc1", "DF8", "D00"});
    EXPECT_EQ(wire::tokens(hatsim::trace()), expected);
}

std::vector<std::string> full_window() {
    // 0xEF is 239, the last column and row, so this is the window that Set_Window sends for 0, 0,
    // 240, 240.
    std::vector<std::string> t = wire::command(0x2A, {0, 0, 0, 0xEF});
    wire::append(t, wire::command(0x2B, {0, 0, 0, 0xEF}));
    wire::append(t, wire::command(0x2C));
    return t;
}

TEST_F(Driver, DisplaySendsTheFrameAsIsInRowTransfers) {
    open_lines();
    std::vector<std::uint8_t> frame(lcd::frame_bytes);
    // The bytes count up from 7 and wrap after 255. A row is 480 bytes, so the first row starts at
    // 7 and the second at 231 (487 - 256), which makes swapped neighbouring rows show up.
    std::iota(frame.begin(), frame.end(), std::uint8_t{7});
    std::vector<std::uint16_t> pixels(frame.size() / 2);
    // Copying the bytes keeps their memory order whatever the machine's endianness, so what is
    // sent can be compared directly with frame.
    std::memcpy(pixels.data(), frame.data(), frame.size());

    Display(pixels.data());

    const auto trace = hatsim::trace();
    std::vector<std::string> expected = full_window();
    expected.emplace_back("dc1");
    // 240 rows of 240 two-byte pixels, all after a single DC write: a dc1 between rows would fail
    // the comparison.
    expected.insert(expected.end(), 240, "P480");
    EXPECT_EQ(wire::tokens(trace), expected);

    std::vector<std::uint8_t> sent;
    for (const auto &e : trace) {
        // Commands and their parameters go out one byte at a time, so the size alone separates
        // them from the pixel rows.
        if (e.call == hatsim::Call::SpiWrite && e.bytes.size() > 1) {
            EXPECT_EQ(e.dc, 1);
            sent.insert(sent.end(), e.bytes.begin(), e.bytes.end());
        }
    }
    EXPECT_EQ(sent, frame) << "rows top first, bytes in memory order";
}

TEST_F(Driver, ClearSendsOneColourAndLeavesTheFrameBuffer) {
    open_lines();
    // A filler unlike RED in both bytes, so that any pixel Lcd_Clear wrote into the buffer would
    // be noticed.
    std::fill(std::begin(Image.buf), std::end(Image.buf), 0x5A5A);
    Lcd_Clear(RED);

    const auto trace = hatsim::trace();
    std::vector<std::string> expected = full_window();
    expected.emplace_back("dc1");
    expected.insert(expected.end(), 240, "P480");
    EXPECT_EQ(wire::tokens(trace), expected);
    for (const auto &e : trace) {
        if (e.bytes.size() == lcd::row_bytes) {
            for (std::size_t i = 0; i < e.bytes.size(); i += 2) {
                // RED is 0xF800 and goes out high byte first. ASSERT ends the test at the first
                // wrong byte instead of reporting up to 115,200 of them.
                ASSERT_EQ(e.bytes[i], 0xF8);
                ASSERT_EQ(e.bytes[i + 1], 0x00);
            }
        }
    }
    // A drawing in the buffer must survive Lcd_Clear, so that a later Display can still send it.
    EXPECT_TRUE(std::all_of(std::begin(Image.buf), std::end(Image.buf),
                            [](std::uint16_t v) { return v == 0x5A5A; }));
}

}  // namespace
