// TrueType text against Pillow: the same font, size, position and background drawn by
// ImageDraw.text (anchor "la") and by Gui_draw_text must give the same picture, pixel for
// pixel, in every rotation, clipped at every edge, and measure the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/lcd_gui.h"
#include "gui/raster.h"
#include "tests/support/picture.h"
#include "tests/support/stdout_capture.h"
#include "tests/truetype/pillow.h"

namespace {

using testsupport::Picture;

constexpr int side = 240;
const std::string noto_cjk = "/usr/share/opentype/noto/NotoSansCJK-Regular.ttc";

// A background that changes in every channel from pixel to pixel, so that a blend with the
// wrong pixel, or ink painted over instead of blended, shows.
Picture stripes(int width, int height) {
    return Picture::of(width, height, [](int x, int y) {
        return static_cast<std::uint16_t>(((x * 3 + y) & 31) << 11 | ((y * 5 + x) & 63) << 5 |
                                          ((x ^ y) & 31));
    });
}

// The frame as the picture's logical pixels (what a person sees, with the rotation undone).
Picture logical_frame() {
    return Picture::of(Image.width, Image.height, [](int x, int y) {
        return gui::wire_order(Image.buf[gui::entry(gui::to_physical(
            static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), Image.rotate))]);
    });
}

constexpr std::uint16_t outside_marker = 0x5AA5;  // in the raster, outside the logical picture

// A picture of width x height in the rotation holding the background, the rest of the raster
// the marker.
void set_frame(int width, int height, std::uint16_t rotate, const Picture &background) {
    const testsupport::QuietStdout quiet;
    std::fill(Image.buf, Image.buf + gui::frame_pixels, outside_marker);
    Image_Init(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), rotate);
    for (int y = 0; y < Image.height; ++y) {
        for (int x = 0; x < Image.width; ++x) {
            Gui_set_pix(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y),
                        background.at(x, y));
        }
    }
}

std::size_t marked_entries() {
    return static_cast<std::size_t>(
        std::count(Image.buf, Image.buf + gui::frame_pixels, gui::wire_order(outside_marker)));
}

// Where Pillow composites overlapping glyphs (pillow::composites_overlapping_glyphs), what differs
// from its picture: every pixel that is not the same must have Pillow's colour between this
// library's and the ink in each channel (the stronger coverage of a shared pixel), and no more
// than a few pixels may differ at all (only the pixels that two glyphs share).
std::string differences_beside_overlaps(const Picture &ours, const Picture &theirs,
                                        std::uint16_t ink) {
    if (ours.width != theirs.width || ours.height != theirs.height) {
        return testsupport::differences(ours, theirs);
    }
    const auto towards_ink = [](int own, int other, int full) {
        const int moved = other - own, room = full - own;
        return moved == 0 || ((moved > 0) == (room > 0) && std::abs(moved) <= std::abs(room));
    };
    int shared = 0;
    std::string wrong;
    for (int y = 0; y < ours.height; ++y) {
        for (int x = 0; x < ours.width; ++x) {
            const int a = ours.at(x, y), b = theirs.at(x, y);
            if (a == b) {
                continue;
            }
            ++shared;
            if (!towards_ink(a >> 11, b >> 11, ink >> 11) ||
                !towards_ink(a >> 5 & 63, b >> 5 & 63, ink >> 5 & 63) ||
                !towards_ink(a & 31, b & 31, ink & 31)) {
                wrong += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
        }
    }
    if (!wrong.empty()) {
        return "Pillow's colour is not between this one and the ink at" + wrong;
    }
    constexpr int few = 16;
    if (shared > few) {
        return std::to_string(shared) + " pixels differ, more than glyphs share";
    }
    return {};
}

struct Drawn {
    const char *what;
    std::string font;
    int size, x, y;
    std::string text;
    std::uint16_t ink = BLACK;
    std::uint16_t rotate = 0;
    int width = side, height = side;  // the logical picture, after the rotation
};

// Draws each case here and in Pillow and compares the pictures, the advance and the measure;
// the raster outside the logical picture must keep what it held.
void expect_like_pillow(const std::vector<Drawn> &table) {
    std::vector<pillow::Case> cases;
    for (const Drawn &d : table) {
        cases.push_back({stripes(d.width, d.height),
                         {{d.font, d.size, double(d.x), double(d.y), d.text, d.ink}}});
    }
    const std::vector<pillow::Result> expected = pillow::render(cases);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Drawn &d = table[i];
        SCOPED_TRACE(d.what);
        const bool turned = d.rotate % 2 == 1;
        set_frame(turned ? d.height : d.width, turned ? d.width : d.height, d.rotate,
                  stripes(d.width, d.height));
        const std::size_t marked = marked_entries();
        const Gui_Font *font = Gui_load_font(d.font.c_str());
        ASSERT_NE(font, nullptr);
        int advance = 0;
        Gui_Text_Size size{};
        // The capture ends before the checks, whose messages go to standard output too.
        const std::string printed = testsupport::output_of([&] {
            advance = Gui_draw_text(d.x, d.y, d.text.c_str(), font, d.size, d.ink);
            size = Gui_measure_text(d.text.c_str(), font, d.size);
        });
        EXPECT_EQ(printed, "");  // clipping is silent
        if (pillow::composites_overlapping_glyphs()) {
            EXPECT_EQ(differences_beside_overlaps(logical_frame(), expected[i].picture, d.ink),
                      "");
        } else {
            EXPECT_EQ(testsupport::differences(logical_frame(), expected[i].picture), "");
        }
        EXPECT_EQ(marked_entries(), marked);
        EXPECT_EQ(advance, std::lround(expected[i].length)) << expected[i].length;
        EXPECT_EQ(size.width, advance);
        EXPECT_EQ(size.ascent, expected[i].ascent);
        EXPECT_EQ(size.descent, expected[i].descent);
    }
}

