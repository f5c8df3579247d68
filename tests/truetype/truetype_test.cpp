// TrueType text on its own: fonts by path, by fontconfig name and by default (Debian's
// fontconfig prefers DejaVu Sans for sans-serif); the messages of
// what cannot be loaded or drawn, with the frame left as it was; UTF-8 decoding; the glyph
// cache's bound.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gui/lcd_gui.h"
#include "lcdhat/canvas.h"
#include "lcdhat/text.h"
#include "lcdhat/text/faces.h"
#include "lcdhat/text/glyph_cache.h"
#include "lcdhat/utf8.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_dir.h"

namespace {

// Exercises text at three levels: the C-style Gui calls, which draw into the global Image and
// report failure as a line on standard output with a null or zero result; the lcdhat library,
// where the same line is drawn on a Canvas by different shaping paths and the pixels compared; and
// the glyph cache and UTF-8 decoder, called directly. Expected messages are compared as whole
// strings, including the closing carriage return and newline, so a change of wording in the code
// must be made here too. The test that inspects Image sets it up itself and does not rely on an
// earlier test.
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
    // The comparison is of pointers, so a name passes when it leads to the very object that
    // loading by path gave. Letter case makes no difference, a style may follow a colon, and null
    // asks for the default font.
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
    // Differing from sans shows that the generic name was looked up and did not simply end at the
    // default font.
    EXPECT_NE(monospace, sans);
}

TEST(TrueTypeFonts, WhatCannotBeLoadedSaysWhy) {
    const testsupport::TempDir dir;
    // This file exists and can be read, so its refusal has to come from its contents and not from
    // opening it.
    ASSERT_TRUE(testsupport::write_file(dir / "notes.ttf", "these are not glyphs\n"));
    const std::string not_font = (dir / "notes.ttf").string(), folder = dir.path().string();

    struct Refused {
        std::string name, message;
    };
    // The cases fail for different reasons: a missing path, contents that are no font, a
    // directory, a family that is not installed, and an empty name. The unknown family must be
    // refused, not answered with a substitute font.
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
        // A new capture for each case keeps the messages apart, so the text compared below holds
        // one refusal and nothing from the case before.
        const testsupport::CapturedStdout out;
        EXPECT_EQ(Gui_load_font(r.name.c_str()), nullptr);
        EXPECT_EQ(out.text(), r.message);
    }
}

// A font file that cannot be read: the system's reason, not FreeType's. Root reads every file,
// so the test then loads it as another user, in a child.
TEST(TrueTypeFonts, UnreadableFileSaysWhy) {
    const testsupport::TempDir dir;
    const std::string locked = (dir / "locked.ttf").string();
    // A copy is locked because the installed font must stay readable for the other tests.
    std::filesystem::copy_file(fonts + "DejaVuSans.ttf", locked);
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    // Group and others get search permission on the directory, so that the other user can reach
    // the file and the refusal comes from the file's own permissions, not from the directory's.
    // The owner keeps full access, which removing the directory needs.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all |
                                                 std::filesystem::perms::group_exec |
                                                 std::filesystem::perms::others_exec);
    // Giving up root cannot be undone within a process, hence the child. Its status tells the
    // outcomes apart: 0 the font was refused, 1 it was loaded, 2 the change of user failed.
    const auto run = testsupport::run_in_child([locked] {
        constexpr uid_t nobody = 65534;
        // The group is changed first, since after setuid the process no longer has the right to
        // change it. A run that is not root skips both calls and is refused as itself.
        if (::getuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) {
            return 2;
        }
        return Gui_load_font(locked.c_str()) == nullptr ? 0 : 1;
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Gui_load_font: cannot open " + locked + ": Permission denied\r\n");
}

TEST(TrueTypeText, WhatCannotBeDrawnSaysWhyAndLeavesTheFrame) {
    {
        const testsupport::QuietStdout quiet;
        Image_Init(240, 240, 0);
    }
    // A blue frame under red ink makes a single stray pixel visible to the check at the end.
    Gui_Clear(BLUE);
    const Gui_Font *font = Gui_load_font(nullptr);
    ASSERT_NE(font, nullptr);
    // This is 1048577 bytes, one more than the limit named in the message, so it is the shortest
    // text that must be refused.
    const std::string long_text((1 << 20) + 1, 'x');
    struct Refused {
        const char *text;
        const Gui_Font *font;
        int size;
        const char *why;
    };
    // Each row spoils one argument and leaves the others usable, so the reason printed can only be
    // about that one. Sizes 0 and 1001 sit directly outside the two ends of the accepted range.
    for (const Refused &r : std::vector<Refused>{
             {"text", nullptr, 16, "no font (Gui_load_font gave none)"},
             {nullptr, font, 16, "no text"},
             {"text", font, 0, "pixel size 0 is outside 1 to 1000"},
             {"text", font, -16, "pixel size -16 is outside 1 to 1000"},
             {"text", font, 1001, "pixel size 1001 is outside 1 to 1000"},
             {long_text.c_str(), font, 16, "text longer than 1048576 bytes"},
         }) {
        SCOPED_TRACE(r.why);
        const testsupport::CapturedStdout out;
        // The position lies well inside the 240 by 240 picture, so an untouched frame means that
        // the call refused to draw, not that the text was clipped away.
        EXPECT_EQ(Gui_draw_text(10, 10, r.text, r.font, r.size, RED), 0);
        const Gui_Text_Size size = Gui_measure_text(r.text, r.font, r.size);
        // Both calls must give the same reason, each under its own name and in the order they were
        // made.
        EXPECT_EQ(out.text(), std::string("Gui_draw_text: ") + r.why +
                                  "\r\nGui_measure_text: " + r.why + "\r\n");
        EXPECT_EQ(size.width, 0);
        EXPECT_EQ(size.ascent, 0);
        EXPECT_EQ(size.descent, 0);
    }
    // Nothing repaints the frame between the cases, so one look at the end covers them all. Full
    // blue is 0x001F in RGB565 and the frame holds it with its bytes swapped, as 0x1F00.
    EXPECT_TRUE(std::all_of(Image.buf, Image.buf + gui::frame_pixels,
                            [](std::uint16_t e) { return e == 0x1F00; }));
}

TEST(TrueTypeText, Utf8DecodedWithReplacementCharacters) {
    constexpr char32_t bad = lcdhat::utf8::replacement;
    struct Decoded {
        const char *what;
        std::string bytes;
        std::u32string expected;
    };
    // The number of replacements matters: a valid beginning that is cut short counts once, so E2
    // 82 gives one. In E0 80 AF the 80 may not follow E0, so E0 is a fault alone and the two bytes
    // after it are stray, which makes three.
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
        // The byte that breaks a sequence is not swallowed but decoded afresh: F0 9F 98 followed
        // by z gives one replacement and then z.
        EXPECT_EQ(lcdhat::utf8::decode(d.bytes), d.expected);
    }
}

