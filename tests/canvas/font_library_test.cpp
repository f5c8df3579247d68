// The core's fonts and text: errors as values, faces that survive their files being rewritten,
// a bounded number of open faces (also over thousands of font files), damaged fonts refused,
// long texts whose cost is what they draw, and one library used from several threads.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lcdhat/canvas.h"
#include "lcdhat/text.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using lcdhat::Canvas;
using lcdhat::Errc;
using lcdhat::Font_Library;

const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";
const std::string sans = dejavu + "DejaVuSans.ttf";

std::vector<std::uint16_t> frame_of(const Canvas &canvas) {
    return {canvas.pixels().begin(), canvas.pixels().end()};
}

// The frame that a text drawn on a fresh canvas gives.
std::vector<std::uint16_t> drawn(const lcdhat::Font &font, const std::string &text, int size) {
    Canvas canvas;
    const lcdhat::Result<int> advance = lcdhat::draw_text(canvas, 2, 2, text, font, size, 0xFFFF);
    EXPECT_TRUE(advance) << advance.error().message;
    return frame_of(canvas);
}

bool any_ink(const std::vector<std::uint16_t> &frame) {
    return std::any_of(frame.begin(), frame.end(), [](std::uint16_t v) { return v != 0; });
}

TEST(FontLibrary, WhatCannotBeLoadedIsAnErrorWithItsReason) {
    const testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::write_file(dir / "notes.ttf", "these are not glyphs\n"));
    struct Case {
        std::string name;
        Errc code;
        std::string says;
    };
    const Font_Library library;
    for (const Case &c : std::vector<Case>{
             {(dir / "missing.ttf").string(), Errc::not_found, "No such file"},
             {(dir / "notes.ttf").string(), Errc::bad_format, "is not a font file"},
             {dir.path().string(), Errc::bad_format, "is not a file"},
             {"No Such Family Anywhere", Errc::not_found, "no font named"},
             {"", Errc::invalid_argument, "empty name"},
         }) {
        SCOPED_TRACE(c.name);
        const lcdhat::Result<lcdhat::Font> font = library.load(c.name);
        ASSERT_FALSE(font);
        EXPECT_EQ(font.error().code, c.code);
        EXPECT_NE(font.error().message.find(c.says), std::string::npos) << font.error().message;
    }
    const lcdhat::Result<lcdhat::Font> by_default = library.default_font();
    ASSERT_TRUE(by_default);
    EXPECT_EQ(by_default->file(), sans);
}

TEST(FontLibrary, SizesAndTextLengthsOutsideTheBoundsAreRefused) {
    const Font_Library library;
    const lcdhat::Font font = *library.load(sans);
    Canvas canvas;
    for (const int size : {0, -1, lcdhat::max_pixel_size + 1}) {
        const lcdhat::Result<int> r = lcdhat::draw_text(canvas, 0, 0, "x", font, size, 0xFFFF);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, Errc::invalid_argument);
    }
    const std::string too_long(lcdhat::max_text_bytes + 1, 'a');
    const lcdhat::Result<lcdhat::Text_Size> m = lcdhat::measure_text(too_long, font, 12);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().code, Errc::too_large);
    EXPECT_TRUE(canvas.damage().empty());
}

// A face is read from the library's own copy of the file: truncating or rewriting the file in
// place while the font is in use changes nothing (a face mapped from the file ends the process
// with SIGBUS on its next new glyph).
TEST(FontLibrary, FontFileRewrittenInPlaceChangesNothing) {
    const testsupport::TempDir dir;
    const std::filesystem::path copy = dir / "sans.ttf";
    std::filesystem::copy_file(sans, copy);
    const Font_Library library;
    const lcdhat::Font font = *library.load(copy.string());
    const Font_Library reference;
    const lcdhat::Font original = *reference.load(sans);
    EXPECT_EQ(drawn(font, "Ab", 20), drawn(original, "Ab", 20));
    for (const std::string &contents : {std::string{}, std::string(800000, '\xAA')}) {
        std::filesystem::resize_file(copy, 0);
        ASSERT_TRUE(testsupport::write_file(copy, contents));
        // New glyphs at a new size: read from the face's bytes, not from the file.
        const std::string text = contents.empty() ? "xyzQW&" : "Mjk%#";
        const std::vector<std::uint16_t> after = drawn(font, text, 31);
        EXPECT_TRUE(any_ink(after));
        EXPECT_EQ(after, drawn(original, text, 31));
    }
}

