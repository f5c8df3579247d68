// Frame buffer and drawing.
//
// Everything is drawn into the global frame buffer Image, already in the panel's raster and
// byte order; nothing here talks to the panel (Display in lcd/ sends the frame). Every pixel goes
// through Gui_set_pix, which maps the logical (rotated) position to the physical raster.
//
// Positions are unsigned 16-bit logical pixel positions, x to the right and y downwards; wider
// values are cut to 16 bits, so a computed -1 arrives as 65535. Range checks compare with the
// picture's width and height by greater-than: a position equal to the width or height passes
// them. Out-of-range positions print a message and draw nothing (or skip the pixel).
#pragma once

#include <cstddef>
#include <cstdint>

#include "fonts/fonts.h"

// RGB565 colours: red in the top 5 bits, green in the middle 6, blue in the low 5.
inline constexpr std::uint16_t WHITE = 0xFFFF;
inline constexpr std::uint16_t BLACK = 0x0000;
inline constexpr std::uint16_t RED = 0xF800;
inline constexpr std::uint16_t GREEN = 0x07E0;
inline constexpr std::uint16_t BLUE = 0x001F;
inline constexpr std::uint16_t YELLOW = 0xFFE0;

// As a text background: paint no background, only the ink.
inline constexpr std::uint16_t NO_BACKGROUND = 0xFFFF;

namespace gui {
// The physical raster of the panel.
inline constexpr std::uint16_t raster_width = 240;
inline constexpr std::uint16_t raster_height = 240;
inline constexpr std::size_t frame_pixels = std::size_t{raster_width} * raster_height;  // 57,600
// The pixel array holds twice the frame; only the first frame_pixels entries are drawn and sent.
inline constexpr std::size_t buffer_pixels = 2 * frame_pixels;
}  // namespace gui

// The frame buffer. buf holds the physical raster row by row (entry Y * 240 + X), each
// RGB565 colour with its bytes exchanged so that memory holds the high byte first, the order in
// which the panel takes pixels.
struct Image_Buffer {
    std::uint16_t buf[gui::buffer_pixels];
    std::uint16_t width;   // logical width, after rotation
    std::uint16_t height;  // logical height, after rotation
    std::uint16_t rotate;  // quarter turns clockwise: 0 to 3; other values act as 0
};

extern Image_Buffer Image;

// Sets the logical geometry. Rotations 1 and 3 exchange width and height. Sizes above the
// 240 x 240 raster are limited to 240, with a message.
void Image_Init(std::uint16_t width, std::uint16_t height, std::uint16_t rotate);

// The one pixel writer: range checks, rotation and byte order.
void Gui_set_pix(std::uint16_t x, std::uint16_t y, std::uint16_t color);

// Fills the logical picture with one colour.
void Gui_Clear(std::uint16_t color);

// Points and lines. A dot of size n at (x, y) is the square of pixels from (x - 1, y - 1) to
// (x + n - 2, y + n - 2): shapes take positions 1 to 240 for the 240 pixel columns.
void Gui_draw_point(std::uint16_t x, std::uint16_t y, std::uint16_t color, std::uint16_t size);
// Style 1: dotted (every third position); any other style: solid.
void Gui_line(std::uint16_t x1, std::uint16_t y1, std::uint16_t x2, std::uint16_t y2,
              std::uint16_t color, std::uint16_t size, int style);
// Integer walk between any two points. Style 1: dotted; any other style: solid.
void Gui_draw_line(std::uint16_t x1, std::uint16_t y1, std::uint16_t x2, std::uint16_t y2,
                   std::uint16_t color, std::uint16_t size, int style);

// Rectangles and circles. fill 0: outline; 1: filled; any other value draws nothing.
void Gui_draw_rectangle(std::uint16_t x1, std::uint16_t y1, std::uint16_t x2, std::uint16_t y2,
                        std::uint16_t color, std::uint16_t size, int fill);
void Gui_draw_circle(std::uint16_t cx, std::uint16_t cy, std::uint16_t radius, std::uint16_t color,
                     std::uint16_t size, int fill);

// Text. (x, y) is the top-left pixel of the first cell; background NO_BACKGROUND (0xFFFF)
// paints only the ink.
void Gui_draw_char(std::uint16_t x, std::uint16_t y, std::uint8_t character, const Font_Def &font,
                   std::uint16_t foreground, std::uint16_t background);
void Gui_draw_str(std::uint16_t x, std::uint16_t y, const char *text, const Font_Def &font,
                  std::uint16_t foreground, std::uint16_t background);
// text: two-byte GB2312 (EUC-CN) codes, lead byte first; font: a CN_Glyph font.
void Gui_draw_str_cn(std::uint16_t x, std::uint16_t y, const char *text, const Font_Def &font,
                     std::uint16_t foreground, std::uint16_t background);

// Draws a Windows BMP file of at most the picture's size with its top-left corner at (0, 0).
// Returns 0 when the file was read, -1 when it could not be opened or is refused.
int Gui_show_bmp(const char *path);
