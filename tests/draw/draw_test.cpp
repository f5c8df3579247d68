// Points, lines, rectangles and circles in the frame buffer, pixel for pixel, with their
// console messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/lcd_gui.h"
#include "tests/draw/frame_probe.h"
#include "tests/support/stdout_capture.h"

namespace {

using probe::block;
using probe::dots;
using probe::Pixel;
using probe::Pixels;
using testsupport::output_of;

// The two bytes of this value differ, so a colour stored in the wrong byte order reads back
// through color_at as 0x3412 and fails the comparison.
constexpr std::uint16_t ink = probe::FrameTest::ink;

// Printed once for a whole dot whose position is past 240, before any of its pixels are tried. The
// tables below rely on that: one refused dot, one message.
const std::string point_refused_10_10 = "ERR:point out of screen area! x:241 y:10\r\n";
// Printed once per pixel, unlike the point message. Position 0 passes the point's own range test
// but maps to column or row -1, which only the pixel writer refuses.
const std::string set_pix_refused = "ERR:set_pix point out of screen area!\r\n";
// Gui_line and Gui_draw_rectangle print this once and draw nothing when an end or corner is past
// 240. Gui_draw_line has no such test of its ends and is refused dot by dot instead.
const std::string line_refused = "ERR:line point out of screen area!\r\n";
const std::string circle_refused = "ERR:circle center point out of screen area!\r\n";

// Builds the exact expected output when the same refusal occurs several times, so the number of
// messages is tested as well as their text.
std::string repeated(const std::string &line, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += line;
    }
    return out;
}

// One drawing call on a fresh picture, the pixels it must change and what it must print.
struct Case {
    const char *name;
    // Runs inside the output capture, after the frame has been reset, so what Image_Init prints
    // does not reach the comparison.
    std::function<void()> draw;
    // Being a set, it holds a pixel once however many overlapping dots paint it, and the order of
    // drawing does not matter.
    Pixels pixels;
    std::string output;
};

// Runs tables of drawing calls on the unrotated frame of the base fixture. Tests that need another
// rotation, or a comparison of two drawings, skip check and handle the frame themselves.
class ShapesTest : public probe::FrameTest {
protected:
    // Compares three things for each case: the console text, the set of changed pixels, and the
    // colour of those pixels. The set alone shows only that a pixel is no longer background, hence
    // the colour loop.
    void check(const std::vector<Case> &cases) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            // SetUp prepares only one picture for the whole test, so without this reset the pixels
            // of earlier cases would count as changes of this one.
            reset_frame(0);
            // This comparison also performs the drawing, so it has to come before the pixels are
            // read.
            EXPECT_EQ(output_of(c.draw), c.output);
            EXPECT_EQ(probe::pixels_not(background), c.pixels);
            for (const Pixel &p : c.pixels) {
                // A fatal assertion returns from check, so the first wrong colour or missing pixel
                // ends the table and its later cases do not run. A surplus pixel fails only the
                // set comparison above, and the table goes on.
                ASSERT_EQ(probe::color_at(p.x, p.y), ink) << p.x << ", " << p.y;
            }
        }
    }
};

// Size-1 dots at the eight mirror images of each offset (a, b) around (cx, cy).
Pixels mirrored(int cx, int cy, std::initializer_list<Pixel> offsets) {
    Pixels out;
    for (const Pixel &o : offsets) {
        // Swapping the two offsets mirrors across the diagonal, and the sign loops below mirror
        // across both axes, which makes eight images.
        for (const Pixel m : {Pixel{o.x, o.y}, Pixel{o.y, o.x}}) {
            for (const int sx : {-1, 1}) {
                for (const int sy : {-1, 1}) {
                    // The -1 turns a dot position into its pixel. Images that coincide collapse in
                    // the set: offset (0, 3) leaves 4 pixels and (1, 3) leaves 8, so the radius 3
                    // circle has 12.
                    out.insert({cx + sx * m.x - 1, cy + sy * m.y - 1});
                }
            }
        }
    }
    return out;
}