TEST(TrueTypeLikePillow, FontsSizesKerningAndShaping) {
    expect_like_pillow({
        {"16 px, kerned pairs", pillow::dejavu, 16, 10, 20, "AVATAR To, Ty. Wolf LT"},
        {"16 px, white ink", pillow::dejavu, 16, 3, 100, "Hello, World! 12:34", WHITE},
        {"10 px, ligatures", pillow::dejavu, 10, 0, 0, "office fi fl ffi 0123456789", RED},
        {"24 px bold", pillow::dejavu_bold, 24, 5, 50, "Temp 23.5\u00b0C", 0x07FF},
        {"33 px serif, accents", pillow::dejavu_serif, 33, 1, 150,
         "\u00dcn\u00efc\u00f6d\u00e9 g\u00df", YELLOW},
        {"60 px", pillow::dejavu, 60, 7, 160, "Qg@", BLUE},
        {"1 px", pillow::dejavu, 1, 50, 50, "tiny", BLACK},
        {"right to left, reordered", pillow::dejavu, 18, 20, 200, "abc \u05e9\u05dc\u05d5\u05dd 12",
         0x8010},
        {"control characters do not break the line", pillow::dejavu, 14, 4, 120, "tab\there",
         GREEN},
        {"digits and signs only", pillow::dejavu, 20, 10, 70, "12:34:56 -7.5% +3"},
        {"Greek", pillow::dejavu, 18, 10, 125, "\u0391\u03b8\u03ae\u03bd\u03b1 \u0394\u03c9"},
        {"Latin and Cyrillic on one line", pillow::dejavu, 18, 10, 180,
         "Wolf \u0412\u043e\u043b\u043a AV"},
        {"a combining accent", pillow::dejavu, 24, 100, 20, "e\u0301a\u0308 x\u0323"},
        {"empty", pillow::dejavu, 16, 10, 10, ""},
    });
}

TEST(TrueTypeLikePillow, ClippedAtEveryEdgeAndOutside) {
    const std::string line = "Clipped gjy|Q";
    expect_like_pillow({
        {"over the top-left corner", pillow::dejavu, 20, -9, -11, line},
        {"over the right edge", pillow::dejavu, 20, 180, 60, line},
        {"over the bottom edge", pillow::dejavu, 20, 30, 225, line},
        {"over the left edge", pillow::dejavu, 20, -40, 90, line},
        {"over the bottom-right corner", pillow::dejavu, 40, 200, 210, line, RED},
        {"above the picture", pillow::dejavu, 20, 10, -1000, line},
        {"left of the picture", pillow::dejavu, 20, -100000, 10, line},
        {"right of the picture", pillow::dejavu, 20, 240, 10, line},
        {"below the picture", pillow::dejavu, 20, 10, 240, line},
        {"far beyond int's reach of a sum", pillow::dejavu, 20, 2147483000, -2147483000, line},
        {"a picture smaller than the raster", pillow::dejavu, 30, 150, 130, line, BLACK, 0, 200,
         150},
        {"a turned picture smaller than the raster", pillow::dejavu, 30, 90, 170, line, BLACK, 1,
         120, 200},
    });
}

