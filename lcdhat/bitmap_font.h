// Bitmap fonts on a Canvas: the built-in monospaced ASCII fonts (11 x 16 and 17 x 24 pixels), one
// cell per character, ink in the foreground and, where one is given, the rest of each cell in
// the background.
//
// A glyph is `height` rows, top row first, each of (width + 7) / 8 bytes, the most significant
// bit of a row's first byte its leftmost pixel; a 1 bit is ink. A line of text is one row of
// cells from (x, y) on, clipped like every drawing call of the canvas; it does not wrap.
//
// Thread-safety: the fonts are constants; drawing is the canvas's (lcdhat/canvas.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "board/export.h"
#include "lcdhat/canvas.h"

namespace lcdhat {

struct Bitmap_Font {
    std::span<const std::uint8_t> glyphs;  // the glyphs of first to last, one after another
    int width = 0;                         // cell width, also the advance
    int height = 0;                        // cell height
    unsigned char first = 0x20, last = 0x7E;

    std::size_t row_bytes() const { return (static_cast<std::size_t>(width) + 7) / 8; }
    std::size_t glyph_bytes() const { return row_bytes() * static_cast<std::size_t>(height); }
    // The glyph of a character, or an empty span for one the font lacks.
    std::span<const std::uint8_t> glyph(unsigned char c) const {
        const std::size_t at = (static_cast<std::size_t>(c) - first) * glyph_bytes();
        if (c < first || c > last || at + glyph_bytes() > glyphs.size()) {
            return {};
        }
        return glyphs.subspan(at, glyph_bytes());
    }
};

LCDHAT_API const Bitmap_Font &font16();  // 11 x 16
LCDHAT_API const Bitmap_Font &font24();  // 17 x 24

// Draws the character's cell with its top-left pixel at (x, y); a character the font lacks leaves
// its cell as it was.
template <typename Format>
void draw_char(Basic_Canvas<Format> &canvas, int x, int y, unsigned char c, const Bitmap_Font &font,
               std::uint16_t foreground, std::optional<std::uint16_t> background = {}) {
    const std::span<const std::uint8_t> glyph = font.glyph(c);
    if (!glyph.empty()) {
        canvas.draw_bits(x, y, font.width, font.height, glyph.data(), font.row_bytes(), foreground,
                         background);
    }
}

// The text's cells one after another from (x, y); returns the x after the last cell.
template <typename Format>
int draw_string(Basic_Canvas<Format> &canvas, int x, int y, std::string_view text,
                const Bitmap_Font &font, std::uint16_t foreground,
                std::optional<std::uint16_t> background = {}) {
    long long pen = x;
    for (const char c : text) {
        if (pen > canvas.width || pen + font.width < 0) {
            pen += font.width;  // wholly outside: only the pen moves
            continue;
        }
        draw_char(canvas, static_cast<int>(pen), y, static_cast<unsigned char>(c), font, foreground,
                  background);
        pen += font.width;
    }
    return static_cast<int>(std::min<long long>(pen, 1LL << 30));
}

}  // namespace lcdhat