TEST_F(ShapesTest, PointIsSquareWhoseTopLeftIsOneUpAndLeft) {
    // Positions run from 1 to 240 and pixels from 0 to 239, so a dot of size n at x covers columns
    // x - 1 to x + n - 2. Size 12 at x 30 gives 29 to 40. Overrun at the right or bottom is cut
    // without a message, while column or row -1 prints one for each pixel.
    check({
        {"size 12 of the demo", [] { Gui_draw_point(30, 18, ink, 12); }, block(29, 17, 40, 28), ""},
        {"size 1", [] { Gui_draw_point(10, 10, ink, 1); }, {{9, 9}}, ""},
        {"size 2", [] { Gui_draw_point(10, 10, ink, 2); }, block(9, 9, 10, 10), ""},
        {"size 3 is centred", [] { Gui_draw_point(10, 10, ink, 3); }, block(9, 9, 11, 11), ""},
        {"size 0", [] { Gui_draw_point(10, 10, ink, 0); }, {}, ""},
        {"top-left position", [] { Gui_draw_point(1, 1, ink, 1); }, {{0, 0}}, ""},
        {"clipped silently at right and bottom",
         [] { Gui_draw_point(240, 240, ink, 3); },
         {{239, 239}},
         ""},
        {"clipped at the right edge only", [] { Gui_draw_point(239, 100, ink, 3); },
         block(238, 99, 239, 101), ""},
        {"beyond the width", [] { Gui_draw_point(241, 10, ink, 1); }, {}, point_refused_10_10},
        {"wrapped position",
         [] { Gui_draw_point(65535, 65535, ink, 1); },
         {},
         "ERR:point out of screen area! x:65535 y:65535\r\n"},
        {"column -1 refused pixel by pixel",
         [] { Gui_draw_point(0, 10, ink, 1); },
         {},
         set_pix_refused},
        {"column -1 of a bigger dot",
         [] { Gui_draw_point(0, 10, ink, 2); },
         {{0, 9}, {0, 10}},
         repeated(set_pix_refused, 2)},
        {"row -1 of a bigger dot",
         [] { Gui_draw_point(10, 0, ink, 2); },
         {{9, 0}, {10, 0}},
         repeated(set_pix_refused, 2)},
    });
}

TEST_F(ShapesTest, PointFollowsTheRotation) {
    // Replaces the unrotated frame that SetUp made. The call after it still uses logical
    // coordinates.
    reset_frame(2);
    Gui_draw_point(30, 18, RED, 12);
    // A half turn: logical columns 29 to 40 and rows 17 to 28 are physical 199..210, 211..222.
    for (int y = 0; y < gui::raster_height; ++y) {
        for (int x = 0; x < gui::raster_width; ++x) {
            const bool inside = x >= 199 && x <= 210 && y >= 211 && y <= 222;
            // Reads the buffer directly instead of through color_at, so the expected places do not
            // depend on the rotation arithmetic in entry_of. Entries hold the colour with its
            // bytes exchanged, so red 0xF800 appears as 0x00F8.
            ASSERT_EQ(Image.buf[y * gui::raster_width + x], inside ? 0x00F8 : 0x0000)
                << x << ", " << y;
        }
    }
}

