// Display_Window, Display_Changes and the link's clock on the simulated board: what goes on the
// wire, what the panel then shows, and what a refused request leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "board/cx_lgpio.h"
#include "gui/lcd_gui.h"
#include "lcd/change_plan.h"
#include "lcd/lcd_1inch3.h"
#include "sim/sim.h"
#include "tests/support/board.h"
#include "tests/support/picture.h"
#include "tests/support/stdout_capture.h"
#include "tests/update/sent.h"

namespace {

using lcd::plan::Window;
using testsupport::differences;
using testsupport::output_of;
using testsupport::Picture;
using updatetest::Sent;

// The braces widen the width to size_t before the multiplication, so the product is formed in
// size_t: 240 x 240 = 57600, the number of entries compared and copied from Image.buf below.
constexpr std::size_t pixels = std::size_t{lcd::width} * lcd::height;
// Window ends are exclusive, so the full raster ends at 240, not at 239.
constexpr Window whole{0, 0, lcd::width, lcd::height};

// A board with the panel brought up at the default clock; the picture upright as the demo
// holds it unless a test says otherwise.
class Update : public testing::Test {
protected:
    // The speed has to be requested before the bring-up, because a request takes effect at the
    // next Lcd_Init; this also undoes a speed that an earlier test asked for. Clearing the trace
    // last keeps the bring-up's own traffic out of a test's counts.
    void SetUp() override {
        {
            const testsupport::QuietStdout quiet;
            Lcd_Set_Spi_Speed(lcd::spi_speed_hz);
        }
        testsupport::bring_up();
        hatsim::clear_trace();
    }

    // Runs `send` and returns what it put on the link and how long the link was busy.
    static Sent sent_by(const std::function<void()> &send, double *seconds = nullptr) {
        // The trace is emptied first, so the decoded result holds the calls of `send` alone. The
        // time is the simulated board's clock, not wall time, which is why tests can compare it
        // with computed costs to within 1e-9 s.
        hatsim::clear_trace();
        const double start = hatsim::now();
        send();
        if (seconds) {
            *seconds = hatsim::now() - start;
        }
        return updatetest::decode(hatsim::trace());
    }

