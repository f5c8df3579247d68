// Characters and strings in the frame buffer: glyph decoding, backgrounds, wrapping, bytes
// without a glyph, GB2312 lookup, and the range messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fonts/fonts.h"
#include "gui/lcd_gui.h"
#include "tests/draw/frame_probe.h"
#include "tests/support/stdout_capture.h"

namespace {

using probe::block;
using probe::Pixels;
using testsupport::output_of;

constexpr std::uint16_t ink = probe::FrameTest::ink;
constexpr std::uint16_t paper = BLUE;  // what the picture holds before the text is drawn

// An ASCII font table with the given glyphs set and every other glyph empty.
template <std::size_t Width, std::size_t Height>
struct TestFont {
    static constexpr std::size_t glyph_bytes = fonts::bytes_per_glyph(Width, Height);
    std::array<std::uint8_t, fonts::ascii_glyphs * glyph_bytes> table{};

    constexpr TestFont &set(char c, const std::array<std::uint8_t, glyph_bytes> &glyph) {
        for (std::size_t i = 0; i < glyph_bytes; ++i) {
            table[static_cast<std::size_t>(c - fonts::first_char) * glyph_bytes + i] = glyph[i];
        }
        return *this;
    }
    Font_Def def() const { return {table.data(), 0, Width, Height}; }
};

// 10 x 3: two bytes a row, the low six bits of each second byte beyond the cell. Those bits
// are set here, so that drawing them would show.
constexpr auto tiny_table = TestFont<10, 3>{}
                                .set('!', {0x80, 0x7F,    // #........#
                                           0x55, 0x7F,    // .#.#.#.#.#
                                           0xFF, 0xFF})   // ##########
                                .set('~', {0x80, 0x00,    // #.........
                                           0x00, 0x00,    // ..........
                                           0x00, 0x40});  // .........#
const Font_Def tiny = tiny_table.def();

// 8 x 2: rows of exactly one byte, so there is nothing to pass over at the end of a row.
constexpr auto byte_table = TestFont<8, 2>{}
                                .set('!', {0x81,   // #......#
                                           0x3C})  // ..####..
                                .set('"', {0xFF, 0xFF});
const Font_Def byte_font = byte_table.def();

// The size of Font24, with '!' a solid block, for following the pen.
constexpr auto block_table = [] {
    TestFont<17, 24> font;
    std::array<std::uint8_t, 72> solid{};
    for (std::size_t row = 0; row < 24; ++row) {
        solid[row * 3] = 0xFF;
        solid[row * 3 + 1] = 0xFF;
        solid[row * 3 + 2] = 0x80;
    }
    font.set('!', solid);
    return font;
}();
const Font_Def block_font = block_table.def();

// The picture from (x, y), w x h pixels: '#' for ink, '.' for the paper, 'o' for any other.
std::vector<std::string> art(int x, int y, int w, int h) {
    std::vector<std::string> rows;
    for (int r = 0; r < h; ++r) {
        std::string row;
        for (int c = 0; c < w; ++c) {
            const std::uint16_t color = probe::color_at(x + c, y + r);
            row += color == ink ? '#' : color == paper ? '.' : 'o';
        }
        rows.push_back(row);
    }
    return rows;
}

// The pixels of a 24 x 24 GB2312 bitmap drawn with its top-left corner at (x, y).
Pixels glyph_ink(const CN_Glyph &glyph, int x, int y) {
    Pixels out;
    for (int r = 0; r < 24; ++r) {
        for (int c = 0; c < 24; ++c) {
            if (glyph.bitmap[static_cast<std::size_t>(r * 3 + c / 8)] & (0x80 >> (c % 8))) {
                out.insert({x + c, y + r});
            }
        }
    }
    return out;
}

class TextTest : public probe::FrameTest {
protected:
    void SetUp() override { fresh(); }
    static void fresh() {
        reset_frame(0);
        Gui_Clear(paper);
    }
};

TEST_F(TextTest, GlyphBitsAreReadLeftmostFirstAndRowPaddingIsPassedOver) {
    // Over the paper, with a border of one pixel round the 10 x 3 cell at (5, 7).
    struct Row {
        std::uint16_t background;
        std::vector<std::string> picture;
    };
    const Row rows[] = {
        {NO_BACKGROUND,
         {"............", ".#........#.", "..#.#.#.#.#.", ".##########.", "............"}},
        {BLACK, {"............", ".#oooooooo#.", ".o#o#o#o#o#.", ".##########.", "............"}},
        {GREEN, {"............", ".#oooooooo#.", ".o#o#o#o#o#.", ".##########.", "............"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.background);
        fresh();
        EXPECT_EQ(output_of([&] { Gui_draw_char(5, 7, '!', tiny, ink, row.background); }), "");
        EXPECT_EQ(art(4, 6, 12, 5), row.picture);
        if (row.background != NO_BACKGROUND) {
            EXPECT_EQ(probe::color_at(6, 7), row.background);
        }
    }
}

TEST_F(TextTest, RowsOfWholeBytesFollowEachOther) {
    Gui_draw_char(0, 0, '!', byte_font, ink, NO_BACKGROUND);
    EXPECT_EQ(art(0, 0, 9, 3), (std::vector<std::string>{"#......#.", "..####...", "........."}));
}

TEST_F(TextTest, LastGlyphOfTheTable) {
    Gui_draw_char(0, 0, '~', tiny, ink, NO_BACKGROUND);
    EXPECT_EQ(art(0, 0, 10, 3),
              (std::vector<std::string>{"#.........", "..........", ".........#"}));
}

TEST_F(TextTest, BytesWithoutGlyphLeaveTheirCellAsItWas) {
    // The tiny table ends with '~'; a lookup past it would read outside the table.
    for (const std::uint8_t byte : {0x01, 0x0A, 0x1F, 0x7F, 0x80, 0xC4, 0xFF}) {
        SCOPED_TRACE(int{byte});
        fresh();
        EXPECT_EQ(output_of([&] { Gui_draw_char(20, 20, byte, tiny, ink, BLACK); }), "");
        EXPECT_EQ(probe::pixels_not(paper), Pixels{});
    }
    // In a string such a byte still takes its cell: no line break, no shift.
    for (const char *text : {"!\x7F!", "!\n!", "!\r!", "!\xFF!"}) {
        fresh();
        Gui_draw_str(0, 0, text, tiny, ink, BLACK);
        EXPECT_EQ(art(0, 0, 31, 4), (std::vector<std::string>{
                                        "#oooooooo#..........#oooooooo#.",
                                        "o#o#o#o#o#..........o#o#o#o#o#.",
                                        "##########..........##########.",
                                        "...............................",
                                    }));
    }
}

TEST_F(TextTest, CellPositionIsTestedByGreaterThan) {
    struct Row {
        const char *name;
        std::function<void()> draw;
        Pixels pixels;
        std::string output;
    };
    // At x = 240 every painted pixel is offered to Gui_set_pix and refused there: column 240
    // by the physical test, the columns after it by the logical one.
    std::string cell_at_240, ink_at_240;
    for (int r = 0; r < 3; ++r) {
        const std::string first = "exceed screen area x:240 y:" + std::to_string(r) + "\r\n";
        cell_at_240 += first;
        for (int c = 1; c < 10; ++c) {
            cell_at_240 += "ERR:set_pix point out of screen area!\r\n";
        }
        ink_at_240 += r != 1 ? first : "";
        for (int c = 1; c < 10; ++c) {
            const bool ink_bit = r == 0 ? c == 9 : r == 1 ? c % 2 == 1 : true;
            ink_at_240 += ink_bit ? "ERR:set_pix point out of screen area!\r\n" : "";
        }
    }
    const std::string refused = "ERR:draw char point out of screen area!\r\n";
    // The cell at (235, 238): its right part lies beyond the width, its last row at the height,
    // which passes the logical test and fails the physical one up to the column at the width.
    const std::string set_pix = "ERR:set_pix point out of screen area!\r\n";
    std::string partly_inside = set_pix + "exceed screen area x:240 y:239\r\n" + set_pix + set_pix;
    for (int x = 235; x <= 240; ++x) {
        partly_inside += "exceed screen area x:" + std::to_string(x) + " y:240\r\n";
    }
    partly_inside += set_pix + set_pix + set_pix + set_pix;
    const Row rows[] = {
        {"beyond the width", [] { Gui_draw_char(241, 0, '!', tiny, ink, BLACK); }, {}, refused},
        {"beyond the height", [] { Gui_draw_char(0, 241, '!', tiny, ink, BLACK); }, {}, refused},
        {"far beyond", [] { Gui_draw_char(65535, 65535, '!', tiny, ink, BLACK); }, {}, refused},
        {"at the width, every cell pixel",
         [] { Gui_draw_char(240, 0, '!', tiny, ink, BLACK); },
         {},
         cell_at_240},
        {"at the width, only ink pixels",
         [] { Gui_draw_char(240, 0, '!', tiny, ink, NO_BACKGROUND); },
         {},
         ink_at_240},
        {"partly inside", [] { Gui_draw_char(235, 238, '!', tiny, ink, NO_BACKGROUND); },
         Pixels{{235, 238}, {236, 239}, {238, 239}}, partly_inside},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        fresh();
        EXPECT_EQ(output_of(row.draw), row.output);
        EXPECT_EQ(probe::pixels_not(paper), row.pixels);
    }
}

TEST_F(TextTest, StringsWrapTheLineFirstThenThePage) {
    struct Row {
        const char *name;
        std::uint16_t x, y;
        std::string text;
        Pixels ink;
        std::string output;
    };
    // Cells of 17 x 24: fourteen to a line of 240, ten lines to the page.
    Pixels first_line_and_one;
    for (int i = 0; i < 14; ++i) {
        first_line_and_one.merge(block(17 * i, 0, 17 * i + 16, 23));
    }
    first_line_and_one.merge(block(0, 24, 16, 47));
    const Row rows[] = {
        {"the 15th character starts the next line", 0, 0, std::string(15, '!'), first_line_and_one,
         ""},
        {"a cell that ends at the last column fits", 2, 0, std::string(13, ' ') + "!",
         block(223, 0, 239, 23), ""},
        // The sum is compared in full: 65530 + 17 has no room, so the first character goes
        // one line down (and is refused there); the pen then wraps to 11 in 16 bits.
        {"sums are not cut to 16 bits", 65530, 0, "!!", block(11, 24, 27, 47),
         "ERR:draw char point out of screen area!\r\n"},
        {"the 141st character goes to (17, 0)", 0, 0, std::string(140, ' ') + "!",
         block(17, 0, 33, 23), ""},
        // Twelve cells to a line and nine lines to a page from (30, 5).
        {"the line wrap goes back to the start column", 30, 5, std::string(12, ' ') + "!",
         block(30, 29, 46, 52), ""},
        {"the page wrap goes back to the start row, one cell right", 30, 5,
         std::string(9 * 12, ' ') + "!", block(47, 5, 63, 28), ""},
        {"the last line fits exactly", 0, 0, std::string(9 * 14, ' ') + "!", block(0, 216, 16, 239),
         ""},
        {"empty text", 0, 0, "", {}, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        fresh();
        EXPECT_EQ(output_of([&] {
                      Gui_draw_str(row.x, row.y, row.text.c_str(), block_font, ink, NO_BACKGROUND);
                  }),
                  row.output);
        EXPECT_EQ(probe::pixels_not(paper), row.ink);
    }
}

TEST_F(TextTest, StartsWithoutRoomForACell) {
    // No room for a cell at x = 230: every character goes one line lower in the start column,
    // its right part refused pixel by pixel.
    std::string out =
        output_of([] { Gui_draw_str(230, 10, "!!", block_font, ink, NO_BACKGROUND); });
    EXPECT_EQ(probe::pixels_not(paper), [] {
        Pixels p = block(230, 34, 239, 57);
        p.merge(block(230, 58, 239, 81));
        return p;
    }());
    std::vector<std::string> lines = probe::crlf_lines(out);
    ASSERT_EQ(lines.size(), 2u * 24u * 7u);
    EXPECT_EQ(lines.front(), "exceed screen area x:240 y:34");

    // No room for a line at y = 220: the page wrap moves each character one cell right on the
    // start row, so the first is drawn at x = 17, the second at x = 51.
    fresh();
    out = output_of([] { Gui_draw_str(0, 220, "!!", block_font, ink, NO_BACKGROUND); });
    EXPECT_EQ(probe::pixels_not(paper), [] {
        Pixels p = block(17, 220, 33, 239);
        p.merge(block(51, 220, 67, 239));
        return p;
    }());
    lines = probe::crlf_lines(out);
    ASSERT_EQ(lines.size(), 2u * 4u * 17u);
    EXPECT_EQ(lines.front(), "exceed screen area x:17 y:240");
}

// A GB2312 test font: entry n has ink in row n only. Entry 2 holds the bytes of entry 0 the
// other way round, entry 3 repeats the code of entry 1.
constexpr std::array<CN_Glyph, 4> cn_table = [] {
    std::array<CN_Glyph, 4> t{};
    t[0].code = {0xC4, 0xFA};  // 您
    t[1].code = {0xBA, 0xC3};  // 好
    t[2].code = {0xFA, 0xC4};
    t[3].code = {0xBA, 0xC3};
    for (std::size_t n = 0; n < t.size(); ++n) {
        t[n].bitmap[n * 3] = t[n].bitmap[n * 3 + 1] = t[n].bitmap[n * 3 + 2] = 0xFF;
    }
    return t;
}();
const Font_Def cn_font{cn_table.data(), cn_table.size(), 24, 24};

// With a black background: the cell at (x, y) painted black with ink in row n.
Pixels cn_cell_row(int x, int y, int n) {
    return block(x, y + n, x + 23, y + n);
}
Pixels cn_cell(int x, int y) {
    return block(x, y, x + 23, y + 23);
}

TEST_F(TextTest, ChineseStringsLookUpBothBytesInOrder) {
    struct Row {
        const char *name;
        std::uint16_t x, y;
        std::string text;
        std::vector<std::pair<probe::Pixel, int>> cells;  // top-left corner, entry drawn
    };
    std::string nine = "";
    for (int i = 0; i < 9; ++i) {
        nine += "\xC4\xFA";
    }
    const Row rows[] = {
        {"two characters side by side", 0, 0, "\xC4\xFA\xBA\xC3", {{{0, 0}, 0}, {{24, 0}, 1}}},
        {"a code without entry leaves a gap",
         5,
         6,
         "\xC4\xFA\xB0\xA1\xBA\xC3",
         {{{5, 6}, 0}, {{53, 6}, 1}}},
        {"bytes in the other order are another code", 0, 0, "\xFA\xC4", {{{0, 0}, 2}}},
        {"the first matching entry", 0, 0, "\xBA\xC3", {{{0, 0}, 1}}},
        {"ASCII bytes pair up", 0, 0, "ab\xC4\xFA", {{{24, 0}, 0}}},
        {"a lone last byte is skipped", 0, 0, "\xC4\xFA\xBA", {{{0, 0}, 0}}},
        {"an empty text", 0, 0, "", {}},
        // Nine fit from x = 10; the unknown tenth stands beyond the edge without a wrap, and
        // the next known one wraps.
        {"codes without entry do not wrap", 10, 0, nine + "\xB0\xA1\xC4\xFA",
         [] {
             std::vector<std::pair<probe::Pixel, int>> cells;
             for (int i = 0; i < 9; ++i) {
                 cells.push_back({{10 + 24 * i, 0}, 0});
             }
             cells.push_back({{10, 24}, 0});
             return cells;
         }()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        fresh();
        // The text in a buffer of its own size, so that a read past the 0 byte is caught.
        auto text = std::make_unique<char[]>(row.text.size() + 1);
        row.text.copy(text.get(), row.text.size());
        text[row.text.size()] = '\0';
        EXPECT_EQ(
            output_of([&] { Gui_draw_str_cn(row.x, row.y, text.get(), cn_font, ink, BLACK); }),
            "draw chinese:" + row.text + "\r\n");
        Pixels inked, painted;
        for (const auto &[corner, entry] : row.cells) {
            inked.merge(cn_cell_row(corner.x, corner.y, entry));
            painted.merge(cn_cell(corner.x, corner.y));
        }
        EXPECT_EQ(probe::pixels_of(ink), inked);
        EXPECT_EQ(probe::pixels_not(paper), painted);
    }
}

TEST_F(TextTest, ChineseStringWithoutBackgroundPaintsOnlyInk) {
    Gui_draw_str_cn(0, 0, "\xC4\xFA", cn_font, ink, NO_BACKGROUND);
    EXPECT_EQ(probe::pixels_not(paper), cn_cell_row(0, 0, 0));
}

// ---------------------------------------------------------------------------------------------
// The built-in fonts

// 'W' of Font24, rows 3 to 16 (the rest of its 24 rows is empty).
const std::vector<std::string> font24_w = {
    "#######...#######", "#######...#######", "..##.........##..", "..##.........##..",
    "..##....#....##..", "...##..###..##...", "...##..###..##...", "...##.##.##.##...",
    "...##.##.##.##...", "...####..#####...", "....###...###....", "....###...###....",
    "....##.....##....", "....##.....##....",
};

TEST_F(TextTest, PageWrapOfTheBuiltInFonts) {
    struct Row {
        const Font_Def *font;
        int per_page;  // characters on one page from (0, 0)
    };
    // 14 x 10 cells of 17 x 24, 21 x 15 cells of 11 x 16.
    for (const Row &row : {Row{&Font24, 140}, Row{&Font16, 315}}) {
        SCOPED_TRACE(row.font->width);
        fresh();
        const std::string text = std::string(static_cast<std::size_t>(row.per_page), ' ') + "W";
        EXPECT_EQ(
            output_of([&] { Gui_draw_str(0, 0, text.c_str(), *row.font, ink, NO_BACKGROUND); }),
            "");
        // The character after a full page is drawn in the second cell of the first line.
        const Pixels drawn = probe::pixels_not(paper);
        ASSERT_FALSE(drawn.empty());
        const int w = row.font->width, h = row.font->height;
        EXPECT_EQ(probe::without(drawn, block(w, 0, 2 * w - 1, h - 1)), Pixels{});
    }
    fresh();
    Gui_draw_str(0, 0, (std::string(140, ' ') + "W").c_str(), Font24, ink, NO_BACKGROUND);
    EXPECT_EQ(art(17, 3, 17, 14), font24_w);
    EXPECT_EQ(probe::pixels_not(paper).size(), [] {
        std::size_t n = 0;
        for (const std::string &r : font24_w) {
            n += static_cast<std::size_t>(std::count(r.begin(), r.end(), '#'));
        }
        return n;
    }());
}

TEST_F(TextTest, DemoStringsStayInTheirCells) {
    struct Row {
        std::uint16_t y;
        const char *text;
        int last_column;  // of the last cell
    };
    for (const Row &row :
         {Row{60, "abc3210!", 145}, Row{100, "1.3inch LCD!", 213}, Row{140, "CORVANTEX!", 179}}) {
        SCOPED_TRACE(row.text);
        for (const std::uint16_t background : {NO_BACKGROUND, BLACK}) {
            fresh();
            Gui_draw_str(10, row.y, row.text, Font24, ink, background);
            const Pixels cells = block(10, row.y, row.last_column, row.y + 23);
            const Pixels changed = probe::pixels_not(paper);
            EXPECT_EQ(probe::without(changed, cells), Pixels{});
            if (background == BLACK) {
                EXPECT_EQ(changed, cells);  // every pixel of every cell is painted
            }
            // Ink in every cell but that of the space.
            const std::string text = row.text;
            for (std::size_t i = 0; i < text.size(); ++i) {
                const int x0 = 10 + 17 * static_cast<int>(i);
                bool has_ink = false;
                for (const probe::Pixel &p : block(x0, row.y, x0 + 16, row.y + 23)) {
                    has_ink = has_ink || probe::color_at(p.x, p.y) == ink;
                }
                EXPECT_EQ(has_ink, text[i] != ' ') << "cell " << i;
            }
        }
    }
}

TEST_F(TextTest, BuiltInChineseFontDrawsItsEntries) {
    ASSERT_EQ(CN_GB_24[0].code, (std::array<std::uint8_t, 2>{0xC4, 0xFA}));
    ASSERT_EQ(CN_GB_24[1].code, (std::array<std::uint8_t, 2>{0xBA, 0xC3}));
    EXPECT_EQ(output_of([] {
                  Gui_draw_str_cn(100, 50, "\xC4\xFA\xBA\xC3", CN_Font24, ink, NO_BACKGROUND);
              }),
              "draw chinese:\xC4\xFA\xBA\xC3\r\n");
    Pixels expected = glyph_ink(CN_GB_24[0], 100, 50);
    expected.merge(glyph_ink(CN_GB_24[1], 124, 50));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(probe::pixels_not(paper), expected);
}

}  // namespace