TEST_F(ShapesTest, StraightLinesDrawEveryPositionOrEveryThirdCoordinate) {
    // A dotted straight line keeps the dots whose running coordinate is a multiple of 3, wherever
    // the line starts: rows 10 to 20 leave 12, 15 and 18. Only style 1 is dotted here; 2 and -1
    // draw solid. Column 0 passes the line's range test, so its three dots are refused one at a
    // time by the pixel writer.
    check({
        {"vertical dotted counts the row", [] { Gui_line(5, 10, 5, 20, ink, 1, 1); },
         dots({{5, 12}, {5, 15}, {5, 18}}), ""},
        {"vertical dotted from an odd start", [] { Gui_line(5, 11, 5, 17, ink, 1, 1); },
         dots({{5, 12}, {5, 15}}), ""},
        {"horizontal dotted counts the column", [] { Gui_line(10, 10, 20, 10, ink, 1, 1); },
         dots({{12, 10}, {15, 10}, {18, 10}}), ""},
        {"horizontal right to left", [] { Gui_line(10, 5, 2, 5, ink, 1, 0); }, block(1, 4, 9, 4),
         ""},
        {"vertical bottom to top", [] { Gui_line(7, 30, 7, 20, ink, 1, 0); }, block(6, 19, 6, 29),
         ""},
        {"one point", [] { Gui_line(10, 10, 10, 10, ink, 1, 0); }, {{9, 9}}, ""},
        {"one point, dotted, not a multiple of 3",
         [] { Gui_line(10, 10, 10, 10, ink, 1, 1); },
         {},
         ""},
        {"one point, dotted, a multiple of 3",
         [] { Gui_line(9, 12, 9, 12, ink, 1, 1); },
         {{8, 11}},
         ""},
        {"style 2 is solid", [] { Gui_line(10, 5, 2, 5, ink, 1, 2); }, block(1, 4, 9, 4), ""},
        {"style -1 is solid", [] { Gui_line(10, 5, 2, 5, ink, 1, -1); }, block(1, 4, 9, 4), ""},
        {"dot size 2", [] { Gui_line(10, 10, 12, 10, ink, 2, 0); }, block(9, 9, 12, 10), ""},
        {"end at the width is accepted", [] { Gui_line(238, 10, 240, 10, ink, 1, 0); },
         block(237, 9, 239, 9), ""},
        {"end beyond the width", [] { Gui_line(10, 10, 241, 10, ink, 1, 0); }, {}, line_refused},
        {"start beyond the height", [] { Gui_line(10, 241, 10, 10, ink, 1, 0); }, {}, line_refused},
        {"column 0 is refused by the pixel writer",
         [] { Gui_line(0, 5, 0, 7, ink, 1, 0); },
         {},
         repeated(set_pix_refused, 3)},
    });
}

TEST_F(ShapesTest, SlopedLineHasOneDotPerColumnFromTheLeftEnd) {
    // One row is computed for each column, so a steep line leaves gaps and swapping the ends
    // changes nothing. Dotted lines keep steps 0, 3, 6 and 9, so the left end is drawn, unlike in
    // the straight case, where the coordinate itself decides.
    check({
        {"shallow", [] { Gui_line(10, 10, 14, 18, ink, 1, 0); },
         dots({{10, 10}, {11, 12}, {12, 14}, {13, 16}, {14, 18}}), ""},
        {"given right to left", [] { Gui_line(14, 18, 10, 10, ink, 1, 0); },
         dots({{10, 10}, {11, 12}, {12, 14}, {13, 16}, {14, 18}}), ""},
        {"steep: gaps between the dots", [] { Gui_line(10, 10, 11, 14, ink, 1, 0); },
         dots({{10, 10}, {11, 14}}), ""},
        // The last step computes a row a hair under 2, cut to 1.
        {"rising, rows cut toward zero", [] { Gui_line(1, 31, 8, 2, ink, 1, 0); },
         dots({{1, 31}, {2, 26}, {3, 22}, {4, 18}, {5, 14}, {6, 10}, {7, 6}, {8, 1}}), ""},
        {"dotted counts steps from the left end", [] { Gui_line(10, 10, 20, 20, ink, 1, 1); },
         dots({{10, 10}, {13, 13}, {16, 16}, {19, 19}}), ""},
        {"dotted, given right to left", [] { Gui_line(20, 20, 10, 10, ink, 1, 1); },
         dots({{10, 10}, {13, 13}, {16, 16}, {19, 19}}), ""},
        {"end beyond the picture", [] { Gui_line(10, 10, 200, 241, ink, 1, 0); }, {}, line_refused},
    });
}