// A plain left-to-right line is shaped by HarfBuzz directly; the same lines through Raqm (the
// library's shortcuts off) must come out the same, pixel for pixel.
TEST(TrueTypeText, PlainLinesAsRaqmLaysThemOut) {
    // The lines cover kerning, ligatures, punctuation, combining accents and outer spaces. A new
    // line must stay left to right and within the fonts' own characters, or both draws would go
    // through Raqm and the comparison would prove nothing.
    const std::vector<std::string> lines{
        "The quick brown fox jumps over the lazy dog",
        "AVATAR To, Ty. Yo Va LT WAW P. F, r. y, \"quoted\" 'it's'",
        "office fi fl ffi ffl",
        "12:34:56 -7.5% +3 (a) [b] {c} <d> 1/2",
        "\u201csmart\u201d \u2013 dash \u2014 \u2026 \u2022 \u20ac12 \u2192 \u00bd \u00b0C",
        "\u0391\u03b8\u03ae\u03bd\u03b1 \u0394\u03c9 \u1f00\u1f71",
        "\u0412\u043e\u043b\u043a \u0416\u0443\u043a \u0490",
        "e\u0301a\u0308 x\u0323 \u1e9e \u0149",
        "   leading and trailing   ",
    };
    const std::vector<std::string> font_files{fonts + "DejaVuSans.ttf", fonts + "DejaVuSerif.ttf",
                                              fonts + "DejaVuSans-Bold.ttf"};
    lcdhat::Font_Library library;
    lcdhat::Canvas canvas;
    canvas.set_rotation(lcdhat::Rotation::three_quarters);
    const auto draw = [&](const std::string &text, const lcdhat::Font &font, int size,
                          bool direct) {
        // The switch belongs to the library and not to the call, so it is set before each draw and
        // turned on again afterwards.
        library.use_shortcuts(direct);
        canvas.fill(0x39E7);
        // Starting at -5 puts the beginning of the line over the left edge, which brings clipping
        // into the comparison.
        const lcdhat::Result<int> advance =
            lcdhat::draw_text(canvas, -5, 100, text, font, size, YELLOW);
        library.use_shortcuts(true);
        const std::span<const std::uint16_t> pixels = std::as_const(canvas).pixels();
        // The pixels are copied because the canvas is reused: a span kept from the first draw
        // would show the second one's picture. A failed draw gives -1 as its advance.
        return std::make_pair(advance.value_or(-1),
                              std::vector<std::uint16_t>(pixels.begin(), pixels.end()));
    };
    for (const std::string &file : font_files) {
        const lcdhat::Result<lcdhat::Font> font = library.load(file);
        ASSERT_TRUE(font) << font.error().message;
        for (const int size : {9, 16, 27}) {
            for (const std::string &text : lines) {
                SCOPED_TRACE(file + " " + std::to_string(size) + " " + text);
                const auto direct = draw(text, *font, size, true);
                const auto raqm = draw(text, *font, size, false);
                EXPECT_EQ(direct.first, raqm.first);
                EXPECT_TRUE(direct.second == raqm.second);
                // Two failed draws would agree with each other, both giving -1 and a bare
                // background; a positive advance rules that out.
                EXPECT_GT(direct.first, 0);
            }
        }
    }
}