    // The oracle: what the panel shows after one whole-frame Display of `frame`.
    static Picture view_after_display(const std::uint16_t *frame) {
        // This overwrites the panel, so a test must take its own panel_view before calling it;
        // otherwise it would compare the oracle with itself.
        Display(frame);
        return testsupport::panel_view();
    }
};

// SetUp leaves the driver with no record of what the panel holds, so there is nothing to compare
// the blue frame with and all of it has to go as one window.
TEST_F(Update, FirstChangesAfterInitSendTheWholeFrameInFullTransfers) {
    Gui_Clear(BLUE);
    const Sent s = sent_by([] { Display_Changes(Image.buf); });
    ASSERT_EQ(s.windows.size(), 1u);
    EXPECT_EQ(s.windows[0].window, whole);
    EXPECT_EQ(s.windows[0].pixel_bytes, lcd::frame_bytes);
    // 240 x 240 pixels of 2 bytes are 115200 bytes: 28 full transfers carry 114688 of them and the
    // last one the remaining 512.
    EXPECT_EQ(s.windows[0].transfers, 29u);  // 28 of 4096 bytes and one of 2512
    EXPECT_EQ(s.windows[0].largest_transfer, lcd::spi_max_transfer);
    const Picture shown = testsupport::panel_view();
    EXPECT_EQ(differences(shown, view_after_display(Image.buf)), "");
    EXPECT_TRUE(hatsim::warnings().empty());
}

TEST_F(Update, AnUnchangedFrameSendsNothingAtAll) {
    Gui_Clear(BLUE);
    Display_Changes(Image.buf);
    const Sent s = sent_by([] { Display_Changes(Image.buf); });
    // `calls` counts trace entries of any kind, so this is stricter than "no pixels": a lone GPIO
    // write would fail it too.
    EXPECT_EQ(s.calls, 0u);
}

// After each way of sending a frame, the driver knows what the panel holds (the same frame
// again sends nothing) or knows that it does not (the whole frame goes again).
struct RecordCase {
    const char *what;
    std::function<void()> send;
    // True if the driver should be able to compare the next frame with what the panel holds; false
    // if it has to assume nothing.
    bool known;
};
// GoogleTest finds this overload by argument-dependent lookup and names the case in its messages,
// rather than dumping the bytes of the struct.
void PrintTo(const RecordCase &c, std::ostream *os) {
    *os << c.what;
}

// SetUp runs anew for each case, so each starts from a driver that has sent no frame since its
// bring-up.
class UpdateRecord : public Update, public testing::WithParamInterface<RecordCase> {};

TEST_P(UpdateRecord, TheNextChangesSendNothingOrTheWholeFrame) {
    // The buffer stays yellow for the whole test. Whatever the second call sends therefore depends
    // on the driver's record of the panel, not on a change in the frame.
    Gui_Clear(YELLOW);
    {
        const testsupport::QuietStdout quiet;
        // Output is silenced because one of the cases runs Lcd_Init.
        GetParam().send();
    }
    const Sent s = sent_by([] { Display_Changes(Image.buf); });
    if (GetParam().known) {
        EXPECT_EQ(s.calls, 0u);
    } else {
        // An unknown panel calls for the whole frame even where part of it is already right, as
        // after the half window: sending just the other half would rely on a record that is not
        // complete.
        ASSERT_EQ(s.windows.size(), 1u);
        EXPECT_EQ(s.windows[0].window, whole);
    }
    const Picture shown = testsupport::panel_view();
    EXPECT_EQ(differences(shown, view_after_display(Image.buf)), "");
}

INSTANTIATE_TEST_SUITE_P(
    Sends, UpdateRecord,
    testing::Values(RecordCase{"display", [] { Display(Image.buf); }, true},
                    RecordCase{"display_window_of_everything",
                               [] { Display_Window(Image.buf, 0, 0, lcd::width, lcd::height); },
                               true},
                    RecordCase{"clear_in_the_frame_colour", [] { Lcd_Clear(YELLOW); }, true},
                    RecordCase{"display_changes", [] { Display_Changes(Image.buf); }, true},
                    RecordCase{"nothing_since_init", [] {}, false},
                    RecordCase{"display_window_of_half_since_init",
                               [] { Display_Window(Image.buf, 0, 0, 120, lcd::height); }, false},
                    RecordCase{"draw_point_after_display",
                               [] {
                                   // The buffer is the same before and after the point, so
                                   // comparing frames alone would find no change and leave the
                                   // point standing. The record has to be given up for the next
                                   // update to repair it.
                                   Display(Image.buf);
                                   Draw_Point(5, 5, RED);
                               },
                               false},
                    RecordCase{"own_window_after_display",
                               [] {
                                   // A window opened by the caller, with whatever may follow it,
                                   // is outside what the driver can account for, so the frame sent
                                   // before no longer counts as known.
                                   Display(Image.buf);
                                   Set_Window(0, 0, 10, 10);
                               },
                               false},
                    RecordCase{"init_after_display",
                               [] {
                                   // A fresh init discards the record even though a full frame
                                   // went out just before it.
                                   Display(Image.buf);
                                   Lcd_Init();
                               },
                               false}),
    [](const testing::TestParamInfo<RecordCase> &info) { return std::string(info.param.what); });

// The demo's keys, logical corners as Gui_draw_rectangle takes them: a filled rectangle of dot
// size 1 covers columns x1 - 1 to x2 - 1 and rows y1 - 1 to y2 - 2.
struct KeyShape {
    const char *name;
    std::uint16_t x1, y1, x2, y2;
};
// With the rule above, x 40 to 80 covers columns 39 to 79, which is 41, and y 70 to 90 covers rows
// 69 to 88, which is 20.
constexpr KeyShape up{"UP", 40, 70, 80, 90};            // 41 x 20 pixels
constexpr KeyShape left{"LEFT", 10, 100, 30, 140};      // 21 x 40
constexpr KeyShape center{"Center", 40, 100, 80, 140};  // 41 x 40

// Under the half turn, the key's pixels as the raster holds them.
Window physical(const KeyShape &k) {
    // The half turn maps column c to 239 - c and swaps the ends. Columns x1 - 1 to x2 - 1 become
    // 240 - x2 to 240 - x1, and the exclusive end adds one. Rows stop at y2 - 2, hence 241 - y2
    // for the start. UP gives {160,151,201,171}: 41 columns and 20 rows.
    return {static_cast<std::uint16_t>(240 - k.x2), static_cast<std::uint16_t>(241 - k.y2),
            static_cast<std::uint16_t>(241 - k.x1), static_cast<std::uint16_t>(241 - k.y1)};
}

TEST_F(Update, AKeyGoesAsItsOwnRectangleInUnderTwoMilliseconds) {
    Gui_Clear(WHITE);
    // This first update sends the whole frame and gives the driver its record; without it the
    // first key would go out as a whole frame too.
    Display_Changes(Image.buf);
    const auto cost = lcd::plan::link_cost(lcd::spi_speed_hz, lcd::spi_max_transfer);
    for (const KeyShape &key : {up, left, center}) {
        // Each colour differs from the one before it (white, green, black) in every pixel of the
        // key, so the changed area is the full rectangle and not a part of it.
        for (const std::uint16_t color : {GREEN, BLACK}) {
            Gui_draw_rectangle(key.x1, key.y1, key.x2, key.y2, color, 1, 1);
            double seconds = 0;
            const Sent s = sent_by([] { Display_Changes(Image.buf); }, &seconds);
            SCOPED_TRACE(key.name);
            ASSERT_EQ(s.windows.size(), 1u);
            EXPECT_EQ(s.windows[0].window, physical(key));
            // Two bytes a pixel: 1640 for UP, 1680 for LEFT and 3280 for Center.
            EXPECT_EQ(s.windows[0].pixel_bytes, physical(key).pixels() * 2);
            // The planner's cost model is the simulated board's clock.
            EXPECT_NEAR(seconds, lcd::plan::window_cost(physical(key), cost), 1e-9);
            std::printf("%-6s %3zu bytes on the link, %.3f ms at 8 MHz (a whole frame: %.1f ms)\n",
                        key.name, s.link_bytes, seconds * 1e3, 115.2);
        }
    }
    double seconds = 0;
    // The loop left UP black, so green changes all of it again. The time limit is checked on this
    // key: its 1640 pixel bytes take 1.64 ms at 8 MHz, which leaves room for the commands, while
    // Center's 3280 bytes alone would take 3.28 ms.
    Gui_draw_rectangle(up.x1, up.y1, up.x2, up.y2, GREEN, 1, 1);
    sent_by([] { Display_Changes(Image.buf); }, &seconds);
    EXPECT_LT(seconds, 2e-3);
    const Picture shown = testsupport::panel_view();
    EXPECT_EQ(differences(shown, view_after_display(Image.buf)), "");
}

// Frames that differ in a few random rectangles, outlines, dots and repaints of what is
// already there, in every rotation of the picture.
class RandomChanges : public Update, public testing::WithParamInterface<std::uint16_t> {};

void draw_random_changes(std::mt19937 &rng) {
    // Coordinates run from 1 to 240, as Gui_draw_rectangle takes them.
    const auto coord = [&] { return static_cast<std::uint16_t>(1 + rng() % 240); };
    const int shapes = static_cast<int>(rng() % 4);  // 0: a frame with no change
    for (int i = 0; i < shapes; ++i) {
        const auto color = static_cast<std::uint16_t>(rng());
        std::uint16_t x1 = coord(), y1 = coord(), x2 = coord(), y2 = coord();
        // About half the shapes are kept small: the second corner is at most 29 beyond the first
        // and held at 240, so x1 = 230 with an offset of 25 ends at 240. The others keep two
        // independent corners, so x2 may be less than x1.
        if (rng() % 2) {  // mostly small: a key, a digit
            x2 = static_cast<std::uint16_t>(std::min<unsigned>(240, x1 + rng() % 30));
            y2 = static_cast<std::uint16_t>(std::min<unsigned>(240, y1 + rng() % 30));
        }
        // One in four is an outline with a dot size of 1 to 3, one in four a single pixel, and the
        // remaining half are filled rectangles.
        switch (rng() % 4) {
            case 0:
                Gui_draw_rectangle(x1, y1, x2, y2, color, static_cast<std::uint16_t>(1 + rng() % 3),
                                   0);
                break;
            case 1:
                // Gui_set_pix counts from 0, so the 1 to 240 range is shifted to 0 to 239.
                Gui_set_pix(static_cast<std::uint16_t>(x1 - 1), static_cast<std::uint16_t>(y1 - 1),
                            color);
                break;
            default:
                Gui_draw_rectangle(x1, y1, x2, y2, color, 1, 1);
        }
    }
}

TEST_P(RandomChanges, ViewAfterAnySequenceEqualsOneDisplayOfTheFrame) {
    const std::uint16_t rotate = GetParam();
    {
        const testsupport::QuietStdout quiet;
        Image_Init(lcd::width, lcd::height, rotate);
    }
    // The seed is fixed for each rotation, so a failing chain and step come back on the next run,
    // while the four rotations draw different sequences.
    std::mt19937 rng(0xC10C + rotate);
    Gui_Clear(static_cast<std::uint16_t>(rng()));
    // This sends the whole frame, so the updates in the loop start from a known panel.
    Display_Changes(Image.buf);
    // The test keeps its own copy of the last frame sent, so the changed pixels are found without
    // relying on the driver's record.
    std::vector<std::uint16_t> before(Image.buf, Image.buf + pixels);

    const auto cost = lcd::plan::link_cost(lcd::spi_speed_hz, lcd::spi_max_transfer);
    const auto wall_start = std::chrono::steady_clock::now();
    std::size_t updates = 0, link_bytes = 0;
    // The panel is compared at the end of a chain and not after each step, because the oracle's
    // Display repaints everything and would hide an error left by an earlier update. Chains of 1
    // to 5 updates give such errors a chance to add up.
    for (int chain = 0; chain < 120; ++chain) {
        const int steps = 1 + static_cast<int>(rng() % 5);
        for (int step = 0; step < steps; ++step) {
            {
                const testsupport::QuietStdout quiet;
                draw_random_changes(rng);
            }
            // The changed pixels and their bounding box.
            Window box{lcd::width, lcd::height, 0, 0};
            std::vector<std::size_t> changed;
            for (std::size_t i = 0; i < pixels; ++i) {
                if (before[i] != Image.buf[i]) {
                    changed.push_back(i);
                    // The raster is stored row by row, so index 241 is column 1 of row 1.
                    const auto x = static_cast<std::uint16_t>(i % lcd::width);
                    const auto y = static_cast<std::uint16_t>(i / lcd::width);
                    // The box starts inside out, with its start at 240 and its end at 0, so the
                    // first changed pixel sets all four sides: a pixel at 5,7 gives {5,7,6,8}.
                    // Later ones only widen it.
                    box = {std::min(box.xs, x), std::min(box.ys, y),
                           std::max(box.xe, static_cast<std::uint16_t>(x + 1)),
                           std::max(box.ye, static_cast<std::uint16_t>(y + 1))};
                }
            }
            double seconds = 0;
            const Sent s = sent_by([] { Display_Changes(Image.buf); }, &seconds);
            SCOPED_TRACE(testing::Message() << "chain " << chain << ", step " << step);
            ++updates;
            link_bytes += s.link_bytes;
            // Drawing does not always change the frame: there may be no shapes, or a shape may
            // repeat the colours already there. What counts is the content of the buffer, and
            // equal content must cause no call.
            if (changed.empty()) {
                EXPECT_EQ(s.calls, 0u);
            } else {
                for (const std::size_t i : changed) {
                    const std::size_t x = i % lcd::width, y = i / lcd::width;
                    // Buffer indices and sent windows are both in raster coordinates, so this
                    // holds in each rotation without a conversion.
                    const auto in = [&](const updatetest::SentWindow &w) {
                        return x >= w.window.xs && x < w.window.xe && y >= w.window.ys &&
                               y < w.window.ye;
                    };
                    // Each changed pixel must lie in at least one window. Windows may also carry
                    // unchanged pixels, which is allowed here and limited by the cost checks
                    // below. The assertion stops at the first missing pixel instead of reporting
                    // thousands.
                    ASSERT_TRUE(std::any_of(s.windows.begin(), s.windows.end(), in))
                        << "changed pixel " << x << "," << y << " not sent";
                }
                const auto plan = s.plain();
                // The cost is computed from the windows actually seen on the link, so this checks
                // the cost model's timing; whether the plan was a good one is the next check.
                EXPECT_NEAR(seconds, lcd::plan::plan_cost(plan, cost), 1e-9);
                // Never dearer than the one window around every change (the planner counts
                // transfers as a fraction, which may cost up to one transfer a window).
                EXPECT_LE(seconds, lcd::plan::window_cost(box, cost) +
                                       static_cast<double>(plan.size()) * cost.transfer_s + 1e-9)
                    << plan.size() << " windows against the box " << box;
            }
            // The copy has to follow each step, as the next one is measured against the frame just
            // sent and not against the start of the chain.
            before.assign(Image.buf, Image.buf + pixels);
        }
        // The view is taken before the oracle repaints the panel. That repaint sends the same
        // frame, so `before` still matches the panel when the next chain starts.
        const Picture shown = testsupport::panel_view();
        ASSERT_EQ(differences(shown, view_after_display(Image.buf)), "") << "after chain " << chain;
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    std::printf(
        "rotation %u: %zu updates, %.0f link bytes per update on average (Display: "
        "%zu), %.2f s of wall time\n",
        unsigned{rotate}, updates, static_cast<double>(link_bytes) / updates,
        lcd::frame_bytes + 11 + 1, wall);
    EXPECT_TRUE(hatsim::warnings().empty());
}

INSTANTIATE_TEST_SUITE_P(Rotations, RandomChanges, testing::Values(0, 1, 2, 3),
                         [](const testing::TestParamInfo<std::uint16_t> &info) {
                             return "rotate_" + std::to_string(info.param);
                         });

// Windows that Display_Window takes: the bytes and transfers, and what the panel then shows.
class UpdateWindow : public Update, public testing::WithParamInterface<Window> {};

TEST_P(UpdateWindow, SendsTheRectangleAndNothingElse) {
    const Window w = GetParam();
    {
        const testsupport::QuietStdout quiet;
        // In rotation 0 the coordinates of Gui_set_pix are those of the raster, which the expected
        // picture below depends on when it fills the window pixel by pixel.
        Image_Init(lcd::width, lcd::height, 0);
    }
    Gui_Clear(RED);
    // The panel is made red and the buffer then blue, so both kinds of mistake show: a pixel sent
    // outside the window turns blue, and one missed inside stays red.
    Display(Image.buf);
    Gui_Clear(BLUE);
    const Sent s = sent_by([&] { Display_Window(Image.buf, w.xs, w.ys, w.xe, w.ye); });
    ASSERT_EQ(s.windows.size(), 1u);
    EXPECT_EQ(s.windows[0].window, w);
    const std::size_t bytes = w.pixels() * 2;
    EXPECT_EQ(s.windows[0].pixel_bytes, bytes);
    // Division rounded up. {3,5,40,118} has 37 x 113 = 4181 pixels, or 8362 bytes: two full
    // transfers and a third of 170 bytes. A single pixel of 2 bytes still needs one transfer.
    EXPECT_EQ(s.windows[0].transfers, (bytes + 4095) / 4096);
    EXPECT_LE(s.windows[0].largest_transfer, lcd::spi_max_transfer);
    const Picture shown = testsupport::panel_view();

    // The same picture made with whole frames: blue inside the rectangle, red outside.
    Gui_Clear(RED);
    for (std::size_t y = w.ys; y < w.ye; ++y) {
        for (std::size_t x = w.xs; x < w.xe; ++x) {
            Gui_set_pix(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), BLUE);
        }
    }
    EXPECT_EQ(differences(shown, view_after_display(Image.buf)), "");
    EXPECT_TRUE(hatsim::warnings().empty());
}

// The set covers the last and the first pixel, the whole raster, a single row, a single column, a
// rectangle away from the edges, and a full-width band.
INSTANTIATE_TEST_SUITE_P(Rectangles, UpdateWindow,
                         testing::Values(Window{239, 239, 240, 240}, Window{0, 0, 1, 1},
                                         Window{0, 0, 240, 240}, Window{0, 17, 240, 18},
                                         Window{119, 0, 120, 240}, Window{3, 5, 40, 118},
                                         Window{0, 100, 240, 140}),
                         [](const testing::TestParamInfo<Window> &info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the four numbers are joined by underscores.
                             const Window &w = info.param;
                             return std::to_string(w.xs) + "_" + std::to_string(w.ys) + "_" +
                                    std::to_string(w.xe) + "_" + std::to_string(w.ye);
                         });

struct RefusedCase {
    const char *what;
    Window window;
    // The complete expected output, line ending included, since the test compares for equality.
    std::string message;
};
void PrintTo(const RefusedCase &c, std::ostream *os) {
    *os << c.what;
}

class UpdateRefusedWindow : public Update, public testing::WithParamInterface<RefusedCase> {};

TEST_P(UpdateRefusedWindow, SaysSoAndSendsNothing) {
    Gui_Clear(GREEN);
    Display(Image.buf);
    const Picture before = testsupport::panel_view();
    // The buffer now differs from the green panel everywhere, so a single pixel sent in spite of
    // the refusal would show.
    Gui_Clear(RED);
    const Window w = GetParam().window;
    // Declared outside because output_of returns the printed text; the decoded trace leaves the
    // nested lambdas through this variable.
    Sent s;
    EXPECT_EQ(
        output_of([&] { s = sent_by([&] { Display_Window(Image.buf, w.xs, w.ys, w.xe, w.ye); }); }),
        GetParam().message);
    EXPECT_EQ(s.calls, 0u);
    EXPECT_EQ(differences(testsupport::panel_view(), before), "");
    // What the driver knows of the panel is untouched: the green frame again sends nothing.
    Gui_Clear(GREEN);
    // This fails if the refused call had copied the red buffer into the record or dropped the
    // record: either way the green frame would be sent again.
    EXPECT_EQ(sent_by([] { Display_Changes(Image.buf); }).calls, 0u);
}

// Some cases break both rules and fix which message wins. The one with 65535 throughout holds no
// pixel, yet is reported as out of the screen area, so that check comes first. {240,0,240,240}
// passes it, because an end of 240 is allowed, and is then refused as empty.
INSTANTIATE_TEST_SUITE_P(
    Windows, UpdateRefusedWindow,
    testing::Values(
        RefusedCase{"no_columns",
                    {10, 10, 10, 20},
                    "ERR:window holds no pixel! xs:10 ys:10 xe:10 ye:20\r\n"},
        RefusedCase{
            "no_rows", {10, 20, 30, 20}, "ERR:window holds no pixel! xs:10 ys:20 xe:30 ye:20\r\n"},
        RefusedCase{"ends_before_start",
                    {50, 60, 20, 30},
                    "ERR:window holds no pixel! xs:50 ys:60 xe:20 ye:30\r\n"},
        RefusedCase{"starts_at_the_edge",
                    {240, 0, 240, 240},
                    "ERR:window holds no pixel! xs:240 ys:0 xe:240 ye:240\r\n"},
        RefusedCase{"one_column_too_wide",
                    {200, 0, 241, 10},
                    "ERR:window out of screen area! xs:200 ys:0 xe:241 ye:10\r\n"},
        RefusedCase{"one_row_too_high",
                    {0, 200, 10, 241},
                    "ERR:window out of screen area! xs:0 ys:200 xe:10 ye:241\r\n"},
        RefusedCase{"the_controller_memory_beyond_the_raster",
                    {0, 240, 240, 320},
                    "ERR:window out of screen area! xs:0 ys:240 xe:240 ye:320\r\n"},
        RefusedCase{"largest_values",
                    {65535, 65535, 65535, 65535},
                    "ERR:window out of screen area! xs:65535 ys:65535 xe:65535 ye:65535\r\n"}),
    [](const testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.what); });