TEST_F(ShapesTest, FreeLineWalksEveryPositionBetweenItsEnds) {
    // The walk steps along the longer axis, so steep lines have no gaps. Its dotted style draws
    // the third, sixth and ninth positions: from column 10 these are 12, 15 and 18, and from 11
    // they are 13, 16 and 19. A single dotted point therefore draws nothing.
    check({
        {"shallow", [] { Gui_draw_line(10, 10, 13, 11, ink, 1, 0); },
         dots({{10, 10}, {11, 10}, {12, 11}, {13, 11}}), ""},
        // The walk is not symmetric: from the other end it takes its diagonal step elsewhere.
        {"shallow, other way round", [] { Gui_draw_line(13, 11, 10, 10, ink, 1, 0); },
         dots({{13, 11}, {12, 11}, {11, 10}, {10, 10}}), ""},
        {"steep: no gaps", [] { Gui_draw_line(10, 10, 11, 14, ink, 1, 0); },
         dots({{10, 10}, {10, 11}, {11, 12}, {11, 13}, {11, 14}}), ""},
        // An error term of exactly half the run takes the diagonal step, in both directions.
        {"tie, shallow", [] { Gui_draw_line(10, 10, 12, 11, ink, 1, 0); },
         dots({{10, 10}, {11, 11}, {12, 11}}), ""},
        {"tie, steep", [] { Gui_draw_line(10, 10, 11, 12, ink, 1, 0); },
         dots({{10, 10}, {11, 11}, {11, 12}}), ""},
        {"diagonal", [] { Gui_draw_line(20, 5, 17, 8, ink, 1, 0); },
         dots({{20, 5}, {19, 6}, {18, 7}, {17, 8}}), ""},
        {"dotted: every third position, never the start",
         [] { Gui_draw_line(10, 10, 19, 10, ink, 1, 1); }, dots({{12, 10}, {15, 10}, {18, 10}}),
         ""},
        {"dotted counts positions, not coordinates",
         [] { Gui_draw_line(11, 10, 20, 10, ink, 1, 1); }, dots({{13, 10}, {16, 10}, {19, 10}}),
         ""},
        {"one point", [] { Gui_draw_line(10, 10, 10, 10, ink, 1, 0); }, {{9, 9}}, ""},
        {"one point, dotted", [] { Gui_draw_line(10, 10, 10, 10, ink, 1, 1); }, {}, ""},
        {"style 2 is solid", [] { Gui_draw_line(10, 10, 13, 11, ink, 1, 2); },
         dots({{10, 10}, {11, 10}, {12, 11}, {13, 11}}), ""},
        {"style 1000 is solid", [] { Gui_draw_line(10, 10, 13, 11, ink, 1, 1000); },
         dots({{10, 10}, {11, 10}, {12, 11}, {13, 11}}), ""},
        {"blue line of the demo", [] { Gui_draw_line(10, 10, 160, 10, ink, 2, 0); },
         block(9, 9, 160, 10), ""},
        {"red line of the demo", [] { Gui_draw_line(5, 10, 5, 230, ink, 2, 0); },
         block(4, 9, 5, 230), ""},
        {"positions beyond the picture are refused one by one",
         [] { Gui_draw_line(230, 10, 250, 10, ink, 1, 0); }, block(229, 9, 239, 9),
         [] {
             // Columns 230 to 240 are drawn first; the ten positions from 241 to 250 then each
             // print their own message, in the order of the walk.
             std::string out;
             for (int x = 241; x <= 250; ++x) {
                 out += "ERR:point out of screen area! x:" + std::to_string(x) + " y:10\r\n";
             }
             return out;
         }()},
    });
}

