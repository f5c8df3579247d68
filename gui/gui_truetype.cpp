// TrueType text: Gui_load_font, Gui_draw_text and Gui_measure_text. A text is decoded, each
// character given to the font or a fallback font that has it, shaped by Raqm (HarfBuzz and
// FriBiDi, as Pillow lays text out), its glyphs taken from the glyph cache, combined into one
// coverage mask and blended into the frame through the rotation.
#include "gui/gui_truetype.h"

#include <raqm.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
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
constexpr int max_pixel_size = 1000;  // a glyph of this size is a few hundred kilobytes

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
    std::int64_t x, y;  // the glyph's origin from the line's start on the baseline, in pixels
                        // (y down)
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
    return true;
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
