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
//
// Console messages: THIS IS ON PURPOSE. Every text that the drawing layer prints is kept byte for
// byte as the board's programs have always printed it, odd spelling, missing spaces, trailing
// space and CR LF included ("img w*h-%d*%d ", "ERR:set_pix point out of screen area!",
// "bmp w*h: %d x %d bit_coun:%d"): users' scripts and logs match these lines, so do not correct
// them.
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

// As a text background: paint no background, only the ink. THIS IS ON PURPOSE AND BY DESIGN: it
// is the value of WHITE, so a white background cannot be painted by the text functions (clear
// the cells first, e.g. with a filled rectangle). Callers have always passed WHITE to mean "no
// background" and rely on text over a coloured area showing that colour between its strokes.
inline constexpr std::uint16_t NO_BACKGROUND = 0xFFFF;

namespace gui {
// The physical raster of the panel.
inline constexpr std::uint16_t raster_width = 240;
inline constexpr std::uint16_t raster_height = 240;
inline constexpr std::size_t frame_pixels = std::size_t{raster_width} * raster_height;  // 57,600
// The pixel array holds twice the frame; only the first frame_pixels entries are drawn and sent.
// THIS IS ON PURPOSE: the record's layout is part of the interface. Programs built against this
// header, and tools that read a dump of the record, find width, height and rotate behind
// 115,200 entries; halving the array would move them. Nothing writes or sends the second half.
inline constexpr std::size_t buffer_pixels = 2 * frame_pixels;

// Positions are 16-bit: sums and differences that make a position are cut back to 16 bits.
constexpr std::uint16_t u16(int value) {
    return static_cast<std::uint16_t>(value);
}

// Line styles of Gui_line and Gui_draw_line.
inline constexpr int solid = 0;
inline constexpr int dotted = 1;  // a dot at every third position
// Fill flags of Gui_draw_rectangle and Gui_draw_circle; any other value draws nothing.
inline constexpr int outline = 0;
inline constexpr int filled = 1;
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

namespace gui {
// The range test of every drawing call: greater-than, so a position equal to the width or the
// height passes it.
inline bool beyond_picture(std::uint16_t x, std::uint16_t y) {
    return x > Image.width || y > Image.height;
}
}  // namespace gui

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
// Style gui::dotted: every third position; any other style: solid.
void Gui_line(std::uint16_t x1, std::uint16_t y1, std::uint16_t x2, std::uint16_t y2,
              std::uint16_t color, std::uint16_t size, int style);
// Integer walk between any two points. Style gui::dotted: every third position; any other style:
// solid.
void Gui_draw_line(std::uint16_t x1, std::uint16_t y1, std::uint16_t x2, std::uint16_t y2,
                   std::uint16_t color, std::uint16_t size, int style);

// Rectangles and circles. fill gui::outline or gui::filled; any other value draws nothing.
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

// TrueType text at any size, blended into the frame, with int positions clipped at every edge.
#include "gui/gui_truetype.h"

// Pictures from PNG, JPEG and BMP files: Gui_show_image and Gui_show_image_fit.
#include "gui/gui_image.h"
