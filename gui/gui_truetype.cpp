// TrueType text: Gui_load_font, Gui_draw_text and Gui_measure_text. A text is decoded, each
// character given to the font or a fallback font that has it, shaped by Raqm (HarfBuzz and
// FriBiDi, as Pillow lays text out; a plain left-to-right line by HarfBuzz directly, with the
// same result, which spares Raqm's making of a HarfBuzz font for every line), its glyphs taken
// from the glyph cache, combined into one coverage mask and blended into the frame through the
// rotation.
#include "gui/gui_truetype.h"

#include <hb-ft.h>
#include <hb.h>
#include <raqm.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/font_faces.h"
#include "gui/glyph_cache.h"
#include "gui/lcd_gui.h"
#include "gui/raster.h"
#include "gui/utf8.h"

using gui::truetype::Face;

struct Gui_Font {
    Face *face;
};

namespace {

constexpr int min_pixel_size = 1;
constexpr int max_pixel_size = 1000;  // a glyph of this size is about a megabyte
// Deliberately bounded: a line for a 240-pixel screen is far shorter, and HarfBuzz counts a
// text's characters in int.
constexpr std::size_t max_text_bytes = std::size_t{1} << 20;

// 26.6 fixed point, FreeType's and Raqm's unit: 64 to the pixel, rounded to the nearest pixel.
// Positions and advances are 64-bit: a long text at a large size must not overflow, also where
// long has 32 bits.
constexpr std::int64_t whole_pixels(std::int64_t value) {
    return (value + 32) >> 6;
}

// Room for the glyphs of several screens of text; a 16-pixel glyph takes about 200 bytes.
gui::truetype::Glyph_Cache &glyph_cache() {
    static gui::truetype::Glyph_Cache cache{1 << 20};
    return cache;
}

void say(const char *call, const std::string &why) {
    std::printf("%s: %s\r\n", call, why.c_str());
}

bool usable(const char *call, const char *utf8, const Gui_Font *font, int pixel_size) {
    if (font == nullptr) {
        say(call, "no font (Gui_load_font gave none)");
        return false;
    }
    if (utf8 == nullptr) {
        say(call, "no text");
        return false;
    }
    if (std::strlen(utf8) > max_text_bytes) {
        say(call, "text longer than " + std::to_string(max_text_bytes) + " bytes");
        return false;
    }
    if (pixel_size < min_pixel_size || pixel_size > max_pixel_size) {
        say(call, "pixel size " + std::to_string(pixel_size) + " is outside " +
                      std::to_string(min_pixel_size) + " to " + std::to_string(max_pixel_size));
        return false;
    }
    return true;
}

struct Placed {
    FT_Face face;
    unsigned glyph;
    // The glyph's origin from the line's start on the baseline, in pixels, y downwards.
    std::int64_t x, y;
};

struct Line {
    std::vector<Placed> glyphs;
    std::int64_t advance = 0;  // in pixels
    int ascent = 0, descent = 0;
};

// An advance as the int of the calls; deliberately saturated, for a text longer than two
// billion pixels.
int pixels(std::int64_t advance) {
    return static_cast<int>(std::min<std::int64_t>(advance, std::numeric_limits<int>::max()));
}

struct Raqm_Free {
    void operator()(raqm_t *rq) const { raqm_destroy(rq); }
};

// Whether the text is one run that HarfBuzz alone shapes as Raqm would: every character in
// the face, none that needs the bidirectional algorithm (only left-to-right scripts and
// neutrals, no controls, bidi marks or invisible characters), and at most one script besides
// the common and inherited characters. Raqm makes that text one run, left to right, in that
// script, shaped with the default language and features, which is what shape_plain does with
// the face's lasting HarfBuzz font. Sets the script.
bool one_plain_run(const std::u32string &text, FT_Face face, hb_script_t &script) {
    const auto plain = [](char32_t c) {
        return (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c < 0x0590 && c != 0xAD && c != 0x34F) ||
               (c >= 0x1D00 && c < 0x2000) || (c >= 0x2010 && c < 0x2028) ||
               (c >= 0x2030 && c < 0x205F) || (c >= 0x2070 && c < 0x2C00);
    };
    hb_unicode_funcs_t *unicode = hb_unicode_funcs_get_default();
    script = HB_SCRIPT_COMMON;
    for (const char32_t c : text) {
        if (!plain(c) || FT_Get_Char_Index(face, c) == 0) {
            return false;
        }
        const hb_script_t s = hb_unicode_script(unicode, c);
        if (s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == script) {
            continue;
        }
        if (script != HB_SCRIPT_COMMON) {
            return false;
        }
        script = s;
    }
    return true;
}

bool shape_plain(const std::u32string &text, hb_script_t script, hb_font_t *font, Line &line) {
    static hb_buffer_t *const buffer = hb_buffer_create();  // kept: its arrays are reused
    hb_buffer_reset(buffer);
    hb_buffer_add_utf32(buffer, reinterpret_cast<const std::uint32_t *>(text.data()),
                        static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, script);
    hb_buffer_set_language(buffer, hb_language_get_default());
    hb_buffer_set_flags(buffer,
                        static_cast<hb_buffer_flags_t>(HB_BUFFER_FLAG_BOT | HB_BUFFER_FLAG_EOT));
    hb_shape(font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t *position = hb_buffer_get_glyph_positions(buffer, &count);
    if (!hb_buffer_allocation_successful(buffer)) {
        return false;
    }
    FT_Face face = hb_ft_font_get_face(font);
    line.glyphs.reserve(count);
    std::int64_t x = 0, y = 0;
    for (unsigned i = 0; i < count; ++i) {
        line.glyphs.push_back(Placed{face, info[i].codepoint,
                                     whole_pixels(x + position[i].x_offset),
                                     -whole_pixels(y + position[i].y_offset)});
        x += position[i].x_advance;
        y += position[i].y_advance;
    }
    line.advance = whole_pixels(x);
    return true;
}

// The lines Raqm shaped last, kept as the screen that draws them again every second will ask for
// them again: Raqm reads the font's layout tables anew for every line, which costs tens of
// microseconds. Deliberately small: a screen has a few such lines.
struct Raqm_Line {
    static constexpr std::size_t kept = 32;
    static constexpr std::size_t longest_kept = 256;  // bytes of text
    const Gui_Font *font;
    int pixel_size;
    std::string text;
    std::vector<Placed> glyphs;
    std::int64_t advance;
    std::vector<Face *> fallbacks;  // the fallback faces the glyphs come from
};
std::list<Raqm_Line> raqm_lines;  // most recently used first

// Shapes the text with Raqm, each character the font lacks from its fallback face, or takes the
// line from those Raqm shaped last.
bool shape_with_raqm(const char *call, const char *utf8, const std::u32string &text,
                     const Gui_Font &font, int pixel_size, Line &line) {
    FT_Face primary = font.face->face();  // at the size, set by lay_out
    if (gui::fast_paths) {
        const auto kept = std::find_if(raqm_lines.begin(), raqm_lines.end(), [&](const auto &l) {
            return l.font == &font && l.pixel_size == pixel_size && l.text == utf8;
        });
        if (kept != raqm_lines.end()) {
            raqm_lines.splice(raqm_lines.begin(), raqm_lines, kept);
            // The glyphs are rendered at each face's active size.
            for (Face *fallback : kept->fallbacks) {
                if (fallback->at_size(pixel_size) == nullptr) {
                    say(call, fallback->file() + " cannot be set to " + std::to_string(pixel_size) +
                                  " pixels");
                    return false;
                }
            }
            line.glyphs = kept->glyphs;
            line.advance = kept->advance;
            return true;
        }
    }
    std::vector<Face *> fallbacks;
    const std::unique_ptr<raqm_t, Raqm_Free> rq{raqm_create()};
    if (rq == nullptr ||
        !raqm_set_text(rq.get(), reinterpret_cast<const std::uint32_t *>(text.data()),
                       text.size()) ||
        !raqm_set_freetype_face(rq.get(), primary) ||
        !raqm_set_par_direction(rq.get(), RAQM_DIRECTION_DEFAULT)) {
        say(call, "cannot lay out the text");
        return false;
    }
    // The characters the font lacks, in runs of one fallback face each.
    for (std::size_t i = 0; i < text.size();) {
        Face *fallback = nullptr;
        if (FT_Get_Char_Index(primary, text[i]) == 0) {
            fallback = gui::truetype::fallback_for(text[i]);
        }
        std::size_t end = i + 1;
        if (fallback != nullptr) {
            while (end < text.size() && FT_Get_Char_Index(primary, text[end]) == 0 &&
                   gui::truetype::fallback_for(text[end]) == fallback) {
                ++end;
            }
            FT_Face face = fallback->at_size(pixel_size);
            if (face != nullptr) {
                raqm_set_freetype_face_range(rq.get(), face, i, end - i);
                if (std::find(fallbacks.begin(), fallbacks.end(), fallback) == fallbacks.end()) {
                    fallbacks.push_back(fallback);
                }
            }
        }
        i = end;
    }
    if (!raqm_layout(rq.get())) {
        say(call, "cannot lay out the text");
        return false;
    }
    std::size_t count = 0;
    const raqm_glyph_t *glyphs = raqm_get_glyphs(rq.get(), &count);
    line.glyphs.reserve(count);
    std::int64_t x = 0, y = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const raqm_glyph_t &g = glyphs[i];
        line.glyphs.push_back(
            Placed{g.ftface, g.index, whole_pixels(x + g.x_offset), -whole_pixels(y + g.y_offset)});
        x += g.x_advance;
        y += g.y_advance;
    }
    line.advance = whole_pixels(x);
    if (gui::fast_paths && std::strlen(utf8) <= Raqm_Line::longest_kept) {
        raqm_lines.emplace_front(
            Raqm_Line{&font, pixel_size, utf8, line.glyphs, line.advance, std::move(fallbacks)});
        if (raqm_lines.size() > Raqm_Line::kept) {
            raqm_lines.pop_back();
        }
    }
    return true;
}

// Lays the text out on one line in the font at the size; false, with a message, where it cannot.
bool lay_out(const char *call, const char *utf8, const Gui_Font &font, int pixel_size, Line &line) {
    FT_Face primary = font.face->at_size(pixel_size);
    if (primary == nullptr) {
        say(call,
            font.face->file() + " cannot be set to " + std::to_string(pixel_size) + " pixels");
        return false;
    }
    line.ascent = static_cast<int>(whole_pixels(primary->size->metrics.ascender));
    line.descent = static_cast<int>(-whole_pixels(primary->size->metrics.descender));
    const std::u32string text = gui::utf8::decode(utf8);
    if (text.empty()) {
        return true;
    }
    hb_script_t script = HB_SCRIPT_COMMON;
    hb_font_t *shaper = font.face->shaper();
    if (gui::fast_paths && shaper != nullptr && one_plain_run(text, primary, script)) {
        if (!shape_plain(text, script, shaper, line)) {
            say(call, "cannot lay out the text (out of memory)");
            return false;
        }
        return true;
    }
    return shape_with_raqm(call, utf8, text, font, pixel_size, line);
}

// One line's coverage over the picture, a byte for each logical pixel: the glyphs combined by
// taking the greater coverage where they overlap, as Pillow builds its mask, so that overlapping
// glyphs are blended into the frame once. All zero between calls: a call clears what it set.
using Mask = std::array<std::uint8_t, gui::frame_pixels>;
Mask &line_mask() {
    static Mask mask{};
    return mask;
}

constexpr std::uint8_t div255(unsigned value) {
    const unsigned t = value + 128;  // the exact rounding of value / 255, as Pillow blends
    return static_cast<std::uint8_t>(((t >> 8) + t) >> 8);
}

struct Rgb {
    unsigned r, g, b;
};
constexpr Rgb widen(std::uint16_t c) {
    const unsigned r = c >> 11, g = (c >> 5) & 0x3F, b = c & 0x1F;
    return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
}
constexpr std::uint16_t narrow(Rgb c) {
    return static_cast<std::uint16_t>((c.r * 31 + 127) / 255 << 11 | (c.g * 63 + 127) / 255 << 5 |
                                      (c.b * 31 + 127) / 255);
}
static_assert(narrow(widen(0x1234)) == 0x1234 && narrow(widen(0xFFFF)) == 0xFFFF);

// Alpha over: the ink at this coverage over what the frame holds.
constexpr std::uint16_t blend(std::uint16_t frame, Rgb ink, unsigned alpha) {
    const Rgb under = widen(frame);
    const unsigned rest = 255 - alpha;
    return narrow({div255(under.r * rest + ink.r * alpha), div255(under.g * rest + ink.g * alpha),
                   div255(under.b * rest + ink.b * alpha)});
}

}  // namespace

