// The ST7789 model against hand-made byte streams: memory access order, window wrap, display
// state, reset, pixel format and the protocol faults it reports.
#include "sim/st7789.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "sim/png.h"
#include "tests/support/picture.h"
#include "tests/support/temp_dir.h"

namespace {

using hatsim::St7789;
using Bytes = std::vector<std::uint8_t>;
namespace cmd = hatsim::st7789;

// Shared by every Stream and by the fresh controllers it is compared with. Power-on memory depends
// only on the seed, so equal seeds leave just the written pixels as differences; with another seed
// nearly every position would differ.
constexpr std::uint32_t seed = 0x5EED;

// A controller and a clock; every command moves the clock on by 1 ms, and wake() waits out
// the sleep-out time, so that a stream is free of timing faults unless a test makes one.
class Stream {
public:
    St7789 panel{seed};
    double t = 1.0;

    // The command byte goes out with DC low and the parameters, if there are any, in a second
    // transfer with DC high. Both carry the same time, and the clock moves only afterwards, so two
    // commands in a row are exactly 1 ms apart.
    void command(std::uint8_t c, const Bytes &params = {}) {
        panel.write({&c, 1}, false, t);
        if (!params.empty()) {
            panel.write(params, true, t);
        }
        t += 1e-3;
    }
    // Leaves the clock alone, so a test can read t before the call and know the time the transfer
    // carries. The bytes belong to whichever command came last.
    void data(const Bytes &bytes) { panel.write(bytes, true, t); }
    // The 0.2 s exceeds both the 5 ms before the next command and the 120 ms before a SLPIN. INVON
    // is part of waking because this panel shows inverted colours without it.
    void wake() {
        command(cmd::slpout);
        t += 0.2;
        command(cmd::dispon);
        command(cmd::invon);
    }
    // Both ends are inclusive and go high byte first: window(2, 4, 5, 6) is 3 x 2 pixels, and an
    // end of 319 (0x013F) is sent as 0x01, 0x3F.
    void window(std::uint16_t xs, std::uint16_t xe, std::uint16_t ys, std::uint16_t ye) {
        command(cmd::caset, {hi(xs), lo(xs), hi(xe), lo(xe)});
        command(cmd::raset, {hi(ys), lo(ys), hi(ye), lo(ye)});
    }
    // RGB565 pixels, each high byte first.
    void pixels(const std::vector<std::uint16_t> &colours) {
        // The whole list becomes one transfer, so two calls make two transfers of the same RAMWR
        // stream.
        Bytes bytes;
        for (const std::uint16_t c : colours) {
            bytes.push_back(hi(c));
            bytes.push_back(lo(c));
        }
        data(bytes);
    }
    std::vector<std::string> warning_texts() const {
        std::vector<std::string> out;
        for (const auto &w : panel.warnings()) {
            out.push_back(w.text);
        }
        return out;
    }

