// Characters and strings: a cell that lies wholly inside the picture is drawn through the core's
// canvas over Image; any other cell's glyph is decoded bit by bit, one Gui_set_pix call per
// painted pixel, with its messages. Either way text follows the rotation and range tests of the
// frame, with the same result.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include "gui/image_canvas.h"
#include "gui/lcd_gui.h"
#include "gui/raster.h"

namespace {

using gui::u16;

constexpr unsigned bits_per_byte = 8;
constexpr std::uint8_t leftmost_bit = 0x80;

// draw_glyph for a cell that lies wholly inside the picture and the raster: the
// core's canvas over Image draws the glyph's bits, the background (if any) where a bit is 0.
void draw_glyph_inside(std::uint16_t x, std::uint16_t y, const std::uint8_t *glyph,
                       std::uint16_t width, std::uint16_t height, std::uint16_t foreground,
                       std::uint16_t background) {
    lcdhat::Wire_Canvas canvas = gui::pixel_writer_canvas();
    canvas.draw_bits(
        x, y, width, height, glyph, fonts::bytes_per_row(width), foreground,
        background == NO_BACKGROUND ? std::nullopt : std::optional<std::uint16_t>{background});
}

// Draws the glyph bitmap into the cell whose top-left pixel is (x, y): rows top down, each row
// left to right, the most significant bit of a row's first byte being its leftmost pixel. The
// unused low bits of a row's last byte are passed over.
void draw_glyph(std::uint16_t x, std::uint16_t y, std::span<const std::uint8_t> glyph,
                std::uint16_t width, std::uint16_t height, std::uint16_t foreground,
                std::uint16_t background) {
    if (width != 0 && height != 0 && gui::writes_silently(x + width - 1, y + height - 1)) {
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