// A 1 MiB text at the largest size: only the glyphs that can reach the canvas are rendered, so
// the call takes what a screenful takes (it took minutes when every glyph was rendered).
TEST(FontLibrary, LongTextCostsWhatItDraws) {
    const Font_Library library;
    const lcdhat::Font font = *library.load(sans);
    std::string text;
    const std::string words = "The quick brown fox jumps over the lazy dog; 0123456789! ";
    while (text.size() + words.size() <= lcdhat::max_text_bytes) {
        text += words;
    }
    struct Case {
        const char *what;
        int x, y;
        std::size_t most_rendered;
    };
    // Glyphs are rendered where the font's bounding box at the size may reach the canvas: at
    // 1000 pixels, those whose origins lie within about 1,100 pixels of it.
    for (const Case &c : std::vector<Case>{{"from the left edge", 0, -200, 8},
                                           {"mostly left of the canvas", -2000000, -200, 8},
                                           {"below the canvas", 0, 300, 8},
                                           {"far above the canvas", 0, -5000, 0}}) {
        SCOPED_TRACE(c.what);
        Canvas canvas;
        const std::size_t before = library.glyphs_rendered();
        const auto start = std::chrono::steady_clock::now();
        const lcdhat::Result<int> advance =
            lcdhat::draw_text(canvas, c.x, c.y, text, font, lcdhat::max_pixel_size, 0xFFFF);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_TRUE(advance) << advance.error().message;
        EXPECT_GT(*advance, 1000000);
        EXPECT_LE(library.glyphs_rendered() - before, c.most_rendered);
        EXPECT_LT(seconds, 15.0);
    }
}

// The open faces stay within the bound however many fonts are loaded and drawn with; a font
// whose face was closed for room draws the same when it is used again, and a line holds the
// faces it uses until it is done.
TEST(FontLibrary, OpenFacesAreBounded) {
    const testsupport::TempDir dir;
    std::vector<std::string> files;
    for (const char *name : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSerif.ttf",
                             "DejaVuSansMono.ttf", "DejaVuSans-Oblique.ttf"}) {
        files.push_back(dejavu + name);
    }
    Font_Library::Limits limits;
    limits.open_faces = 2;
    const Font_Library library{limits};
    const lcdhat::Font first = *library.load(files[0]);
    const std::vector<std::uint16_t> first_drawn = drawn(first, "Hello", 24);
    for (int round = 0; round < 3; ++round) {
        for (const std::string &file : files) {
            const lcdhat::Result<lcdhat::Font> font = library.load(file);
            ASSERT_TRUE(font) << font.error().message;
            EXPECT_TRUE(any_ink(drawn(*font, "Wg", 18)));
            ASSERT_LE(library.open_faces(), limits.open_faces);
        }
    }
    EXPECT_EQ(drawn(first, "Hello", 24), first_drawn);
    EXPECT_LE(library.open_faces(), limits.open_faces);
}

// Peak memory of a child that loads and draws with `count` distinct font files (links to one
// small font), in kilobytes, as wait4 reports it.
long peak_kb_after_fonts(const std::filesystem::path &dir, int count) {
    const pid_t pid = fork();
    if (pid == 0) {
        int status = 0;
        {
            const Font_Library library;
            Canvas canvas;
            for (int i = 0; i < count; ++i) {
                const lcdhat::Result<lcdhat::Font> font =
                    library.load((dir / ("f" + std::to_string(i) + ".ttf")).string());
                if (!font || !lcdhat::draw_text(canvas, 0, 0, "Ag", *font, 14, 0xFFFF) ||
                    library.open_faces() > Font_Library::Limits{}.open_faces) {
                    status = 1;
                    break;
                }
            }
        }
        _exit(status);
    }
    int status = -1;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return -1;
    }
    return usage.ru_maxrss;
}