TEST(TrueTypeLikePillow, EveryRotation) {
    const std::string line = "Turn \u2192 AVg";
    std::vector<Drawn> table;
    for (const std::uint16_t rotate : {0, 1, 2, 3, 4}) {
        table.push_back({"rotated", pillow::dejavu, 22, -3, 5, line, RED, rotate});
        table.push_back(
            {"rotated, at the far corner", pillow::dejavu, 22, 170, 220, line, BLUE, rotate});
    }
    expect_like_pillow(table);
}

TEST(TrueTypeLikePillow, InvalidUtf8DrawnAsReplacementCharacters) {
    expect_like_pillow({
        {"a stray continuation byte", pillow::dejavu, 16, 5, 5, "a\x80z"},
        {"bytes that never start UTF-8", pillow::dejavu, 16, 5, 30, "a\xc0\xc1\xf5\xffz"},
        {"a sequence cut short, then more text", pillow::dejavu, 16, 5, 55, "a\xe2\x82z \xf0\x9f"},
        {"overlong, surrogate and beyond U+10FFFF", pillow::dejavu, 16, 5, 80,
         "\xe0\x80\xaf \xed\xa0\x80 \xf4\x90\x80\x80 ok"},
        {"well-formed around the faults", pillow::dejavu, 16, 5, 105, "\xe2\x82\xac\x80\xc3\xa9"},
    });
}

// A character the font lacks comes from the fallback font, on the same baseline, where the pen
// stands; Pillow has no fallback, so its reference draws the two parts with their own fonts.
TEST(TrueTypeLikePillow, MissingCharactersFromTheFallbackFont) {
    struct Mixed {
        const char *what;
        int size, x, y;
        std::string latin, cjk;
    };
    const std::vector<Mixed> table{
        {"16 px", 16, 10, 20, "ab ", "\u4f60\u597d\u4e16\u754c"},
        {"24 px, clipped at the right", 24, 150, 100, "Tag: ", "\u65e5\u672c\u8a9e"},
    };
    const Gui_Font *font = Gui_load_font(pillow::dejavu.c_str());
    ASSERT_NE(font, nullptr);
    std::vector<pillow::Case> cases;
    for (const Mixed &m : table) {
        const Gui_Text_Size latin = Gui_measure_text(m.latin.c_str(), font, m.size);
        // Where the pen stands after the latin part, to the 1/64 pixel Pillow measures.
        cases.push_back({stripes(side, side),
                         {{pillow::dejavu, m.size, double(m.x), double(m.y), m.latin, BLACK},
                          {noto_cjk, m.size, 0, double(m.y + latin.ascent), m.cjk, BLACK, "ls"}}});
    }
    // The second part starts at the first part's exact length, which Pillow gives.
    auto first = pillow::render(cases);
    for (std::size_t i = 0; i < table.size(); ++i) {
        cases[i].texts[1].x = table[i].x + first[i].length;
    }
    const auto expected = pillow::render(cases);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Mixed &m = table[i];
        SCOPED_TRACE(m.what);
        set_frame(side, side, 2, stripes(side, side));
        Gui_draw_text(m.x, m.y, (m.latin + m.cjk).c_str(), font, m.size, BLACK);
        EXPECT_EQ(testsupport::differences(logical_frame(), expected[i].picture), "");
    }
}

// A character that no installed font has is the font's missing-glyph box, as Pillow draws it.
TEST(TrueTypeLikePillow, CharacterNoFontHasIsTheMissingGlyphBox) {
    expect_like_pillow({
        {"an unassigned code point", pillow::dejavu, 20, 10, 10, "a\u0378b"},
    });
}

}  // namespace