const Gui_Font *Gui_load_font(const char *path_or_family) {
    constexpr const char *call = "Gui_load_font";
    static std::map<Face *, std::unique_ptr<Gui_Font>> fonts;
    std::string file, why;
    long index = 0;
    const std::string name = path_or_family == nullptr ? "sans-serif" : path_or_family;
    struct stat st {};
    const bool is_path = path_or_family != nullptr &&
                         (::stat(path_or_family, &st) == 0 || name.find('/') != std::string::npos);
    if (name.empty()) {
        say(call, "no font named (an empty name)");
        return nullptr;
    }
    if (is_path) {
        file = name;
    } else if (!gui::truetype::find_by_name(name, file, index, why)) {
        say(call, why);
        return nullptr;
    }
    Face *face = gui::truetype::open_face(file, index, why);
    if (face == nullptr) {
        say(call, why);
        return nullptr;
    }
    auto &font = fonts[face];
    if (font == nullptr) {
        font = std::make_unique<Gui_Font>(Gui_Font{face});
    }
    return font.get();
}

int Gui_draw_text(int x, int y, const char *utf8, const Gui_Font *font, int pixel_size,
                  std::uint16_t color) {
    constexpr const char *call = "Gui_draw_text";
    if (!usable(call, utf8, font, pixel_size)) {
        return 0;
    }
    Line line;
    if (!lay_out(call, utf8, *font, pixel_size, line)) {
        return 0;
    }
    // The visible picture: the logical picture, within the raster.
    const int picture_width = std::min<int>(Image.width, gui::raster_width);
    const int picture_height = std::min<int>(Image.height, gui::raster_height);
    Mask &mask = line_mask();
    int left = picture_width, top = picture_height, right = 0, bottom = 0;  // what was covered
    const std::int64_t baseline = std::int64_t{y} + line.ascent;
    for (const Placed &p : line.glyphs) {
        // The faces' sizes were set while laying out.
        const gui::truetype::Glyph_Bitmap *glyph = glyph_cache().get(p.face, pixel_size, p.glyph);
        if (glyph == nullptr) {
            continue;
        }
        // The glyph's rectangle in the picture, and the part of it inside.
        const std::int64_t gx = x + p.x + glyph->left, gy = baseline + p.y - glyph->top;
        const int l = static_cast<int>(std::clamp<std::int64_t>(gx, 0, picture_width));
        const int t = static_cast<int>(std::clamp<std::int64_t>(gy, 0, picture_height));
        const int r =
            static_cast<int>(std::clamp<std::int64_t>(gx + glyph->width, 0, picture_width));
        const int b =
            static_cast<int>(std::clamp<std::int64_t>(gy + glyph->rows, 0, picture_height));
        for (int row = t; row < b; ++row) {
            const std::uint8_t *from = glyph->coverage.data() +
                                       static_cast<std::size_t>(row - gy) * glyph->width +
                                       static_cast<std::size_t>(l - gx);
            std::uint8_t *to = mask.data() + static_cast<std::size_t>(row) * gui::raster_width + l;
            for (int k = 0; k < r - l; ++k) {
                to[k] = std::max(to[k], from[k]);
            }
        }
        if (l < r && t < b) {
            left = std::min(left, l), top = std::min(top, t);
            right = std::max(right, r), bottom = std::max(bottom, b);
        }
    }
    // The ink blended in through the rotation's steps, and the mask cleared for the next text.
    const gui::Steps &s = gui::steps(Image.rotate);
    const Rgb ink = widen(color);
    for (int row = top; row < bottom; ++row) {
        std::uint8_t *coverage = mask.data() + static_cast<std::size_t>(row) * gui::raster_width;
        std::uint16_t *origin = Image.buf + s.base + row * s.row;
        for (int column = left; column < right; ++column) {
            const unsigned alpha = coverage[column];
            if (alpha == 0) {
                continue;
            }
            coverage[column] = 0;
            std::uint16_t &entry = origin[column * s.column];
            entry =
                gui::wire_order(alpha == 255 ? color : blend(gui::wire_order(entry), ink, alpha));
        }
    }
    return pixels(line.advance);
}

Gui_Text_Size Gui_measure_text(const char *utf8, const Gui_Font *font, int pixel_size) {
    constexpr const char *call = "Gui_measure_text";
    Line line;
    if (!usable(call, utf8, font, pixel_size) || !lay_out(call, utf8, *font, pixel_size, line)) {
        return {0, 0, 0};
    }
    return {pixels(line.advance), line.ascent, line.descent};
}