    static std::uint8_t hi(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }
    static std::uint8_t lo(std::uint16_t v) { return static_cast<std::uint8_t>(v); }
};

// Memory positions (column, row) that differ between two controllers.
std::vector<std::pair<int, int>> changed(const St7789 &a, const St7789 &b) {
    // Filled row by row, so the result is ordered by row first, which is not the order std::sort
    // gives pairs. A pixel written with the value already in memory does not appear.
    std::vector<std::pair<int, int>> out;
    for (int row = 0; row < hatsim::memory_rows; ++row) {
        for (int column = 0; column < hatsim::memory_columns; ++column) {
            if (a.memory(column, row) != b.memory(column, row)) {
                out.emplace_back(column, row);
            }
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Memory access order

struct AccessCase {
    const char *name;
    std::uint8_t madctl;
    // Where the six pixels of a window of column counter 2..4 and row counter 5..6 land, in
    // the order sent: (memory column, memory row).
    std::vector<std::pair<int, int>> lands;
};
// Lets gtest show the case's name instead of the bytes of the struct when a case fails.
void PrintTo(const AccessCase &c, std::ostream *os) {
    *os << c.name;
}

// Parameterised cases run under the name Madctl/MemoryAccess, so the plain TEST of the same suite
// name below can exist beside them without using this class.
class MemoryAccess : public testing::TestWithParam<AccessCase> {};

TEST_P(MemoryAccess, CountersAddressMemoryAsMadctlSays) {
    const AccessCase &c = GetParam();
    // The stream is never woken: frame memory takes pixels while the controller sleeps.
    Stream s;
    s.command(cmd::madctl, {c.madctl});
    s.command(cmd::colmod, {0x55});
    // Three columns by two rows, so the six pixels fill the window exactly once and frames() must
    // be 1.
    s.window(2, 4, 5, 6);
    s.command(cmd::ramwr);
    // High and low bytes differ, so a pixel taken low byte first would show.
    s.pixels({0xA101, 0xA102, 0xA103, 0xA104, 0xA105, 0xA106});

    for (std::size_t k = 0; k < c.lands.size(); ++k) {
        const auto [column, row] = c.lands[k];
        EXPECT_EQ(s.panel.memory(column, row), 0xA101 + k)
            << "pixel " << k << " at column " << column << ", row " << row;
    }
    // Nothing else changed.
    auto touched = changed(s.panel, St7789{seed});
    // The cases list positions in the order sent and changed() lists them by row, so both are
    // sorted before they are compared.
    std::sort(touched.begin(), touched.end());
    auto expected = c.lands;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(touched, expected);
    EXPECT_EQ(s.panel.frames(), 1u);
    EXPECT_TRUE(s.panel.warnings().empty());
}

// Without MV, column counter c and row counter r address memory (c, r); MV exchanges them to (r,
// c). MX then mirrors the memory column as 239 - column and MY the memory row as 319 - row. For
// MVMX the first pixel has c = 2, r = 5: exchanged (5, 2), mirrored (234, 2).
INSTANTIATE_TEST_SUITE_P(
    Madctl, MemoryAccess,
    testing::Values(
        AccessCase{"Plain", 0x00, {{2, 5}, {3, 5}, {4, 5}, {2, 6}, {3, 6}, {4, 6}}},
        AccessCase{"MX", 0x40, {{237, 5}, {236, 5}, {235, 5}, {237, 6}, {236, 6}, {235, 6}}},
        AccessCase{"MY", 0x80, {{2, 314}, {3, 314}, {4, 314}, {2, 313}, {3, 313}, {4, 313}}},
        AccessCase{
            "MXMY", 0xC0, {{237, 314}, {236, 314}, {235, 314}, {237, 313}, {236, 313}, {235, 313}}},
        AccessCase{"MV", 0x20, {{5, 2}, {5, 3}, {5, 4}, {6, 2}, {6, 3}, {6, 4}}},
        AccessCase{"MVMX", 0x60, {{234, 2}, {234, 3}, {234, 4}, {233, 2}, {233, 3}, {233, 4}}},
        AccessCase{"MVMY", 0xA0, {{5, 317}, {5, 316}, {5, 315}, {6, 317}, {6, 316}, {6, 315}}},
        AccessCase{"MVMXMY",
                   0xE0,
                   {{234, 317}, {234, 316}, {234, 315}, {233, 317}, {233, 316}, {233, 315}}},
        // Bits that change only the refresh order or the colour filter move nothing.
        AccessCase{"RefreshAndBgrBits", 0x1C, {{2, 5}, {3, 5}, {4, 5}, {2, 6}, {3, 6}, {4, 6}}}),
    [](const auto &info) { return std::string(info.param.name); });

// With MV set the column counter runs over memory rows, so it may go up to 319.
TEST(MemoryAccess, ExchangedCountersReachEveryMemoryRow) {
    Stream s;
    s.command(cmd::madctl, {0x20});
    s.command(cmd::colmod, {0x55});
    // One row of 320 pixels, which with MV set runs down memory column 7. Without MV, the counters
    // above 239 would fall outside memory.
    s.window(0, 319, 7, 7);
    s.command(cmd::ramwr);
    std::vector<std::uint16_t> line(320);
    for (std::size_t i = 0; i < line.size(); ++i) {
        line[i] = static_cast<std::uint16_t>(0x4000 + i);
    }
    s.pixels(line);
    // Pixel i was sent as 0x4000 + i and must be in row i. Rows 318 and 319 lie beyond the 240
    // that a column counter reaches without MV.
    for (const int row : {0, 1, 160, 318, 319}) {
        EXPECT_EQ(s.panel.memory(7, row), 0x4000 + row);
    }
    EXPECT_TRUE(s.panel.warnings().empty());
}

// ---------------------------------------------------------------------------------------------
// Window and counters

TEST(Window, CountersWrapToTheWindowStartAndEachFullWindowIsAFrame) {
    Stream s;
    s.command(cmd::colmod, {0x55});
    s.window(10, 11, 20, 21);  // 2 x 2
    std::vector<std::pair<std::uint64_t, double>> seen;
    // Registered before RAMWR, so that the callback sees the first frame.
    s.panel.on_frame([&](std::uint64_t frame, double time) { seen.emplace_back(frame, time); });
    s.command(cmd::ramwr);

    // Five pixels, split in odd-sized transfers so that a pixel straddles two of them.
    s.data({0x11, 0x01, 0x11});
    s.data({0x02, 0x11, 0x03});
    // The third transfer carries this time. Its second byte, 0x04, completes the fourth pixel and
    // so the frame; its last byte, 0x22, is already the first half of the fifth pixel.
    const double frame_time = s.t;
    s.data({0x11, 0x04, 0x22});
    EXPECT_EQ(s.panel.frames(), 1u) << "four pixels fill the window";
    // Separates the last transfer from the frame's time: a callback that came only with the fifth
    // pixel would report a time 0.5 s too late.
    s.t += 0.5;
    s.data({0x05});

    EXPECT_EQ(s.panel.memory(10, 20), 0x2205) << "the fifth pixel starts the window again";
    EXPECT_EQ(s.panel.memory(11, 20), 0x1102);
    EXPECT_EQ(s.panel.memory(10, 21), 0x1103);
    EXPECT_EQ(s.panel.memory(11, 21), 0x1104);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, 1u);
    EXPECT_DOUBLE_EQ(seen[0].second, frame_time);
    // Five pixels were sent but only four positions differ, since the fifth overwrote the first.
    EXPECT_EQ(changed(s.panel, St7789{seed}).size(), 4u);
    EXPECT_TRUE(s.panel.warnings().empty());
}

TEST(Window, EveryRamwrStartsAtTheWindowStart) {
    Stream s;
    s.command(cmd::colmod, {0x55});
    s.window(0, 239, 0, 319);
    s.command(cmd::ramwr);
    // These land at (0, 0) and (1, 0). The second RAMWR returns to (0, 0), so 0x3333 replaces only
    // the first of them; had the counters run on, it would be at (2, 0).
    s.pixels({0x1111, 0x2222});
    s.command(cmd::ramwr);
    s.pixels({0x3333});
    EXPECT_EQ(s.panel.memory(0, 0), 0x3333);
    EXPECT_EQ(s.panel.memory(1, 0), 0x2222);
    // A window changed between streams takes effect at the next RAMWR.
    s.window(5, 6, 9, 9);
    s.command(cmd::ramwr);
    s.pixels({0x4444});
    EXPECT_EQ(s.panel.memory(5, 9), 0x4444);
    // None of the three streams filled its window, and a partly filled window does not count as a
    // frame.
    EXPECT_EQ(s.panel.frames(), 0u);
}

TEST(Window, DefaultWindowIsTheWholeMemory) {
    Stream s;
    // No CASET or RASET is sent, so the 76,800 pixels fill the window only if it spans all 240
    // columns and 320 rows.
    s.command(cmd::colmod, {0x55});
    s.command(cmd::ramwr);
    const std::vector<std::uint16_t> all(240 * 320, 0x0F0F);
    s.pixels(all);
    EXPECT_EQ(s.panel.frames(), 1u);
    // Mismatches are counted and checked once, so that a broken model gives one failure rather
    // than up to 76,800.
    int wrong = 0;
    for (int row = 0; row < hatsim::memory_rows; ++row) {
        for (int column = 0; column < hatsim::memory_columns; ++column) {
            wrong += s.panel.memory(column, row) != 0x0F0F;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The board's full-screen frame, as its panel is mounted: with MADCTL 0x60 (MX, MV) the pixel
// sent at column counter c and row counter r appears at view (239 - c, 239 - r).
TEST(Window, FullFrameWithMxMvShowsHalfTurnedOnTheView) {
    Stream s;
    s.wake();
    s.command(cmd::madctl, {0x60});
    s.command(cmd::colmod, {0x05});
    s.window(0, 239, 0, 239);
    s.command(cmd::ramwr);
    std::vector<std::uint16_t> frame(240 * 240);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        // The product wraps at 16 bits, but 7 is odd and there are only 57,600 pixels, fewer than
        // 65,536, so no two are equal and a misplaced pixel cannot match by chance.
        frame[i] = static_cast<std::uint16_t>(i * 7 + 3);
    }
    for (std::size_t row = 0; row < 240; ++row) {  // one transfer a row, as a driver sends
        const auto first = frame.begin() + static_cast<std::ptrdiff_t>(row * 240);
        s.pixels(std::vector<std::uint16_t>(first, first + 240));
    }
    EXPECT_EQ(s.panel.frames(), 1u);
    int wrong = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 240; ++x) {
            // The mapping solved for the index sent: view (x, y) shows column counter 239 - x and
            // row counter 239 - y. View (0, 0) thus shows the last pixel, 239 * 240 + 239 =
            // 57,599.
            const std::size_t sent = static_cast<std::size_t>((239 - y) * 240 + (239 - x));
            wrong += s.panel.view_pixel(x, y, true) != frame[sent];
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(s.panel.warnings().empty());
}

// ---------------------------------------------------------------------------------------------
// What the glass shows

struct ShowCase {
    const char *name;
    std::vector<std::uint8_t> commands;  // after the picture is in memory, 200 ms apart
    // Handed to view_pixel as the backlight: when false the view is black even with the display
    // on.
    bool lit;
    std::uint16_t shown;  // of a pixel stored as 0xF81F
};
void PrintTo(const ShowCase &c, std::ostream *os) {
    *os << c.name;
}

class Display : public testing::TestWithParam<ShowCase> {};

TEST_P(Display, SleepDisplayOffInversionAndBacklight) {
    const ShowCase &c = GetParam();
    Stream s;
    // The pixel is stored before any of the case's commands, while the controller still sleeps, so
    // a black result comes from the display state and not from missing data.
    s.command(cmd::colmod, {0x55});
    s.window(0, 0, 0, 0);
    s.command(cmd::ramwr);
    s.pixels({0xF81F});
    for (const std::uint8_t command : c.commands) {
        s.command(command);
        // With the 1 ms that command() adds, the gap is 201 ms, longer than the 5 ms and 120 ms
        // waits around SLPOUT and SLPIN, so no case may raise a warning.
        s.t += 0.2;
    }
    // View (239, 0) is memory row 0, column 0.
    EXPECT_EQ(s.panel.view_pixel(239, 0, c.lit), c.shown);
    EXPECT_TRUE(s.panel.warnings().empty());
}

// Inversion flips all 16 bits of a pixel, so the stored 0xF81F shows as 0x07E0 until INVON. The
// states that show nothing give 0x0000.
INSTANTIATE_TEST_SUITE_P(
    States, Display,
    testing::Values(
        ShowCase{"AsleepAtPowerOn", {}, true, 0x0000},
        ShowCase{"AwakeButDisplayOff", {cmd::slpout}, true, 0x0000},
        // The IPS panel shows inverted colours until INVON.
        ShowCase{"OnWithoutInversion", {cmd::slpout, cmd::dispon}, true, 0x07E0},
        ShowCase{"OnWithInversion", {cmd::slpout, cmd::dispon, cmd::invon}, true, 0xF81F},
        ShowCase{
            "InversionOffAgain", {cmd::slpout, cmd::dispon, cmd::invon, cmd::invoff}, true, 0x07E0},
        ShowCase{"BacklightOff", {cmd::slpout, cmd::dispon, cmd::invon}, false, 0x0000},
        ShowCase{
            "DisplayOffAgain", {cmd::slpout, cmd::dispon, cmd::invon, cmd::dispoff}, true, 0x0000},
        ShowCase{"AsleepAgain", {cmd::slpout, cmd::dispon, cmd::invon, cmd::slpin}, true, 0x0000},
        ShowCase{
            "SoftwareReset", {cmd::slpout, cmd::dispon, cmd::invon, cmd::swreset}, true, 0x0000}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Display, BgrBitExchangesRedAndBlueOnTheGlass) {
    Stream s;
    // Needed for the view check: asleep or with the display off the pixel would read black, and
    // without INVON its colours would be inverted.
    s.wake();
    s.command(cmd::madctl, {0x08});
    s.command(cmd::colmod, {0x55});
    s.window(0, 0, 0, 0);
    s.command(cmd::ramwr);
    s.pixels({0xF800});
    EXPECT_EQ(s.panel.memory(0, 0), 0xF800) << "memory holds the pixel as sent";
    // Red, 0xF800, shows as blue, 0x001F. The exchange is made on the way to the view, so the BGR
    // bit changes how pixels already in memory look.
    EXPECT_EQ(s.panel.view_pixel(239, 0, true), 0x001F);
}

// ---------------------------------------------------------------------------------------------
// Reset and power-on

TEST(Reset, HoldsDefaultsIgnoresBytesAndKeepsMemory) {
    Stream s;
    // Moves every register checked below away from its default, so that the defaults seen later
    // can only come from the reset.
    s.wake();
    s.command(cmd::madctl, {0x60});
    s.command(cmd::colmod, {0x55});
    s.window(1, 2, 3, 4);
    s.command(cmd::ramwr);
    s.pixels({0x1234});
    // Row counter 3 gives memory column 239 - 3 = 236, and column counter 1 gives memory row 1.
    const std::uint16_t kept = s.panel.memory(236, 1);  // MX, MV: counters (1, 3)
    ASSERT_EQ(kept, 0x1234);

    s.panel.set_reset(true, s.t);
    const hatsim::PanelState held = s.panel.state();
    EXPECT_TRUE(held.in_reset);
    EXPECT_TRUE(held.asleep);
    EXPECT_FALSE(held.display_on);
    EXPECT_FALSE(held.inverted);
    EXPECT_EQ(held.madctl, 0);
    // 0x66 is not a 16-bit format, so after a reset COLMOD has to be sent again before pixels are
    // drawn.
    EXPECT_EQ(held.colmod, 0x66);
    EXPECT_EQ(std::tuple(held.xs, held.xe, held.ys, held.ye), std::tuple(0, 239, 0, 319));

    // The panel is still held in reset, so both transfers are dropped, with one warning each: the
    // command byte, then the two bytes of the pixel.
    s.command(cmd::slpout);
    s.pixels({0xFFFF});
    EXPECT_TRUE(s.panel.state().asleep) << "commands are ignored while in reset";
    EXPECT_EQ(s.warning_texts(),
              (std::vector<std::string>{"1 byte while the reset line is low: ignored",
                                        "2 bytes while the reset line is low: ignored"}));

    s.panel.set_reset(false, s.t);
    EXPECT_FALSE(s.panel.state().in_reset);
    EXPECT_EQ(s.panel.memory(236, 1), kept) << "frame memory survives a reset";
    // The one difference is the pixel written before the reset; the 0xFFFF sent during it left no
    // trace.
    EXPECT_EQ(changed(s.panel, St7789{seed}).size(), 1u);
}

TEST(Reset, FirstCommandMustWaitFiveMillisecondsAfterReset) {
    // One gap on each side of the 5 ms limit. SLPOUT is measured from the release of reset at 0.6,
    // not from the moment reset began at 0.5.
    for (const double gap : {1e-3, 6e-3}) {
        Stream s;
        s.panel.set_reset(true, 0.5);
        s.panel.set_reset(false, 0.6);
        s.t = 0.6 + gap;
        s.command(cmd::slpout);
        s.command(cmd::dispon);  // within 5 ms after SLPOUT as well, but in another window
        const auto texts = s.warning_texts();
        if (gap < 5e-3) {
            ASSERT_EQ(texts.size(), 2u) << "gap " << gap;
            EXPECT_EQ(texts[0], "SLPOUT (0x11) only 1.000 ms after reset (needs 5 ms)");
            // DISPON is here only 2 ms after the reset as well, but the wait is measured from
            // SLPOUT, the later event, and gives a single warning.
            EXPECT_EQ(texts[1], "DISPON (0x29) only 1.000 ms after SLPOUT (needs 5 ms)");
        } else {
            ASSERT_EQ(texts.size(), 1u) << "gap " << gap;
            EXPECT_EQ(texts[0], "DISPON (0x29) only 1.000 ms after SLPOUT (needs 5 ms)");
        }
    }
}

TEST(PowerOn, MemoryHoldsNoiseThatDependsOnlyOnTheSeed) {
    const St7789 a{1}, b{1}, c{2};
    EXPECT_TRUE(changed(a, b).empty());
    // Memory has 76,800 positions. Two unrelated 16-bit patterns would agree in about one of them,
    // so the bound leaves ample room for chance.
    EXPECT_GT(changed(a, c).size(), 76000u);
    std::vector<std::uint16_t> row;
    for (int column = 0; column < hatsim::memory_columns; ++column) {
        row.push_back(a.memory(column, 0));
    }
    // std::unique removes only neighbouring duplicates, so the values are sorted first. Of the
    // row's 240 values more than 200 must be distinct.
    std::sort(row.begin(), row.end());
    EXPECT_GT(std::unique(row.begin(), row.end()) - row.begin(), 200)
        << "an unwritten pixel must not look like a plain background";
    const hatsim::PanelState st = a.state();
    EXPECT_TRUE(st.asleep);
    EXPECT_FALSE(st.in_reset);
    EXPECT_EQ(st.colmod, 0x66);
}

// ---------------------------------------------------------------------------------------------
// Pixel format

TEST(Colmod, OnlySixteenBitPixelsAreDrawn) {
    // The low digit decides: 0x55 and 0x05 both draw, while 0x53 does not although its high digit
    // is 5.
    for (const auto &[colmod, drawn] : {std::pair<std::uint8_t, bool>{0x55, true},
                                        {0x05, true},
                                        {0x66, false},
                                        {0x53, false},
                                        {0x07, false}}) {
        Stream s;
        s.command(cmd::colmod, {colmod});
        s.window(0, 1, 0, 0);
        s.command(cmd::ramwr);
        // Two calls make two transfers of one stream, which is what tells a warning per stream
        // from a warning per transfer.
        s.pixels({0x1234});
        s.pixels({0x5678});
        EXPECT_EQ(s.panel.memory(0, 0) == 0x1234 && s.panel.memory(1, 0) == 0x5678, drawn)
            << "COLMOD " << int(colmod);
        // The register keeps the value as sent even when the model cannot draw in that format.
        EXPECT_EQ(s.panel.state().colmod, colmod);
        if (drawn) {
            EXPECT_TRUE(s.panel.warnings().empty());
            EXPECT_EQ(s.panel.frames(), 1u);
        } else {
            EXPECT_TRUE(changed(s.panel, St7789{seed}).empty());
            ASSERT_EQ(s.panel.warnings().size(), 1u) << "one warning a stream, not a transfer";
            EXPECT_NE(s.panel.warnings()[0].text.find("not 16 bits per pixel"), std::string::npos);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Protocol faults

struct FaultCase {
    const char *name;
    // Receives a stream that is already awake and set to 16-bit pixels, so a case sends only what
    // leads to its own fault.
    std::function<void(Stream &)> stream;
    // The complete list in the order raised: an extra or a missing warning fails the case, and an
    // empty list demands a clean stream.
    std::vector<std::string> warnings;
};
void PrintTo(const FaultCase &c, std::ostream *os) {
    *os << c.name;
}

class Faults : public testing::TestWithParam<FaultCase> {};

TEST_P(Faults, AreReportedOncePerOccurrence) {
    Stream s;
    // This preparation must raise no warning itself, since the whole list is compared afterwards.
    s.wake();
    s.command(cmd::colmod, {0x55});
    GetParam().stream(s);
    EXPECT_EQ(s.warning_texts(), GetParam().warnings);
    for (const auto &w : s.panel.warnings()) {
        // The clock starts at 1.0 and wake() has moved it on, so a warning's time must lie above
        // that; one left at zero would fail.
        EXPECT_GT(w.time, 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Faults,
    testing::Values(
        FaultCase{"CleanStream",
                  [](Stream &s) {
                      s.window(0, 9, 0, 9);
                      s.command(cmd::ramwr);
                      // Exactly the 10 x 10 pixels of the window, so the DISPON that follows ends
                      // the stream with no byte pending.
                      s.pixels(std::vector<std::uint16_t>(100, 0x1234));
                      s.command(cmd::dispon);
                  },
                  {}},
        FaultCase{"CommandRightAfterSleepOut",
                  [](Stream &s) {
                      // The panel is already awake, so it is put to sleep first; the 0.2 s then
                      // keeps the new SLPOUT clear of the 120 ms rule and leaves only the fault
                      // under test.
                      s.command(cmd::slpin);
                      s.t += 0.2;
                      s.command(cmd::slpout);
                      s.command(cmd::madctl, {0});
                      s.command(cmd::madctl, {0});  // the same window: reported once
                  },
                  {"MADCTL (0x36) only 1.000 ms after SLPOUT (needs 5 ms)"}},
        FaultCase{"SleepInSoonAfterSleepOut",
                  [](Stream &s) {
                      s.command(cmd::slpin);
                      s.t += 0.2;
                      s.command(cmd::slpout);
                      // With the 1 ms added by command() this makes 51 ms: past the 5 ms that any
                      // command must wait, but short of the 120 ms for SLPIN.
                      s.t += 0.05;
                      s.command(cmd::slpin);
                  },
                  {"SLPIN only 51.000 ms after SLPOUT (needs 120 ms)"}},
        FaultCase{"SleepOutSoonAfterSleepIn",
                  [](Stream &s) {
                      s.command(cmd::slpin);
                      // 10 ms and the 1 ms of command() give the 11 ms in the text.
                      s.t += 0.01;
                      s.command(cmd::slpout);
                  },
                  {"SLPOUT only 11.000 ms after SLPIN (needs 120 ms)"}},
        FaultCase{"PixelsWithoutRamwr",
                  [](Stream &s) {
                      // Makes DISPON the last command, which the warning names. Each transfer is
                      // reported here, 6 bytes and then 2, unlike pixels in an unsupported format,
                      // which warn once a stream.
                      s.command(cmd::dispon);
                      s.pixels({1, 2, 3});
                      s.pixels({4});
                  },
                  {"6 data bytes with no RAMWR open (after DISPON (0x29)): ignored",
                   "2 data bytes with no RAMWR open (after DISPON (0x29)): ignored"}},
        FaultCase{"PixelsAfterTheWindowWithoutRamwr",
                  [](Stream &s) {
                      // Ends with RASET and its four parameters, so the next four bytes are
                      // surplus parameters and not pixels.
                      s.window(0, 1, 0, 1);
                      s.pixels({1, 2});
                  },
                  {"4 data bytes after the 4 parameter bytes of RASET (0x2B): ignored (no "
                   "RAMWR open)"}},
        FaultCase{"OddBytePendingWhenTheStreamEnds",
                  [](Stream &s) {
                      s.command(cmd::ramwr);
                      // One whole pixel and half of another. The odd byte is no fault yet, as a
                      // pixel may straddle two transfers; it becomes one when DISPON ends the
                      // stream.
                      s.data({1, 2, 3});
                      s.command(cmd::dispon);
                  },
                  {"RAMWR stream ended with an odd byte pending (half a pixel)"}},
        FaultCase{"ShortWindowCommand",
                  [](Stream &s) {
                      s.command(cmd::caset, {0, 5});
                      // Parameters may come in several transfers, so only a following command
                      // shows that CASET stopped short.
                      s.command(cmd::ramwr);
                  },
                  {"CASET (0x2A) got 2 of its 4 parameter bytes: ignored"}},
        FaultCase{"WindowStartAfterItsEnd",
                  [](Stream &s) { s.window(0, 1, 9, 3); },
                  {"RASET start 9 is after its end 3"}},
        FaultCase{"PixelsOutsideMemory",
                  [](Stream &s) {
                      s.window(238, 241, 0, 1);  // MV = 0: columns 240 and 241 do not exist
                      s.command(cmd::ramwr);
                      // Eight pixels fill the 4 x 2 window, and the second call fills it again.
                      // Four pixels of each pass are dropped, but only the first, at column
                      // counter 240, is reported.
                      s.pixels(std::vector<std::uint16_t>(8, 0xABCD));
                      s.pixels(std::vector<std::uint16_t>(8, 0xABCD));
                  },
                  {"pixel data outside frame memory (column counter 240, row counter 0, "
                   "MADCTL 0x00): dropped"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Faults, PixelsOutsideMemoryAreDroppedAndTheRestDrawn) {
    Stream s;
    s.command(cmd::colmod, {0x55});
    s.window(238, 241, 0, 1);
    s.command(cmd::ramwr);
    // Row 0 takes 1 to 4 at columns 238 to 241 and row 1 takes 5 to 8, so 3, 4, 7 and 8 are
    // dropped. Dropped pixels still advance the counters: 5 starts the second row and the window
    // counts as a full frame.
    s.pixels({1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(s.panel.memory(238, 0), 1);
    EXPECT_EQ(s.panel.memory(239, 0), 2);
    EXPECT_EQ(s.panel.memory(238, 1), 5);
    EXPECT_EQ(s.panel.memory(239, 1), 6);
    // Plain linear addressing would put column 240 of row 0 here, at column 0 of row 1.
    EXPECT_EQ(s.panel.memory(0, 1), St7789{seed}.memory(0, 1)) << "no wrap into the next row";
    EXPECT_EQ(changed(s.panel, St7789{seed}).size(), 4u);
    EXPECT_EQ(s.panel.frames(), 1u);
}

TEST(Faults, WarningsStopGrowingAtTheirBound) {
    Stream s;
    const std::uint8_t byte = 0;
    // Five writes more than the list can hold. The excess warnings are not stored but still
    // counted, so 5 must come back as dropped.
    for (std::size_t i = 0; i < St7789::max_warnings + 5; ++i) {
        s.panel.write({&byte, 1}, true, s.t);  // data with no command: one warning each
    }
    EXPECT_EQ(s.panel.warnings().size(), St7789::max_warnings);
    EXPECT_EQ(s.panel.warnings_dropped(), 5u);
}

// ---------------------------------------------------------------------------------------------
// Commands the model does not decode

TEST(OtherCommands, AreRecordedWithTheirParametersInOrder) {
    Stream s;
    s.command(0xB2, {0x0C, 0x0C, 0x00, 0x33, 0x33});
    // Read before command() moves the clock. The record must keep the time of its command byte,
    // even though its last parameter arrives in a later transfer.
    const double gamma_time = s.t;
    s.command(0xE0, {0xD0, 0x04});
    s.data({0x0D});  // parameters may come in several transfers
    // MADCTL is decoded, so it must not join the list; it only ends the parameters of 0xE0. The
    // 0x00 after it is recorded, with no parameters.
    s.command(cmd::madctl, {0x60});
    s.command(0x00);

    const auto &r = s.panel.other_commands();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].command, 0xB2);
    EXPECT_EQ(r[0].params, (Bytes{0x0C, 0x0C, 0x00, 0x33, 0x33}));
    EXPECT_EQ(r[1].command, 0xE0);
    EXPECT_EQ(r[1].params, (Bytes{0xD0, 0x04, 0x0D}));
    EXPECT_DOUBLE_EQ(r[1].time, gamma_time);
    EXPECT_EQ(r[2].command, 0x00);
    EXPECT_TRUE(r[2].params.empty());
    EXPECT_EQ(s.panel.state().madctl, 0x60);
    EXPECT_TRUE(s.panel.warnings().empty());
}

// ---------------------------------------------------------------------------------------------
// PNG

TEST(Png, WritesRgb565WidenedByBitReplication) {
    // Widening repeats a channel's top bits below it: 5-bit v becomes v << 3 | v >> 2, 6-bit v
    // becomes v << 2 | v >> 4. In 0x8410 red and blue are 16 and give 128 + 4 = 132, green is 32
    // and gives 128 + 2 = 130; full scale gives 255.
    const std::vector<std::uint16_t> pixels{0xF800, 0x07E0, 0x001F, 0xFFFF,
                                            0x0000, 0x0841, 0x7BEF, 0x8410};
    const testsupport::TempDir dir;
    ASSERT_TRUE(hatsim::write_png(dir / "4x2.png", pixels, 4, 2));
    const testsupport::Png got = testsupport::read_png(dir / "4x2.png");
    ASSERT_EQ(got.width, 4);
    ASSERT_EQ(got.height, 2);
    EXPECT_EQ(got.rgb, (Bytes{255, 0, 0, 0, 255, 0, 0,   0,   255, 255, 255, 255,
                              0,   0, 0, 8, 8,   8, 123, 125, 123, 132, 130, 132}));
}

TEST(Png, RefusesWhatItCannotWrite) {
    // Four pixels match 2 x 2, so the first call can fail only because of its folder. The second
    // has a usable folder but asks for 3 x 2 = 6 pixels.
    const std::vector<std::uint16_t> pixels(4);
    EXPECT_FALSE(hatsim::write_png("/nonexistent-folder/x.png", pixels, 2, 2));
    const testsupport::TempDir dir;
    EXPECT_FALSE(hatsim::write_png(dir / "3x2.png", pixels, 3, 2))
        << "size does not match the pixels";
    // The refusal must leave no empty or partial file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "3x2.png"));
}

}  // namespace