TEST_F(ShapesTest, RectangleOutlineAndFill) {
    // Outline of size 1 from (10, 20) to (30, 40): pixel columns 9 and 29, rows 19 and 39.
    const Pixels outline = probe::without(block(9, 19, 29, 39), block(10, 20, 28, 38));
    // A fill draws one horizontal line for each row from the first y up to, but not including, the
    // second. From 60 to 80 that is pixel rows 59 to 78, and equal or reversed y values give no
    // rows. Reversed x values still work, because the horizontal line accepts its ends in either
    // order.
    check({
        {"outline of the demo, two pixels thick",
         [] { Gui_draw_rectangle(105, 20, 160, 50, ink, 2, 0); },
         probe::without(block(104, 19, 160, 50), block(106, 21, 158, 48)), ""},
        {"outline", [] { Gui_draw_rectangle(10, 20, 30, 40, ink, 1, 0); }, outline, ""},
        {"outline from the other corners", [] { Gui_draw_rectangle(30, 40, 10, 20, ink, 1, 0); },
         outline, ""},
        {"outline from crossed corners", [] { Gui_draw_rectangle(30, 20, 10, 40, ink, 1, 0); },
         outline, ""},
        {"filled key of the key screen: one row shorter than its outline",
         [] { Gui_draw_rectangle(170, 60, 210, 80, ink, 1, 1); }, block(169, 59, 209, 78), ""},
        {"filled, x given right to left", [] { Gui_draw_rectangle(30, 20, 10, 25, ink, 1, 1); },
         block(9, 19, 29, 23), ""},
        {"filled with no rows", [] { Gui_draw_rectangle(10, 20, 30, 20, ink, 1, 1); }, {}, ""},
        {"filled upside down", [] { Gui_draw_rectangle(10, 30, 30, 20, ink, 1, 1); }, {}, ""},
        {"filled at the far corner", [] { Gui_draw_rectangle(230, 230, 240, 240, ink, 1, 1); },
         block(229, 229, 239, 238), ""},
        {"other fill flag", [] { Gui_draw_rectangle(10, 20, 30, 40, ink, 1, 2); }, {}, ""},
        {"corner beyond the picture: one message",
         [] { Gui_draw_rectangle(10, 20, 241, 40, ink, 1, 0); },
         {},
         line_refused},
        {"corner beyond the picture, filled",
         [] { Gui_draw_rectangle(10, 241, 30, 40, ink, 1, 1); },
         {},
         line_refused},
    });
}

TEST_F(ShapesTest, CircleOutlineAndFillAroundTheCentre) {
    // The walk stops before its two offsets meet, so radius 0 draws nothing and radius 3 has no
    // dot at (2, 2). At offset 0 the mirror images coincide in pairs and are drawn twice, which is
    // why the centre at row 240 gives two identical refusals.
    check({
        {"radius 0", [] { Gui_draw_circle(100, 100, 0, ink, 1, 0); }, {}, ""},
        {"radius 1", [] { Gui_draw_circle(100, 100, 1, ink, 1, 0); },
         dots({{100, 101}, {101, 100}, {99, 100}, {100, 99}}), ""},
        {"radius 1 filled", [] { Gui_draw_circle(100, 100, 1, ink, 1, 1); },
         dots({{100, 101}, {101, 100}, {99, 100}, {100, 99}, {100, 100}}), ""},
        {"radius 3: no dots at 45 degrees", [] { Gui_draw_circle(100, 100, 3, ink, 1, 0); },
         mirrored(100, 100, {{0, 3}, {1, 3}}), ""},
        {"other fill flag", [] { Gui_draw_circle(100, 100, 5, ink, 1, 7); }, {}, ""},
        {"centre beyond the picture",
         [] { Gui_draw_circle(241, 40, 10, ink, 1, 0); },
         {},
         circle_refused},
        {"centre at the height is accepted", [] { Gui_draw_circle(100, 240, 1, ink, 1, 0); },
         dots({{101, 240}, {99, 240}, {100, 239}}),
         repeated("ERR:point out of screen area! x:100 y:241\r\n", 2)},
    });
}