TEST(FontLibrary, ThousandsOfFontFilesTakeBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine (256 MB): the peak says "
                    "nothing of the library's own; the plain build measures it";
#endif
    const testsupport::TempDir dir;
    constexpr int fonts = 3000;
    std::filesystem::copy_file(dejavu + "DejaVuSans-ExtraLight.ttf", dir / "f0.ttf");
    for (int i = 1; i < fonts; ++i) {
        std::filesystem::create_hard_link(dir / "f0.ttf", dir / ("f" + std::to_string(i) + ".ttf"));
    }
    const long one = peak_kb_after_fonts(dir.path(), 1);
    const long many = peak_kb_after_fonts(dir.path(), fonts);
    ASSERT_GT(one, 0);
    ASSERT_GT(many, 0);
    // Each face holds its file (355 kB) and FreeType's records: unbounded, 3,000 of them took
    // about a gigabyte; 8 open faces take a few megabytes.
    EXPECT_LT(many - one, 48 * 1024) << one << " kB with one font, " << many << " with " << fonts;
}

// Copies of a real font with one table changed: FreeType opens them, but they cannot draw.
std::string damaged(const std::string &tag, const auto &change) {
    std::string bytes = testsupport::read_file(sans);
    const auto u16 = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<std::uint8_t>(bytes[at]) << 8 |
                                     static_cast<std::uint8_t>(bytes[at + 1]));
    };
    const auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
    const unsigned tables = u16(4);
    for (unsigned i = 0; i < tables; ++i) {
        const std::size_t record = 12 + 16 * i;
        if (bytes.compare(record, 4, tag) == 0) {
            change(bytes, u32(record + 8), u32(record + 12));
            return bytes;
        }
    }
    ADD_FAILURE() << "no table " << tag;
    return bytes;
}

TEST(FontLibrary, DamagedFontsAreRefusedWithTheirReason) {
    const testsupport::TempDir dir;
    struct Case {
        const char *what;
        std::string bytes;
        std::string says;
    };
    const std::vector<Case> cases{
        {"glyph table wiped",
         damaged("glyf",
                 [](std::string &b, std::size_t at, std::size_t n) { b.replace(at, n, n, '\0'); }),
         "glyphs hold no outlines"},
        {"negative ascent",
         damaged("hhea",
                 [](std::string &b, std::size_t at, std::size_t) {
                     b[at + 4] = static_cast<char>(0xFF);  // ascender -107
                     b[at + 5] = static_cast<char>(0x95);
                 }),
         "ascent -107"},
        {"em of no units",
         damaged("head",
                 [](std::string &b, std::size_t at, std::size_t) {
                     b[at + 18] = 0;
                     b[at + 19] = 0;
                 }),
         "cannot read the font"},  // FreeType refuses it itself
    };
    const Font_Library library;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path file = dir / (std::string{c.what} + ".ttf");
        ASSERT_TRUE(testsupport::write_file(file, c.bytes));
        const lcdhat::Result<lcdhat::Font> font = library.load(file.string());
        ASSERT_FALSE(font) << "loaded";
        EXPECT_EQ(font.error().code, Errc::bad_format);
        EXPECT_NE(font.error().message.find(c.says), std::string::npos) << font.error().message;
        EXPECT_NE(font.error().message.find(file.string()), std::string::npos);
    }
}

// A glyph whose outline has height but no width (a vertical line) renders as rows of no pixels,
// for which FreeType has no buffer: it draws nothing and the text around it as usual. The font
// is tests/canvas/make_font_seeds.py's, its "l" such a line.
TEST(FontLibrary, GlyphsOfNoWidthDrawNothing) {
    const Font_Library library;
    const lcdhat::Result<lcdhat::Font> font =
        library.load(std::string{LCDHAT_SOURCE_DIR} + "/tests/canvas/fixtures/zero-width-glyph.ttf");
    ASSERT_TRUE(font) << font.error().message;
    for (int size = 1; size <= 60; ++size) {
        SCOPED_TRACE(size);
        Canvas lines;
        const lcdhat::Result<int> advance = lcdhat::draw_text(lines, 2, 2, "lll", *font, size, 0xFFFF);
        ASSERT_TRUE(advance) << advance.error().message;
        EXPECT_EQ(*advance, lcdhat::measure_text("lll", *font, size)->width);
        EXPECT_FALSE(any_ink(frame_of(lines)));
        if (size % 4 != 0) {
            continue;  // below, the "l"'s advance (a quarter of the size) is whole pixels
        }
        // Beside a glyph with pixels, that glyph is drawn as it is alone.
        const lcdhat::Result<int> with = lcdhat::draw_text(lines, 2, 2, "lA", *font, size, 0xFFFF);
        ASSERT_TRUE(with);
        Canvas alone;
        const int l_width = lcdhat::measure_text("l", *font, size)->width;
        ASSERT_TRUE(lcdhat::draw_text(alone, 2 + l_width, 2, "A", *font, size, 0xFFFF));
        EXPECT_EQ(frame_of(lines), frame_of(alone));
    }
}

