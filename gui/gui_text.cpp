// Characters and strings: glyph bitmaps decoded bit by bit into the frame buffer, one
// Gui_set_pix call per painted pixel, so text follows the rotation and range tests of the frame;
// a cell that lies wholly inside the picture is drawn directly, with the same result.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <utility>

#include "gui/lcd_gui.h"
#include "gui/raster.h"

namespace {

using gui::u16;

constexpr unsigned bits_per_byte = 8;
constexpr std::uint8_t leftmost_bit = 0x80;

// The widest cell that the fast path draws: a row of at most four bytes makes one word.
constexpr std::uint16_t widest_fast_cell = 32;

// Eight entries of the pixel array side by side, for the rows of a cell that run along a raster
// row (no quarter turn): the ink goes in where a lane's bit is set, the other lanes keep their
// entry.
using Lanes = std::uint16_t __attribute__((vector_size(16)));
constexpr std::size_t lanes = sizeof(Lanes) / sizeof(std::uint16_t);

// Puts ink into the 2 x 8 entries from at where the 16 bits say so: bit i to entry at + i when
// Ascending, entry at + 15 - i otherwise.
template <bool Ascending>
void blend16(std::ptrdiff_t at, std::uint16_t bits, const Lanes &ink) {
    constexpr Lanes low =
        Ascending ? Lanes{1, 2, 4, 8, 16, 32, 64, 128}
                  : Lanes{1 << 15, 1 << 14, 1 << 13, 1 << 12, 1 << 11, 1 << 10, 1 << 9, 1 << 8};
    constexpr Lanes high =
        Ascending ? Lanes{1 << 8, 1 << 9, 1 << 10, 1 << 11, 1 << 12, 1 << 13, 1 << 14, 1 << 15}
                  : Lanes{128, 64, 32, 16, 8, 4, 2, 1};
    const Lanes spread = Lanes{} + bits;
    for (const Lanes &lane_bits : {low, high}) {
        Lanes frame;
        std::memcpy(&frame, &Image.buf[at], sizeof frame);
        const auto inked = reinterpret_cast<Lanes>((spread & lane_bits) != 0);
        frame = (frame & ~inked) | (ink & inked);
        std::memcpy(&Image.buf[at], &frame, sizeof frame);
        at += lanes;
    }
}

// The rows from the first to before the second number hold all the set bits of the glyph: the
// rows before and after lie in blocks of 8 zero bytes at its start and end.
std::pair<int, int> rows_with_ink(const std::uint8_t *glyph, std::uint16_t height,
                                  std::size_t bytes_per_row) {
    constexpr std::size_t block = sizeof(std::uint64_t);
    const auto zero = [glyph](std::size_t at) {
        std::uint64_t value;
        std::memcpy(&value, glyph + at, block);
        return value == 0;
    };
    std::size_t start = 0, end = std::size_t{height} * bytes_per_row;
    while (start + block <= end && zero(start)) {
        start += block;
    }
    while (start + block <= end && zero(end - block)) {
        end -= block;
    }
    return {static_cast<int>(start / bytes_per_row),
            static_cast<int>((end + bytes_per_row - 1) / bytes_per_row)};
}

// The set bits of a glyph whose rows are Bytes bytes, each stored at the entry stepped from the
// cell's first entry, with the rotation's steps fixed at compile time. A row's value has bit 0 at
// the column furthest right; the columns beyond the cell are cut off, and only the set bits are
// visited, but for the first 16 columns of a cell at least 16 wide whose rows run along the
// raster's rows, which are blended in at once.
template <std::ptrdiff_t Column, std::ptrdiff_t Row, std::size_t Bytes>
void draw_ink(std::ptrdiff_t first, const std::uint8_t *glyph, std::uint16_t width,
              std::uint16_t height, std::uint16_t ink) {
    constexpr unsigned bits = Bytes * bits_per_byte;
    constexpr bool along_rows = Column == 1 || Column == -1;
    constexpr unsigned blended = 2 * lanes;
    const bool blend = along_rows && bits >= blended && width >= blended;
    const std::uint32_t cell = ~std::uint32_t{0} << (bits - width);
    // Past the blended columns, only the bits of the rest are left to visit.
    const std::uint32_t rest = blend ? cell & ((std::uint32_t{1} << (bits - blended)) - 1) : cell;
    const Lanes ink_lanes = Lanes{} + ink;
    // Blank rows at the top and the bottom are passed over 8 bytes at a time.
    const auto [top_row, end_row] = rows_with_ink(glyph, height, Bytes);
    glyph += top_row * Bytes;
    std::ptrdiff_t row_last = first + top_row * Row + std::ptrdiff_t{bits - 1} * Column;
    for (int r = top_row; r < end_row; ++r, glyph += Bytes, row_last += Row) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < Bytes; ++k) {
            word = word << bits_per_byte | glyph[k];
        }
        if (word == 0) {
            continue;
        }
        if constexpr (along_rows && bits >= blended) {
            if (blend) {
                const auto top = static_cast<std::uint16_t>(word >> (bits - blended));
                if (top != 0) {
                    // Columns 0 to 15: 16 entries from column 0's, forwards or backwards.
                    const std::ptrdiff_t column0 = row_last - std::ptrdiff_t{bits - 1} * Column;
                    blend16<Column == -1>(Column == 1 ? column0 : column0 - (blended - 1), top,
                                          ink_lanes);
                }
            }
        }
        for (word &= rest; word != 0; word &= word - 1) {
            Image.buf[row_last - std::countr_zero(word) * Column] = ink;
        }
    }
}

