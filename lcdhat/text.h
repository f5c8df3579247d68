// TrueType and OpenType text on a Canvas: any installed or named font at any pixel size,
// anti-aliased and blended into the canvas.
//
// Text is laid out and rendered as Pillow's ImageFont does it with Debian's Pillow (FreeType with
// its default hinting and load flags, shaped by Raqm, which applies the font's kerning; the pen
// runs in 1/64 pixel and each glyph stands at the nearest whole pixel), so a screen designed with
// ImageDraw.text(..., anchor="la") on an RGB picture comes out the same, pixel for pixel. The
// glyphs of a line are combined into one coverage mask (the greater coverage where they
// overlap), which is blended over what the canvas holds (alpha over, in 8-bit RGB, stored as the
// nearest RGB565); nothing paints a background. Only the glyphs that can reach the canvas's
// clip rectangle are rendered, so a call's cost is bounded by what it draws (and the layout of
// the text, which grows with its length). A glyph that would cover more than 4096 x 4096 pixels
// (about sixteen ems at max_pixel_size: only a damaged or hostile font has one) is not drawn.
//
// A Font_Library owns FreeType's library, fontconfig's configuration, the open faces and a cache
// of rendered glyphs. It keeps at most Limits::open_faces faces open (8 by default), each with
// its font file's bytes in memory (a face never reads the file again: rewriting or truncating
// a font file in use changes nothing); opening one more closes the one used least recently,
// which a Font that names it opens again when it is next drawn with. Fonts whose metrics or
// glyph table are impossible are refused when they are loaded.
//
// Thread-safety: a Font_Library and its Fonts may be used from any number of threads at once.
// FreeType is not thread-safe for one FT_Library or FT_Face, and neither are fontconfig's
// configuration, HarfBuzz's fonts, the faces and the caches: one lock per Font_Library guards
// all of them, held through loading, laying out, measuring and rendering a line's glyphs (not
// while the canvas is drawn on). A Canvas itself is not locked (lcdhat/canvas.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/export.h"
#include "lcdhat/canvas.h"
#include "lcdhat/error.h"
#include "lcdhat/geometry.h"

namespace lcdhat {

namespace text {
class Engine;
struct Face_Key;
}  // namespace text

inline constexpr int min_pixel_size = 1;
inline constexpr int max_pixel_size = 1000;  // a glyph of this size is about a megabyte
// Deliberately bounded: a line for a 240-pixel screen is far shorter, and HarfBuzz counts a
// text's characters in int.
inline constexpr std::size_t max_text_bytes = std::size_t{1} << 20;

// A font of a Font_Library; cheap to copy. It keeps its library alive.
class Font {
public:
    LCDHAT_API std::string_view file() const;  // the font file's path
    LCDHAT_API long face_index() const;
    // The same face of the same file, in the same library.
    LCDHAT_API bool same_face(const Font &other) const;
    bool operator==(const Font &other) const { return same_face(other); }

private:
    friend class text::Engine;
    Font(std::shared_ptr<text::Engine> engine, std::shared_ptr<const text::Face_Key> key)
        : engine_{std::move(engine)}, key_{std::move(key)} {}
    std::shared_ptr<text::Engine> engine_;
    std::shared_ptr<const text::Face_Key> key_;
};

class Font_Library {
public:
    struct Limits {
        std::size_t open_faces = 8;
        std::size_t glyph_cache_bytes = std::size_t{1} << 20;
        std::size_t font_file_bytes = std::size_t{256} << 20;
    };
    LCDHAT_API Font_Library();
    LCDHAT_API explicit Font_Library(Limits limits);

    // A font by the path of its file ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), or by
    // a fontconfig name ("DejaVu Sans", "DejaVu Sans:bold": the style after a colon;
    // "monospace"). A text that names an existing file is taken as a path; one that contains a
    // '/' and names no file is a missing file, not a family. The error says why none can be
    // had (no such file, not a font, a damaged font, no font of that name installed).
    LCDHAT_API Result<Font> load(std::string_view path_or_family) const;
    // The face fontconfig prefers for sans-serif.
    LCDHAT_API Result<Font> default_font() const;

    // On (the default): a plain left-to-right line is shaped by HarfBuzz alone, and lines Raqm
    // shaped lately are taken again; off: every line goes through Raqm. Both give the same
    // glyphs; off is the slow reference that tests compare with.
    LCDHAT_API void use_shortcuts(bool on);

    LCDHAT_API std::size_t open_faces() const;       // faces open now, at most the bound
    LCDHAT_API std::size_t glyphs_rendered() const;  // glyphs FreeType rendered so far

private:
    std::shared_ptr<text::Engine> engine_;
};

// What a line of text takes: width is the advance width (Pillow's getlength, rounded to whole
// pixels: where the next text on the line would start), ascent and descent the font's lines
// above and below the baseline at this size (Pillow's getmetrics): a line is ascent + descent
// pixels high, its baseline ascent pixels below the y it is drawn at.
struct Text_Size {
    int width = 0, ascent = 0, descent = 0;
};

// UTF-8 text on one line: invalid bytes are taken as U+FFFD; a character the font lacks comes
// from a fallback font that fontconfig finds, else it is the font's missing-glyph box; line feeds
// and other control characters do not break the line. Errors: invalid_argument for a pixel size
// outside min_pixel_size to max_pixel_size, too_large for a text above max_text_bytes, and
// the font's or the layout's failures.
LCDHAT_API Result<Text_Size> measure_text(std::string_view utf8, const Font &font, int pixel_size);

// A line's coverage as it falls on the logical rectangle clip (area within it; alpha holds
// area.w * area.h bytes), and its advance.
struct Text_Coverage {
    Rect area;
    std::vector<std::uint8_t> alpha;
    int advance = 0;
};
LCDHAT_API Result<Text_Coverage> text_coverage(std::string_view utf8, const Font &font,
                                               int pixel_size, int x, int y, Rect clip);

// Draws the text with the left end of its ascender line at (x, y) (Pillow's anchor "la") in the
// colour, clipped to the canvas's clip rectangle; returns the advance width in whole pixels.
template <typename Format>
Result<int> draw_text(Basic_Canvas<Format> &canvas, int x, int y, std::string_view utf8,
                      const Font &font, int pixel_size, std::uint16_t color) {
    Result<Text_Coverage> line = text_coverage(utf8, font, pixel_size, x, y, canvas.clip());
    if (!line) {
        return std::unexpected(std::move(line.error()));
    }
    canvas.blend_coverage(line->area, line->alpha, color);
    return line->advance;
}

}  // namespace lcdhat