TEST_F(Update, NoFrameIsRefusedWithAMessage) {
    Sent window, changes;
    // The window itself is valid, so the missing frame is the sole ground for refusal. Both calls
    // share one capture, which also fixes the order of the messages.
    EXPECT_EQ(output_of([&] {
                  window = sent_by([] { Display_Window(nullptr, 0, 0, 10, 10); });
                  changes = sent_by([] { Display_Changes(nullptr); });
              }),
              "ERR:Display_Window without a frame!\r\nERR:Display_Changes without a frame!\r\n");
    EXPECT_EQ(window.calls, 0u);
    EXPECT_EQ(changes.calls, 0u);
}

// The link's clock: what the next Lcd_Init opens SPI with after Lcd_Set_Spi_Speed. (Before
// the first Lcd_Init an accepted speed prints nothing: the clock example's test shows that.)
struct SpeedCase {
    const char *what;
    // Signed, so that a negative request can be tested as well.
    int hz;
    // Equal to `hz` for an accepted speed; a refused one leaves the default that SetUp asked for.
    int opened;           // the clock SPI is opened with at the next Lcd_Init
    std::string message;  // printed by Lcd_Set_Spi_Speed
};
void PrintTo(const SpeedCase &c, std::ostream *os) {
    *os << c.what;
}

