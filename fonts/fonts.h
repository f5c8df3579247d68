// The built-in fonts: two monospaced ASCII fonts and a small GB2312 glyph font.
//
// Glyph bitmap format, shared by all fonts: a glyph is `height` rows, top row first, each of
// ceil(width / 8) bytes; pixel column c of a row is bit 7 - (c % 8) of byte c / 8 (the most
// significant bit of the first byte is the leftmost pixel). A 1 bit is ink. Bits beyond the cell
// width are 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "board/export.h"

struct Font_Def {
    const void *table;    // ASCII fonts: glyph bytes, from code 0x20; GB2312 fonts: CN_Glyph[count]
    std::uint16_t count;  // number of CN_Glyph entries; 0 for ASCII fonts
    std::uint16_t width;  // cell width in pixels, also the advance to the next character
    std::uint16_t height;  // cell height in pixels, also the advance to the next line
};

namespace fonts {
inline constexpr std::uint8_t first_char = 0x20;
inline constexpr std::uint8_t last_char = 0x7E;
inline constexpr std::size_t ascii_glyphs = last_char - first_char + 1;  // 95

constexpr std::size_t bytes_per_row(std::size_t width) {
    return (width + 7) / 8;
}
constexpr std::size_t bytes_per_glyph(std::size_t width, std::size_t height) {
    return height * bytes_per_row(width);
}

inline constexpr std::size_t cn24_size = 24;
inline constexpr std::size_t cn24_glyph_bytes = bytes_per_glyph(cn24_size, cn24_size);  // 72
inline constexpr std::size_t cn24_entries = 6;
}  // namespace fonts

// One glyph of a GB2312 font: the character's two code bytes as they stand in encoded text,
// then its bitmap.
struct CN_Glyph {
    std::array<std::uint8_t, 2> code;
    std::array<std::uint8_t, fonts::cn24_glyph_bytes> bitmap;
};
static_assert(sizeof(CN_Glyph) == 2 + fonts::cn24_glyph_bytes);

extern LCDHAT_API const
    std::array<std::uint8_t, fonts::ascii_glyphs * fonts::bytes_per_glyph(11, 16)>
        Font16_Table;
extern LCDHAT_API const
    std::array<std::uint8_t, fonts::ascii_glyphs * fonts::bytes_per_glyph(17, 24)>
        Font24_Table;
extern LCDHAT_API const std::array<CN_Glyph, fonts::cn24_entries> CN_GB_24;

extern LCDHAT_API const Font_Def Font16;     // 11 x 16
extern LCDHAT_API const Font_Def Font24;     // 17 x 24
extern LCDHAT_API const Font_Def CN_Font24;  // 24 x 24, six GB2312 characters
