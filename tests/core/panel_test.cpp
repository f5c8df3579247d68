// lcdhat::Panel on the simulated board's ST7789: the bring-up as the table has it, frames and
// rectangles as a person then sees them (against the demo's whole-frame Display of the same
// picture), only the changes sent by write_changes, the transfer size, sleep and wake, the
// link's measured costs, and refusals as values.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "board/cx_lgpio.h"
#include "lcd/lcd_1inch3.h"
#include "lcdhat/board.h"
#include "lcdhat/panel.h"
#include "lcdhat/st7789_bringup.h"
#include "lcdhat/wiring.h"
#include "sim/sim.h"
#include "tests/support/board.h"
#include "tests/support/stdout_capture.h"

namespace {

// Each test runs a Panel on the simulated board and judges it by what the simulator recorded: the
// trace of calls, with their bytes and waits, and the view, the pixels a person would see. Helpers
// reduce the trace to commands, parameters and pixel bytes, while seen_through_display supplies
// the reference picture through the demo's own code. The simulator is one global state, so a test
// resets it through fresh_board before opening a Panel, and clears the trace just before the step
// it measures.
lcdhat::BoardOptions family_option(lcdhat::PiFamily family) {
    lcdhat::BoardOptions options;
    options.family = family;
    return options;
}

using hatsim::Call;
using lcdhat::Board;
using lcdhat::Errc;
using lcdhat::Panel;
using lcdhat::Rect;
namespace st7789 = lcdhat::st7789;

using Frame = std::vector<std::uint16_t>;

// The reset comes before the open, so the board is opened on the new configuration. With `spi`
// false the simulated SPI device is absent, which is how the failed open is provoked. A failed
// board open is recorded as a test failure and gives null.
std::shared_ptr<Board> fresh_board(bool spi = true) {
    hatsim::BoardConfig config = testsupport::board_with_chips({0});
    config.spi_present = spi;
    hatsim::reset(config);
    auto board = Board::open_shared(family_option(lcdhat::PiFamily::earlier));
    EXPECT_TRUE(board) << board.error().message;
    return board ? *board : nullptr;
}

lcdhat::PanelOptions panel_options(int spi_hz, std::size_t max_transfer, int backlight) {
    lcdhat::PanelOptions options;
    options.spi_hz = spi_hz;
    options.max_transfer = max_transfer;
    options.backlight_percent = backlight;
    return options;
}

// Only for opens that must succeed, since the result is dereferenced whatever the expectation
// found. Tests of refusals call Panel::open themselves.
Panel open_panel(const std::shared_ptr<Board> &board, const lcdhat::PanelOptions &options = {}) {
    auto panel = Panel::open(board, options);
    EXPECT_TRUE(panel) << panel.error().message;
    return std::move(*panel);
}

// A picture that differs at every pixel from its neighbours and in both bytes.
Frame pattern(std::uint16_t seed) {
    Frame f(lcdhat::panel_pixels);
    for (std::size_t i = 0; i < f.size(); ++i) {
        // The product is shifted first, then xored with the seed: with seed 0x1234, pixel 0 is
        // 0x1234 and pixel 1 is 0x6EF3 ^ 0x1234 = 0x7CC7. Two different seeds give frames that
        // differ at every pixel, as patterns 1 and 2 do by 3, so one misplaced or unsent pixel
        // shows.
        f[i] = static_cast<std::uint16_t>(i * 2654435761u >> 7 ^ seed);
    }
    return f;
}

// What a person sees after the demo's Display of the same frame on a fresh board (the
// reference: the bytes the demo has always sent).
std::vector<std::uint16_t> seen_through_display(const Frame &frame) {
    testsupport::BringUp what;
    what.board = testsupport::board_with_chips({0});
    testsupport::bring_up(what);
    Frame wire(frame.size());
    for (std::size_t i = 0; i < frame.size(); ++i) {
        // 0x1234 becomes 0x3412, which a little-endian host holds in memory as the bytes 12 34.
        // The cast drops the bits that the left shift moves above 16.
        wire[i] = static_cast<std::uint16_t>(frame[i] >> 8 | frame[i] << 8);  // high byte first
    }
    Display(wire.data());
    return hatsim::view();
}

// Returns copies in trace order, so the result outlives a later clear_trace.
std::vector<hatsim::TraceEntry> calls_of(Call call) {
    std::vector<hatsim::TraceEntry> out;
    for (const auto &e : hatsim::trace()) {
        if (e.call == call) {
            out.push_back(e);
        }
    }
    return out;
}

// Command and its parameters as the trace shows them: a transfer with DC low starts a command.
struct Sent {
    std::uint8_t command;
    std::vector<std::uint8_t> params;
    bool operator==(const Sent &) const = default;
};
// Every byte sent with DC low opens its own entry, and bytes with DC high join the latest entry
// even when they come in several transfers. The result therefore doesn't depend on how parameters
// were split. After RAMWR the pixels land in params too.
std::vector<Sent> commands_sent() {
    std::vector<Sent> out;
    for (const auto &e : calls_of(Call::SpiWrite)) {
        if (e.dc == 0) {
            for (const std::uint8_t b : e.bytes) {
                out.push_back({b, {}});
            }
        } else if (!out.empty()) {
            out.back().params.insert(out.back().params.end(), e.bytes.begin(), e.bytes.end());
        }
    }
    return out;
}

TEST(PanelBringUp, SendsTheTableWithItsWaitsAndLeavesTheControllerOn) {
    const auto board = fresh_board();
    // The Panel is a temporary that is destroyed inside the lambda, so everything checked below is
    // also the state left after its destruction.
    const std::string printed = testsupport::output_of([&] { (void)open_panel(board); });
    EXPECT_EQ(printed, "");

    std::vector<Sent> expected;
    // The reset accounts for three equal waits before the first command; the table's own waits
    // follow, converted from milliseconds to the seconds that the trace records.
    std::vector<double> waits(3, st7789::reset_wait_ms / 1000.0);
    for (const st7789::InitStep &step : st7789::init_sequence) {
        // Only the first `count` entries of the step's parameters belong to the command.
        expected.push_back({step.command, {step.params.begin(), step.params.begin() + step.count}});
        if (step.wait_ms != st7789::no_wait) {
            waits.push_back(step.wait_ms / 1000.0);
        }
    }
    // Full equality also rules out extra commands, so opening a Panel must not draw or clear
    // anything.
    EXPECT_EQ(commands_sent(), expected);
    std::vector<double> slept;
    for (const auto &e : calls_of(Call::Sleep)) {
        slept.push_back(e.args[0]);
    }
    EXPECT_EQ(slept, waits);

    const hatsim::PanelState p = hatsim::panel();
    EXPECT_FALSE(p.asleep);
    EXPECT_TRUE(p.display_on);
    EXPECT_TRUE(p.inverted);
    EXPECT_EQ(p.madctl, st7789::madctl_mx | st7789::madctl_mv);
    EXPECT_EQ(p.colmod, st7789::colmod_16bit);
    EXPECT_TRUE(hatsim::warnings().empty()) << hatsim::warnings().front().text;
    // The panel was opened without options, so this speed and the backlight duty below are the
    // defaults.
    EXPECT_EQ(hatsim::spi().speed, 8'000'000);
    EXPECT_DOUBLE_EQ(hatsim::line(lcdhat::wiring::pin_backlight).pwm_duty, 90);
}

TEST(PanelWrite, AWholeFrameShowsAsTheDemosDisplayShowsIt) {
    const Frame frame = pattern(0x1234);
    // The reference is made before fresh_board, because both use the same simulator and the Panel
    // must start on a reset one.
    const auto reference = seen_through_display(frame);

    const auto board = fresh_board();
    Panel panel = open_panel(board);
    ASSERT_TRUE(panel.write(frame, lcdhat::panel_rect));
    EXPECT_EQ(hatsim::view(), reference);
}

TEST(PanelWrite, ARectangleChangesOnlyItsPixelsAndIsClippedToThePanel) {
    const Frame before = pattern(1);
    const Frame after = pattern(2);
    struct Case {
        Rect area;
        Rect shown;  // what of `after` reaches the panel
    };
    // The second case keeps 240 - 200 = 40 columns and 240 - 230 = 10 rows. The third covers -5 to
    // 0 on both axes, so only pixel (0, 0) remains.
    for (const Case &c :
         {Case{{10, 20, 30, 40}, {10, 20, 30, 40}}, Case{{200, 230, 100, 100}, {200, 230, 40, 10}},
          Case{{-5, -5, 6, 6}, {0, 0, 1, 1}}, Case{{0, 0, 240, 1}, {0, 0, 240, 1}}}) {
        Frame expected = before;
        for (int y = c.shown.y; y < c.shown.bottom(); ++y) {
            for (int x = c.shown.x; x < c.shown.right(); ++x) {
                // The source is a whole frame too: the rectangle picks the same place in it as on
                // the panel, so (10, 20) is entry 20 * 240 + 10 = 4810 in both.
                expected[static_cast<std::size_t>(y * 240 + x)] =
                    after[static_cast<std::size_t>(y * 240 + x)];
            }
        }
        const auto reference = seen_through_display(expected);
        const auto board = fresh_board();
        Panel panel = open_panel(board);
        // The whole panel is filled first, so that a write outside the rectangle would be seen.
        ASSERT_TRUE(panel.write(before, lcdhat::panel_rect));
        ASSERT_TRUE(panel.write(after, c.area));
        EXPECT_EQ(hatsim::view(), reference)
            << c.area.x << "," << c.area.y << " " << c.area.w << "x" << c.area.h;
    }
}

std::size_t pixel_bytes_sent() {
    std::size_t n = 0;
    for (const auto &e : calls_of(Call::SpiWrite)) {
        // Window commands carry four parameter bytes, so the size test leaves them out. Pixel
        // transfers of four bytes or fewer are left out as well, which makes the sum fit for whole
        // frames and upper limits, not for exact counts of tiny windows.
        n += e.dc == 1 && e.bytes.size() > 4 ? e.bytes.size() : 0;
    }
    return n;
}

TEST(PanelWriteChanges, SendsTheWholeFrameFirstThenOnlyWhatDiffers) {
    const auto board = fresh_board();
    Panel panel = open_panel(board);
    Frame frame = pattern(7);
    // Keeps the bring-up's transfers out of the count.
    hatsim::clear_trace();
    ASSERT_TRUE(panel.write_changes(frame));
    EXPECT_EQ(pixel_bytes_sent(), 2 * lcdhat::panel_pixels) << "the panel's memory is unknown";

    hatsim::clear_trace();
    ASSERT_TRUE(panel.write_changes(frame));
    EXPECT_TRUE(calls_of(Call::SpiWrite).empty()) << "nothing differs";

    // Pixels (7, 5) and (230, 200); the second changes in its low byte only. One window round both
    // would be 224 x 196 pixels, or 87808 bytes, far above the limit of 1000.
    frame[5 * 240 + 7] ^= 0xFFFF;
    frame[200 * 240 + 230] ^= 0x00FF;
    hatsim::clear_trace();
    ASSERT_TRUE(panel.write_changes(frame));
    EXPECT_LT(pixel_bytes_sent(), std::size_t{1000}) << "two pixels far apart: two small windows";
    // Taken before the reference is drawn, since seen_through_display puts its own picture on the
    // simulated panel.
    const auto shown = hatsim::view();
    EXPECT_EQ(shown, seen_through_display(frame));
}

// One send as the trace shows it: each command with its parameters (RAMWR's pixels apart), and
// the sizes of the pixel
// transfers (DC high after RAMWR) with their bytes in order.
struct Wire {
    std::vector<Sent> commands;
    std::vector<std::size_t> pixel_transfers;
    std::vector<std::uint8_t> pixel_bytes;
};
Wire wire_sent() {
    Wire w;
    w.commands = commands_sent();
    for (Sent &c : w.commands) {
        if (c.command == st7789::cmd::ramwr) {
            c.params.clear();  // the pixels, below
        }
    }
    bool pixels = false;
    for (const auto &e : calls_of(Call::SpiWrite)) {
        if (e.dc == 0) {
            // Each DC low transfer sets the flag anew, so parameters of other commands are never
            // taken for pixels. Unlike pixel_bytes_sent this doesn't go by size, so even one-byte
            // pixel transfers are kept.
            pixels = e.bytes.size() == 1 && e.bytes[0] == st7789::cmd::ramwr;
        } else if (pixels) {
            w.pixel_transfers.push_back(e.bytes.size());
            w.pixel_bytes.insert(w.pixel_bytes.end(), e.bytes.begin(), e.bytes.end());
        }
    }
    return w;
}

std::vector<std::uint8_t> high_byte_first(const Frame &frame) {
    std::vector<std::uint8_t> bytes;
    for (const std::uint16_t v : frame) {
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
    }
    return bytes;
}

// A frame that is the panel's first `same` pixels (in raster order) and `after` elsewhere.
Frame mixed(const Frame &before, const Frame &after, std::size_t same) {
    Frame f = after;
    // `same` must not exceed the frame size.
    std::copy_n(before.begin(), same, f.begin());
    return f;
}

TEST(PanelWholeFrame, MostlyChangedFramesAndFullWritesGoAsOneWindowInWholeTransfers) {
    const Frame before = pattern(11);
    Frame after = pattern(12);
    for (std::size_t i = 0; i < after.size(); ++i) {
        // Xor with a non-zero constant leaves no pixel equal, so `same` is the exact number of
        // unchanged pixels in a mixed frame.
        after[i] = static_cast<std::uint16_t>(before[i] ^ 0x8421);  // differs everywhere
    }
    // Sent whole where at most 1/64 of the pixels are what the panel holds already.
    constexpr std::size_t slack = lcdhat::panel_pixels / 64;
    struct Case {
        const char *name;
        bool full_write;   // write(frame, whole panel) instead of write_changes
        std::size_t same;  // leading pixels as the panel holds them
        bool whole;        // sent as the whole frame
    };
    // The slack is 57600 / 64 = 900 pixels: 900 unchanged still go whole, 901 don't. The full
    // writes show that write ignores this rule and sends even the half that the panel already
    // holds.
    const Case cases[] = {
        {"every pixel changed", false, 0, true},
        {"the slack unchanged", false, slack, true},
        {"one pixel beyond the slack unchanged", false, slack + 1, false},
        {"a full write of a frame the panel mostly holds", true, lcdhat::panel_pixels / 2, true},
        {"a full write of every pixel changed", true, 0, true},
    };
    // Start and end are 16-bit values, high byte first, and the end is included: 0 to 239.
    const Sent window[] = {{st7789::cmd::caset, {0, 0, 0, 239}},
                           {st7789::cmd::raset, {0, 0, 0, 239}},
                           {st7789::cmd::ramwr, {}}};
    // 115200 bytes make 28 transfers of 4096 and a last one of 512.
    std::vector<std::size_t> transfers(lcdhat::panel_pixels * 2 / 4096, 4096);
    transfers.push_back(lcdhat::panel_pixels * 2 % 4096);
    for (const Case &c : cases) {
        const Frame frame = mixed(before, after, c.same);
        const auto board = fresh_board();
        Panel panel = open_panel(board);
        // Makes the panel's content known; without it write_changes would send the whole frame in
        // every case.
        ASSERT_TRUE(panel.write_changes(before));
        hatsim::clear_trace();
        ASSERT_TRUE(c.full_write ? panel.write(frame, lcdhat::panel_rect)
                                 : panel.write_changes(frame));
        const Wire sent = wire_sent();
        if (c.whole) {
            EXPECT_EQ(sent.commands, std::vector<Sent>(std::begin(window), std::end(window)))
                << c.name;
            EXPECT_EQ(sent.pixel_transfers, transfers) << c.name;
            EXPECT_EQ(sent.pixel_bytes, high_byte_first(frame)) << c.name;
        } else {
            // 901 unchanged pixels are three full rows and 181 pixels of the fourth. Leaving out
            // the three rows sends 113760 bytes; the limit is 113398 + 480 = 113878, the allowance
            // being one row resent in full.
            EXPECT_LT(sent.pixel_bytes.size(), 2 * (lcdhat::panel_pixels - c.same) + 2 * 240)
                << c.name << ": planned, the unchanged rows left out";
        }
        EXPECT_EQ(hatsim::view(), seen_through_display(frame)) << c.name;

        // What the panel holds is known after either: the same frame again sends nothing.
        hatsim::clear_trace();
        ASSERT_TRUE(panel.write_changes(frame));
        EXPECT_TRUE(calls_of(Call::SpiWrite).empty()) << c.name;
    }
}

TEST(PanelTransfers, NoTransferExceedsTheSizeSetAndThePixelsStayInOrder) {
    const Frame frame = pattern(3);
    const auto reference = seen_through_display(frame);
    // Sizes 1 and 333 are odd, so a pixel's two bytes can fall into different transfers.
    for (const std::size_t size : {std::size_t{1}, std::size_t{333}, std::size_t{4096}}) {
        const auto board = fresh_board();
        Panel panel = open_panel(board, panel_options(8'000'000, size, 90));
        hatsim::clear_trace();
        ASSERT_TRUE(panel.write(frame, {0, 0, 240, 2}));
        // With size 1 only the first two rows go byte by byte, in 960 transfers; the remaining 238
        // rows would need 114240. This also shows that the limit can change between writes.
        ASSERT_TRUE(panel.set_max_transfer(size == 1 ? 4096 : size));
        ASSERT_TRUE(panel.write(frame, {0, 2, 240, 238}));
        for (const auto &e : calls_of(Call::SpiWrite)) {
            ASSERT_LE(e.bytes.size(), size == 1 ? 4096 : size);
        }
        EXPECT_EQ(hatsim::view(), reference) << size;
    }
}

TEST(PanelSleep, SleepDarkensAndWakeRestoresWithoutProtocolWarnings) {
    const auto board = fresh_board();
    Panel panel = open_panel(board);
    const Frame frame = pattern(9);
    ASSERT_TRUE(panel.write_changes(frame));
    // A value other than the default 90, so the check after the wake tells a restored setting from
    // a default one.
    ASSERT_TRUE(panel.set_backlight(40));
    ASSERT_TRUE(panel.sleep());
    EXPECT_TRUE(panel.asleep());
    EXPECT_TRUE(hatsim::panel().asleep);
    EXPECT_FALSE(hatsim::panel().display_on);
    EXPECT_DOUBLE_EQ(hatsim::line(lcdhat::wiring::pin_backlight).pwm_duty, 0);

    ASSERT_TRUE(panel.wake());
    board->sleep(std::chrono::milliseconds(2));  // the PWM's new setting from its next period
    EXPECT_FALSE(hatsim::panel().asleep);
    EXPECT_TRUE(hatsim::panel().display_on);
    EXPECT_DOUBLE_EQ(hatsim::line(lcdhat::wiring::pin_backlight).pwm_duty, 40);
    hatsim::clear_trace();
    // The same frame as before the sleep, so a Panel that still trusted its record of the content
    // would send nothing.
    ASSERT_TRUE(panel.write_changes(frame));
    EXPECT_EQ(pixel_bytes_sent(), 2 * lcdhat::panel_pixels) << "after a wake, the whole frame";
    EXPECT_TRUE(hatsim::warnings().empty()) << hatsim::warnings().front().text;
}

TEST(PanelLink, MeasuresTheSimulatedBoardsCosts) {
    const auto board = fresh_board();
    Panel panel = open_panel(board);
    const auto costs = panel.measure_link();
    ASSERT_TRUE(costs) << costs.error().message;
    EXPECT_NEAR(costs->call_s, hatsim::call_cost, 0.2e-6);
    EXPECT_NEAR(costs->transfer_s, hatsim::spi_overhead, 1e-6);
    // Exact equality: the Panel keeps the very value it returned.
    EXPECT_EQ(panel.link_costs().transfer_s, costs->transfer_s);
}

TEST(PanelErrors, RefusalsAreValuesAndNothingIsPrinted) {
    {
        const auto board = fresh_board(/*spi=*/false);
        // The optional lets the Result be constructed inside the captured lambda and examined
        // afterwards; `*panel` is the Result, not the Panel.
        std::optional<lcdhat::Result<Panel>> panel;
        EXPECT_EQ(testsupport::output_of([&] { panel.emplace(Panel::open(board)); }), "");
        ASSERT_FALSE(*panel);
        EXPECT_EQ((*panel).error().code, Errc::not_found);
        EXPECT_EQ((*panel).error().lgpio, hatsim::error::spi_open_failed);
    }
    const auto board = fresh_board();
    // Each set has one value out of range, while its other two are accepted elsewhere in these
    // tests, so the refusal can only come from that one.
    for (const lcdhat::PanelOptions &bad :
         {panel_options(999, 4096, 90), panel_options(62'500'001, 4096, 90),
          panel_options(8'000'000, 0, 90), panel_options(8'000'000, 65537, 90),
          panel_options(8'000'000, 4096, 101)}) {
        const auto panel = Panel::open(board, bad);
        ASSERT_FALSE(panel);
        EXPECT_EQ(panel.error().code, Errc::out_of_range) << panel.error().message;
    }
    EXPECT_EQ(Panel::open(nullptr).error().code, Errc::invalid_argument);
    // The same board still opens normally after the refused attempts.
    Panel panel = open_panel(board);
    // 100 pixels instead of the 57600 of a whole frame.
    EXPECT_EQ(panel.write(Frame(100), lcdhat::panel_rect).error().code, Errc::invalid_argument);
    EXPECT_EQ(panel.set_backlight(-1).error().code, Errc::out_of_range);
    board->close();
    // The frame has the full size here, so the closed board is the only reason to refuse.
    EXPECT_EQ(panel.write(pattern(0), lcdhat::panel_rect).error().code, Errc::closed);
}

}  // namespace
