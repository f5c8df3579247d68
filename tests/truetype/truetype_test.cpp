// TrueType text on its own: fonts by path, by fontconfig name and by default (Debian's
// fontconfig prefers DejaVu Sans for sans-serif); the messages of
// what cannot be loaded or drawn, with the frame left as it was; UTF-8 decoding; the glyph
// cache's bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/font_faces.h"
#include "gui/glyph_cache.h"
#include "gui/lcd_gui.h"
#include "gui/utf8.h"
#include "tests/support/files.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string fonts = "/usr/share/fonts/truetype/dejavu/";

TEST(TrueTypeFonts, ByPathByNameAndByDefault) {
    const Gui_Font *sans = Gui_load_font((fonts + "DejaVuSans.ttf").c_str());
    const Gui_Font *bold = Gui_load_font((fonts + "DejaVuSans-Bold.ttf").c_str());
    const Gui_Font *mono = Gui_load_font((fonts + "DejaVuSansMono.ttf").c_str());
    ASSERT_NE(sans, nullptr);
    ASSERT_NE(bold, nullptr);
    EXPECT_NE(sans, bold);
    struct Named {
        const char *name;
        const Gui_Font *expected;
    };
    for (const Named &n : std::vector<Named>{{"DejaVu Sans", sans},
                                             {"dejavu sans", sans},
                                             {"DejaVu Sans:bold", bold},
                                             {"DejaVu Sans Mono", mono},
                                             {"sans-serif", sans},
                                             {nullptr, sans}}) {
        SCOPED_TRACE(n.name == nullptr ? "nullptr" : n.name);
        EXPECT_EQ(Gui_load_font(n.name), n.expected);  // the same font, loaded once
    }
    // A generic name is whichever font fontconfig prefers for it here.
    const Gui_Font *monospace = Gui_load_font("monospace");
    EXPECT_NE(monospace, nullptr);
    EXPECT_NE(monospace, sans);
}

TEST(TrueTypeFonts, WhatCannotBeLoadedSaysWhy) {
    const testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::write_file(dir / "notes.ttf", "these are not glyphs\n"));
    const std::string not_font = (dir / "notes.ttf").string(), folder = dir.path().string();
    struct Refused {
        std::string name, message;
    };
    for (const Refused &r : std::vector<Refused>{
             {"/no/such/font.ttf",
              "Gui_load_font: cannot open /no/such/font.ttf: No such file or directory\r\n"},
             {not_font, "Gui_load_font: " + not_font + " is not a font file\r\n"},
             {folder, "Gui_load_font: " + folder + " is not a file\r\n"},
             {"Nosuch Family Sans",
              "Gui_load_font: no font named \"Nosuch Family Sans\" is "
              "installed\r\n"},
             {"", "Gui_load_font: no font named (an empty name)\r\n"},
         }) {
        SCOPED_TRACE(r.name);
        const testsupport::CapturedStdout out;
        EXPECT_EQ(Gui_load_font(r.name.c_str()), nullptr);
        EXPECT_EQ(out.text(), r.message);
    }
}

TEST(TrueTypeText, WhatCannotBeDrawnSaysWhyAndLeavesTheFrame) {
    {
        const testsupport::QuietStdout quiet;
        Image_Init(240, 240, 0);
    }
    Gui_Clear(BLUE);
    const Gui_Font *font = Gui_load_font(nullptr);
    ASSERT_NE(font, nullptr);
    struct Refused {
        const char *text;
        const Gui_Font *font;
        int size;
        const char *why;
    };
    for (const Refused &r : std::vector<Refused>{
             {"text", nullptr, 16, "no font (Gui_load_font gave none)"},
             {nullptr, font, 16, "no text"},
             {"text", font, 0, "pixel size 0 is outside 1 to 1000"},
             {"text", font, -16, "pixel size -16 is outside 1 to 1000"},
             {"text", font, 1001, "pixel size 1001 is outside 1 to 1000"},
         }) {
        SCOPED_TRACE(r.why);
        const testsupport::CapturedStdout out;
        EXPECT_EQ(Gui_draw_text(10, 10, r.text, r.font, r.size, RED), 0);
        const Gui_Text_Size size = Gui_measure_text(r.text, r.font, r.size);
        EXPECT_EQ(out.text(), std::string("Gui_draw_text: ") + r.why +
                                  "\r\nGui_measure_text: " + r.why + "\r\n");
        EXPECT_EQ(size.width, 0);
        EXPECT_EQ(size.ascent, 0);
        EXPECT_EQ(size.descent, 0);
    }
    EXPECT_TRUE(std::all_of(Image.buf, Image.buf + gui::frame_pixels,
                            [](std::uint16_t e) { return e == 0x1F00; }));
}

TEST(TrueTypeText, Utf8DecodedWithReplacementCharacters) {
    constexpr char32_t bad = gui::utf8::replacement;
    struct Decoded {
        const char *what;
        std::string bytes;
        std::u32string expected;
    };
    for (const Decoded &d : std::vector<Decoded>{
             {"ASCII", "Az~", U"Az~"},
             {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", U"é€😀"},
             {"the ends of each length",
              "\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80"
              "\xf4\x8f\xbf\xbf",
              U"\u0080\u07ff\u0800\uffff\U00010000\U0010ffff"},
             {"a lone continuation byte", "a\x80z", {'a', bad, 'z'}},
             {"never a lead: C0, C1, F5 to FF", "\xc0\xc1\xf5\xff", {bad, bad, bad, bad}},
             {"cut short by the end", "\xe2\x82", {bad}},
             {"cut short by another lead", "\xe2\x82\xc3\xa9", {bad, U'é'}},
             {"cut short by ASCII", "\xf0\x9f\x98z", {bad, 'z'}},
             {"overlong three bytes", "\xe0\x80\xaf", {bad, bad, bad}},
             {"a surrogate", "\xed\xa0\x80", {bad, bad, bad}},
             {"above U+10FFFF", "\xf4\x90\x80\x80", {bad, bad, bad, bad}},
         }) {
        SCOPED_TRACE(d.what);
        EXPECT_EQ(gui::utf8::decode(d.bytes), d.expected);
    }
}

// The cache stays within its bytes however many glyphs pass through it, and a glyph it dropped
// comes back the same.
TEST(TrueTypeGlyphCache, BoundedAndTheSameAfterEviction) {
    std::string why;
    gui::truetype::Face *face = gui::truetype::open_face(fonts + "DejaVuSans.ttf", 0, why);
    ASSERT_NE(face, nullptr) << why;
    constexpr std::size_t budget = 4096;
    gui::truetype::Glyph_Cache cache{budget};
    FT_Face at_16 = face->at_size(16);
    ASSERT_NE(at_16, nullptr);
    const unsigned first = FT_Get_Char_Index(at_16, 'A');
    const gui::truetype::Glyph_Bitmap a = *cache.get(at_16, 16, first);
    EXPECT_GT(a.width * a.rows, 0);
    for (unsigned glyph = 1; glyph < 400; ++glyph) {
        ASSERT_NE(cache.get(at_16, 16, glyph), nullptr);
        ASSERT_LE(cache.bytes(), budget);
    }
    EXPECT_GT(cache.size(), 5u);
    const gui::truetype::Glyph_Bitmap again = *cache.get(at_16, 16, first);
    EXPECT_EQ(again.coverage, a.coverage);
    EXPECT_EQ(again.left, a.left);
    EXPECT_EQ(again.top, a.top);
    EXPECT_EQ(again.width, a.width);
}

}  // namespace