// Lines that Raqm shapes (right to left, or with fallback characters) are kept and taken again;
// a kept line comes out as it did at first, also after its fallback font was used at another
// size in between, and as Raqm shapes it anew.
TEST(TrueTypeText, KeptLinesComeOutTheSame) {
    lcdhat::Font_Library library;
    const lcdhat::Result<lcdhat::Font> font = library.load(fonts + "DejaVuSans.ttf");
    ASSERT_TRUE(font) << font.error().message;
    lcdhat::Canvas canvas;
    canvas.set_rotation(lcdhat::Rotation::quarter);
    const auto draw = [&](const std::string &text, int size) {
        canvas.fill(WHITE);
        const lcdhat::Result<int> advance =
            lcdhat::draw_text(canvas, 3, 50, text, *font, size, BLUE);
        const std::span<const std::uint16_t> pixels = std::as_const(canvas).pixels();
        return std::make_pair(advance.value_or(-1),
                              std::vector<std::uint16_t>(pixels.begin(), pixels.end()));
    };
    // The two texts need Raqm for different reasons: the first has Chinese characters from a
    // fallback font, the second has Hebrew, which runs right to left.
    for (const std::string text :
         {"Tag: \u4f60\u597d \u4e16\u754c OK", "abc \u05e9\u05dc\u05d5\u05dd 12"}) {
        SCOPED_TRACE(text);
        // The reference is drawn first, with the shortcuts off, so that it cannot come from a kept
        // line.
        library.use_shortcuts(false);
        const auto anew = draw(text, 16);  // Raqm every time, nothing kept
        library.use_shortcuts(true);
        const auto first = draw(text, 16);
        // The fallback face at another size, in glyphs so large that the cache lets go of the
        // line's glyphs, which must then be rendered at 16 pixels again.
        draw(
            "\u4e00\u4e8c\u4e09\u56db\u4e94\u516d\u4e03\u516b\u4e5d\u5341 "
            "\u05e9\u05dc\u05d5\u05dd\u05d0\u05d1\u05d2",
            400);
        const auto again = draw(text, 16);
        EXPECT_EQ(first.first, anew.first);
        EXPECT_TRUE(first.second == anew.second);
        // The repeat is compared with the reference and not with the first draw, so a fault shared
        // by both shortcut draws would still show.
        EXPECT_EQ(again.first, anew.first);
        EXPECT_TRUE(again.second == anew.second);
    }
}

// The cache stays within its bytes however many glyphs pass through it, and a glyph it dropped
// comes back the same.
TEST(TrueTypeGlyphCache, BoundedAndTheSameAfterEviction) {
    lcdhat::text::Faces faces{1, std::size_t{64} << 20};
    const auto face = faces.get({fonts + "DejaVuSans.ttf", 0});
    ASSERT_TRUE(face) << face.error().message;
    // Spread over the 399 glyphs below, this leaves about 10 bytes for each, far less than a
    // letter's bitmap takes at 16 pixels, so glyphs must be dropped along the way.
    constexpr std::size_t budget = 4096;
    lcdhat::text::Glyph_Cache cache{budget};
    FT_Face at_16 = (*face)->at_size(16);
    const std::uint64_t serial = (*face)->serial();
    ASSERT_NE(at_16, nullptr);
    const unsigned first = FT_Get_Char_Index(at_16, 'A');
    const lcdhat::text::Glyph_Bitmap a = *cache.get(at_16, serial, 16, first);
    // The reference glyph must have ink, or the comparison at the end would be between two empty
    // bitmaps.
    EXPECT_GT(a.width * a.rows, 0);
    for (unsigned glyph = 1; glyph < 400; ++glyph) {
        ASSERT_NE(cache.get(at_16, serial, 16, glyph), nullptr);
        // Checked after each glyph and not once at the end, so that going over the budget for a
        // moment is caught too.
        ASSERT_LE(cache.bytes(), budget);
    }
    // A cache that emptied itself each time would also stay within its budget; several glyphs must
    // still be held.
    EXPECT_GT(cache.size(), 5u);
    const lcdhat::text::Glyph_Bitmap again = *cache.get(at_16, serial, 16, first);
    EXPECT_EQ(again.coverage, a.coverage);
    EXPECT_EQ(again.left, a.left);
    EXPECT_EQ(again.top, a.top);
    EXPECT_EQ(again.width, a.width);
}

}  // namespace