class SpiSpeed : public Update, public testing::WithParamInterface<SpeedCase> {};

TEST_P(SpiSpeed, IsTakenWithinTheControllersLimitsAndRefusedOutside) {
    EXPECT_EQ(output_of([this] { Lcd_Set_Spi_Speed(GetParam().hz); }), GetParam().message);
    EXPECT_EQ(hatsim::spi().speed, lcd::spi_speed_hz);  // the open link keeps its clock
    {
        const testsupport::QuietStdout quiet;
        Lcd_Init();
    }
    EXPECT_EQ(hatsim::spi().speed, GetParam().opened);
    EXPECT_TRUE(hatsim::warnings().empty());
    {
        // The requested speed outlives the fixture, so the default is asked for again. The link
        // just opened keeps the tested clock until another init.
        const testsupport::QuietStdout quiet;
        Lcd_Set_Spi_Speed(lcd::spi_speed_hz);
    }
}

// Both limits are accepted themselves and refused one hertz beyond, so the range is inclusive at
// each end.
INSTANTIATE_TEST_SUITE_P(
    Speeds, SpiSpeed,
    testing::Values(
        SpeedCase{"default", 8'000'000, 8'000'000,
                  "SPI speed 8000000 Hz takes effect at the next Lcd_Init\r\n"},
        SpeedCase{"write_cycle_limit", 62'500'000, 62'500'000,
                  "SPI speed 62500000 Hz takes effect at the next Lcd_Init\r\n"},
        SpeedCase{"slowest", 1'000, 1'000,
                  "SPI speed 1000 Hz takes effect at the next Lcd_Init\r\n"},
        SpeedCase{"one_hertz_too_fast", 62'500'001, 8'000'000,
                  "ERR:SPI speed 62500001 Hz out of range (1000 to 62500000 Hz), it stays "
                  "8000000 Hz\r\n"},
        SpeedCase{"one_hertz_too_slow", 999, 8'000'000,
                  "ERR:SPI speed 999 Hz out of range (1000 to 62500000 Hz), it stays 8000000 "
                  "Hz\r\n"},
        SpeedCase{"zero", 0, 8'000'000,
                  "ERR:SPI speed 0 Hz out of range (1000 to 62500000 Hz), it stays 8000000 Hz\r\n"},
        SpeedCase{"negative", -8'000'000, 8'000'000,
                  "ERR:SPI speed -8000000 Hz out of range (1000 to 62500000 Hz), it stays "
                  "8000000 Hz\r\n"}),
    [](const testing::TestParamInfo<SpeedCase> &info) { return std::string(info.param.what); });