TEST_F(ShapesTest, DemoCircleHasGapsAtItsFourDiagonals) {
    Gui_draw_circle(200, 40, 20, ink, 1, 0);
    const Pixels drawn = probe::pixels_not(background);
    // Column offset 0 gives 4 distinct dots and offsets 1 to 13 give 8 each: 4 + 13 * 8 = 108.
    EXPECT_EQ(drawn.size(), 108u);
    // The dots at the offsets (+-14, +-14) are never drawn; their pixels are one up and left.
    for (const Pixel gap : {Pixel{186, 26}, Pixel{214, 26}, Pixel{186, 54}, Pixel{214, 54}}) {
        EXPECT_FALSE(drawn.contains({gap.x - 1, gap.y - 1})) << gap.x << ", " << gap.y;
    }
    for (const Pixel &p : drawn) {
        // Undoes the one-up-and-left shift to get the dot's offset from the centre (200, 40).
        const int u = p.x + 1 - 200, v = p.y + 1 - 40;
        // Mirroring left to right and swapping the offsets generate all eight symmetries between
        // them, so these two checks on each drawn pixel are enough.
        EXPECT_TRUE(drawn.contains({200 - u - 1, 40 + v - 1}) &&
                    drawn.contains({200 + v - 1, 40 + u - 1}))
            << "not symmetric at offset " << u << ", " << v;
        EXPECT_NEAR(std::hypot(u, v), 20.0, 0.5) << "offset " << u << ", " << v;
    }
}

TEST_F(ShapesTest, DemoDiscIsSolidButForItsFourDiagonalGaps) {
    Gui_draw_circle(200, 40, 10, ink, 1, 1);
    // Half-widths of the disc's rows by distance from the centre row: the walk's column offset
    // and row offset pairs are (0..3, 10), (4..5, 9), (6, 8), and (7, 7) is never reached.
    constexpr int half_width[] = {10, 10, 10, 10, 9, 9, 8, 6, 6, 5, 3};
    Pixels expected;
    for (int v = -10; v <= 10; ++v) {
        const int h = half_width[std::abs(v)];
        for (int u = -h; u <= h; ++u) {
            // For v = -7 the half-width is 6, which gives pixel columns 193 to 205 in row 32.
            expected.insert({200 + u - 1, 40 + v - 1});
        }
    }
    EXPECT_EQ(probe::pixels_not(background), expected);
    // Checks the table itself, so an edit to half_width that closed the diagonal gap would fail
    // here too.
    EXPECT_FALSE(expected.contains({200 + 7 - 1, 40 + 7 - 1}));
}

TEST_F(ShapesTest, CircleOverTheLeftEdgeDrawsWhatLiesInside) {
    Gui_draw_circle(100, 40, 10, ink, 1, 0);
    // The same circle drawn clear of the edges serves as the reference. It has to be read before
    // the reset below wipes it.
    const Pixels whole = probe::pixels_not(background);
    reset_frame(0);
    const std::string out = output_of([] { Gui_draw_circle(5, 40, 10, ink, 1, 0); });

    Pixels inside;
    std::set<std::string> refusals;
    // The centre moves from column 100 to 5, hence -95. Each shifted pixel must then be drawn, or
    // be refused with the message its column calls for.
    for (const Pixel &p : probe::shifted(whole, -95, 0)) {
        const int dot_x = p.x + 1;
        if (p.x >= 0) {
            inside.insert(p);
        } else if (dot_x == 0) {
            // Dot column 0 passes the point's range test and is stopped by the pixel writer, whose
            // message carries no coordinates.
            refusals.insert("ERR:set_pix point out of screen area!");
        } else {
            // A negative dot column wraps in 16 bits before it is printed: 5 - 10 = -5 appears as
            // 65531.
            refusals.insert("ERR:point out of screen area! x:" + std::to_string(dot_x + 65536) +
                            " y:" + std::to_string(p.y + 1));
        }
    }
    EXPECT_EQ(probe::pixels_not(background), inside);
    const std::vector<std::string> lines = probe::crlf_lines(out);
    // Compared as sets, because some dots are drawn more than once and the order of the walk is
    // not what is tested here.
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), refusals);
    EXPECT_TRUE(refusals.contains("ERR:point out of screen area! x:65531 y:40"));
}