template <std::ptrdiff_t Column, std::ptrdiff_t Row>
void draw_ink_turned(std::ptrdiff_t first, const std::uint8_t *glyph, std::uint16_t width,
                     std::uint16_t height, std::uint16_t ink) {
    switch (fonts::bytes_per_row(width)) {
        case 1:
            return draw_ink<Column, Row, 1>(first, glyph, width, height, ink);
        case 2:
            return draw_ink<Column, Row, 2>(first, glyph, width, height, ink);
        case 3:
            return draw_ink<Column, Row, 3>(first, glyph, width, height, ink);
        default:
            return draw_ink<Column, Row, 4>(first, glyph, width, height, ink);
    }
}

// Fast path of draw_glyph, for a cell of at most widest_fast_cell columns that lies wholly inside
// the picture and the raster: the background (if any) as runs, then the ink. Bits beyond the cell
// width are not drawn, as in the pixel-by-pixel path.
void draw_glyph_inside(std::uint16_t x, std::uint16_t y, const std::uint8_t *glyph,
                       std::uint16_t width, std::uint16_t height, std::uint16_t foreground,
                       std::uint16_t background) {
    if (background != NO_BACKGROUND) {
        gui::fill_logical(x, y, x + width - 1, y + height - 1, background);
    }
    const gui::Steps &s = gui::steps(Image.rotate);
    const std::ptrdiff_t first = s.base + x * s.column + y * s.row;
    const std::uint16_t ink = gui::wire_order(foreground);
    constexpr auto &turn = gui::rotation_steps;
    switch (&s - turn.data()) {
        case 1:
            return draw_ink_turned<turn[1].column, turn[1].row>(first, glyph, width, height, ink);
        case 2:
            return draw_ink_turned<turn[2].column, turn[2].row>(first, glyph, width, height, ink);
        case 3:
            return draw_ink_turned<turn[3].column, turn[3].row>(first, glyph, width, height, ink);
        default:
            return draw_ink_turned<turn[0].column, turn[0].row>(first, glyph, width, height, ink);
    }
}