TEST_F(Update, TheLinkAndThePlannersCostsChangeClockAtTheNextInit) {
    {
        const testsupport::QuietStdout quiet;
        Lcd_Set_Spi_Speed(32'000'000);
    }
    // Until then the link and the planner's costs stay at 8 MHz.
    Gui_Clear(WHITE);
    // The whole frame goes first, so that the update timed below carries the key alone.
    Display_Changes(Image.buf);
    Gui_draw_rectangle(up.x1, up.y1, up.x2, up.y2, GREEN, 1, 1);
    double seconds = 0;
    sent_by([] { Display_Changes(Image.buf); }, &seconds);
    // The cost is computed with 8 MHz written out, so a planner or link that had already moved to
    // the requested 32 MHz would be caught.
    EXPECT_NEAR(seconds,
                lcd::plan::window_cost(physical(up), lcd::plan::link_cost(8'000'000, 4096)), 1e-9);
    EXPECT_EQ(hatsim::spi().speed, 8'000'000);

    {
        const testsupport::QuietStdout quiet;
        Lcd_Init();
    }
    EXPECT_EQ(hatsim::spi().speed, 32'000'000);
    // Lcd_Init made the driver forget the panel. Without this full frame the next update would
    // send everything, and its time would not be that of one key.
    Display(Image.buf);
    Gui_draw_rectangle(up.x1, up.y1, up.x2, up.y2, BLACK, 1, 1);
    sent_by([] { Display_Changes(Image.buf); }, &seconds);
    // At 32 MHz a byte takes a quarter of the time: the key's 1640 pixel bytes need 0.41 ms
    // instead of 1.64 ms.
    EXPECT_NEAR(seconds,
                lcd::plan::window_cost(physical(up), lcd::plan::link_cost(32'000'000, 4096)), 1e-9);
    {
        const testsupport::QuietStdout quiet;
        Lcd_Set_Spi_Speed(lcd::spi_speed_hz);
    }
}

TEST(SimulatedPanel, WarnsOfALinkClockBeyondItsWriteCycle) {
    for (const int hz : {62'500'000, 62'500'001, 125'000'000}) {
        // A new board for each clock keeps a warning from one pass out of the next, where the
        // exact number is checked.
        hatsim::reset(testsupport::board_with_chips({0, 4}));
        // SPI is opened directly here, because Lcd_Set_Spi_Speed refuses the two higher clocks and
        // they would never reach the board.
        LG_SPI_Init(lcd::spi_device, lcd::spi_channel, hz);
        const auto warnings = hatsim::warnings();
        SCOPED_TRACE(hz);
        // The driver's own maximum decides which outcome is expected, so the test also ties that
        // constant to the limit the simulated panel warns about: 62500000 passes and 62500001
        // warns.
        if (hz <= lcd::spi_speed_max_hz) {
            EXPECT_TRUE(warnings.empty());
        } else {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_NE(warnings[0].text.find("beyond the controller's write limit of 62.5 MHz"),
                      std::string::npos)
                << warnings[0].text;
        }
    }
}

}  // namespace