TEST_F(ShapesTest, ExtremeArgumentsEndAndStayInsideTheFrame) {
    const Pixels all = block(0, 0, 239, 239);
    // A dot of size 65535 paints everything from its top-left pixel to the far corner. On the
    // filled circle, the dots at (119, 120) and (120, 119) start at pixels (118, 119) and (119,
    // 118), so only the corner (118, 118) of their common block stays empty.
    check({
        {"huge dot at the far corner",
         [] { Gui_draw_point(240, 240, ink, 65535); },
         {{239, 239}},
         ""},
        {"huge dot covering the picture", [] { Gui_draw_point(1, 1, ink, 65535); }, all, ""},
        // Column -1 for rows -1 to 239, then row -1 for columns 0 to 239.
        {"huge dot from column and row -1", [] { Gui_draw_point(0, 0, ink, 65535); }, all,
         repeated(set_pix_refused, 241 + 240)},
        {"huge dots along the right edge", [] { Gui_line(240, 1, 240, 240, ink, 65535, 0); },
         block(239, 0, 239, 239), ""},
        {"huge dots round a rectangle",
         [] { Gui_draw_rectangle(200, 200, 240, 240, ink, 65535, 0); }, block(199, 199, 239, 239),
         ""},
        {"huge dot size on a filled circle", [] { Gui_draw_circle(120, 120, 1, ink, 65535, 1); },
         probe::without(block(118, 118, 239, 239), {{118, 118}}), ""},
    });
}

TEST_F(ShapesTest, LongestFreeLineIsRefusedDotByDotOffThePicture) {
    const std::string out = output_of([] { Gui_draw_line(0, 0, 65535, 65535, ink, 1, 0); });
    Pixels diagonal;
    for (int i = 0; i < 240; ++i) {
        diagonal.insert({i, i});
    }
    EXPECT_EQ(probe::pixels_not(background), diagonal);
    const std::vector<std::string> lines = probe::crlf_lines(out);
    // The line has 65536 positions. Position 0 is refused by the pixel writer, 1 to 240 are drawn,
    // and 241 to 65535 give 65295 point messages. The fatal form protects the indexing below.
    ASSERT_EQ(lines.size(), 1u + (65535 - 240));
    EXPECT_EQ(lines.front(), "ERR:set_pix point out of screen area!");
    EXPECT_EQ(lines[1], "ERR:point out of screen area! x:241 y:241");
    EXPECT_EQ(lines.back(), "ERR:point out of screen area! x:65535 y:65535");
}

TEST_F(ShapesTest, HugeRadiusEndsAndWritesOnlyThroughTheRangeTests) {
    // Finishing at all is part of the test, and TearDown then checks that the marker beyond the
    // frame is untouched.
    const std::string out = output_of([] { Gui_draw_circle(120, 120, 65535, ink, 1, 0); });
    // Offsets near 65535 wrap around in 16 bits, so some dots land in the picture; everything
    // else is refused with the point message, and the walk ends.
    const std::vector<std::string> lines = probe::crlf_lines(out);
    ASSERT_FALSE(lines.empty());
    for (const std::string &line : lines) {
        ASSERT_TRUE(line.starts_with("ERR:point out of screen area! x:") ||
                    line == "ERR:set_pix point out of screen area!")
            << line;
    }
    // (cx + b, cy + a) with b = 65535 at the first pass is column 119: pixel (118, 119).
    EXPECT_EQ(probe::color_at(118, 119), ink);
}

}  // namespace