// Draws the glyph bitmap into the cell whose top-left pixel is (x, y): rows top down, each row
// left to right, the most significant bit of a row's first byte being its leftmost pixel. The
// unused low bits of a row's last byte are passed over.
void draw_glyph(std::uint16_t x, std::uint16_t y, std::span<const std::uint8_t> glyph,
                std::uint16_t width, std::uint16_t height, std::uint16_t foreground,
                std::uint16_t background) {
    if (gui::fast_paths && width != 0 && width <= widest_fast_cell && height != 0 &&
        gui::writes_silently(x + width - 1, y + height - 1)) {
        draw_glyph_inside(x, y, glyph.data(), width, height, foreground, background);
        return;
    }
    const bool row_has_padding = width % bits_per_byte != 0;
    std::size_t at = 0;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            const unsigned bit = c % bits_per_byte;
            const bool ink = (glyph[at] & (leftmost_bit >> bit)) != 0;
            const std::uint16_t px = u16(x + c), py = u16(y + r);
            if (ink) {
                Gui_set_pix(px, py, foreground);
            } else if (background != NO_BACKGROUND) {
                Gui_set_pix(px, py, background);
            }
            if (bit == bits_per_byte - 1) {
                ++at;
            }
        }
        if (row_has_padding) {
            ++at;
        }
    }
}

struct Pen {
    std::uint16_t x;
    std::uint16_t y;
};

// The wraps before each character: a line that has no room left for the cell goes back to the
// start column one line lower; then a page that has no room left goes back to the start row one
// cell to the right. The sums are compared in full, without 16-bit wrap-around.
void wrap(Pen &pen, Pen start, const Font_Def &font) {
    if (pen.x + font.width > Image.width) {
        pen.x = start.x;
        pen.y = u16(pen.y + font.height);
    }
    if (pen.y + font.height > Image.height) {
        pen.y = start.y;
        pen.x = u16(pen.x + font.width);
    }
}

}  // namespace

void Gui_draw_char(std::uint16_t x, std::uint16_t y, std::uint8_t character, const Font_Def &font,
                   std::uint16_t foreground, std::uint16_t background) {
    if (gui::beyond_picture(x, y)) {
        std::printf("ERR:draw char point out of screen area!\r\n");
        return;
    }
    // The table holds glyphs for the printable codes only; any other byte leaves its cell as it
    // was rather than reading past the table.
    if (character < fonts::first_char || character > fonts::last_char) {
        return;
    }
    const auto glyph_size = u16(font.height * fonts::bytes_per_row(font.width));
    const auto *table = static_cast<const std::uint8_t *>(font.table);
    const std::size_t offset = static_cast<std::size_t>(character - fonts::first_char) * glyph_size;
    draw_glyph(x, y, {table + offset, glyph_size}, font.width, font.height, foreground, background);
}

void Gui_draw_str(std::uint16_t x, std::uint16_t y, const char *text, const Font_Def &font,
                  std::uint16_t foreground, std::uint16_t background) {
    if (text == nullptr) {
        return;
    }
    const Pen start{x, y};
    Pen pen = start;
    for (const char *p = text; *p != '\0'; ++p) {
        wrap(pen, start, font);
        Gui_draw_char(pen.x, pen.y, static_cast<std::uint8_t>(*p), font, foreground, background);
        pen.x = u16(pen.x + font.width);
    }
}

void Gui_draw_str_cn(std::uint16_t x, std::uint16_t y, const char *text, const Font_Def &font,
                     std::uint16_t foreground, std::uint16_t background) {
    if (text == nullptr) {
        text = "";
    }
    std::printf("draw chinese:%s\r\n", text);
    const std::span<const CN_Glyph> glyphs{static_cast<const CN_Glyph *>(font.table), font.count};
    const Pen start{x, y};
    Pen pen = start;
    // Two bytes per character, lead byte first; a lone byte before the terminating 0 has no
    // partner and ends the text.
    for (const char *p = text; p[0] != '\0' && p[1] != '\0'; p += 2) {
        const auto lead = static_cast<std::uint8_t>(p[0]);
        const auto trail = static_cast<std::uint8_t>(p[1]);
        for (const CN_Glyph &glyph : glyphs) {
            if (glyph.code[0] == lead && glyph.code[1] == trail) {
                wrap(pen, start, font);
                draw_glyph(pen.x, pen.y, glyph.bitmap, font.width, font.height, foreground,
                           background);
                break;
            }
        }
        pen.x = u16(pen.x + font.width);
    }
}