// Peak memory of a child that draws the text in the font, in kilobytes, as wait4 reports it.
long peak_kb_drawing(const std::string &font_file, const std::string &text, int size) {
    const pid_t pid = fork();
    if (pid == 0) {
        const Font_Library library;
        Canvas canvas;
        const lcdhat::Result<lcdhat::Font> font = library.load(font_file);
        _exit(font && lcdhat::draw_text(canvas, 100, 100, text, *font, size, 0xFFFF) ? 0 : 1);
    }
    int status = -1;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return -1;
    }
    return usage.ru_maxrss;
}

// A hostile font's glyph far larger than its em (and its bounding box) is not drawn: rendered,
// the square of 24 ems at 500 pixels took 144 MB in FreeType and as much again in the cache,
// from a file of a kilobyte. The glyphs beside it are drawn as usual.
TEST(FontLibrary, AGlyphBeyondTheBoundIsNotDrawn) {
    const std::string file = std::string{LCDHAT_SOURCE_DIR} + "/tests/canvas/fixtures/huge-glyph.ttf";
    const long plain = peak_kb_drawing(file, "A", 500);
    const long huge = peak_kb_drawing(file, "o", 500);
    ASSERT_GT(plain, 0);
    ASSERT_GT(huge, 0);
    EXPECT_LT(huge - plain, 32 * 1024) << plain << " kB for an A, " << huge << " for the o";

    const Font_Library library;
    const lcdhat::Result<lcdhat::Font> font = library.load(file);
    ASSERT_TRUE(font) << font.error().message;
    // At 200 pixels the o would be 4,800 pixels a side, above the bound's 4,096.
    Canvas with_o;
    ASSERT_TRUE(lcdhat::draw_text(with_o, 2, 2, "oA", *font, 200, 0xFFFF));
    Canvas alone;
    ASSERT_TRUE(lcdhat::draw_text(alone, 2 + lcdhat::measure_text("o", *font, 200)->width, 2, "A",
                                  *font, 200, 0xFFFF));
    EXPECT_TRUE(any_ink(frame_of(alone)));
    EXPECT_EQ(frame_of(with_o), frame_of(alone));
}

// Drawing and measuring from several threads at once, with fallback fonts and changing sizes
// (FreeType's faces are shared by all of them): every result the same as from one thread.
TEST(FontLibrary, UsedFromSeveralThreadsAtOnce) {
    const Font_Library library;
    const lcdhat::Font font = *library.default_font();
    const std::string drawn_text = "h\xC3\xA9llo \xD9\xA1\xD9\xA2\xD9\xA3 \xE4\xB8\xAD\xE6\x96\x87";
    const std::string measured = "Hello \xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A \xE4\xB8\xAD\xE6\x96\x87";
    std::vector<int> widths;
    for (int size = 8; size < 68; ++size) {
        widths.push_back(lcdhat::measure_text(measured, font, size)->width);
    }
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            Canvas canvas;
            for (int i = 0; !stop; ++i) {
                if (!lcdhat::draw_text(canvas, 0, 0, drawn_text, font, 8 + (i + t) % 40, 0xFFFF)) {
                    ++wrong;
                }
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; !stop; ++i) {
            const auto m = lcdhat::measure_text(measured, font, 8 + i % 60);
            if (!m || m->width != widths[i % 60]) {
                ++wrong;
            }
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    stop = true;
    for (std::thread &t : threads) {
        t.join();
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
