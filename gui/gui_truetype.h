// TrueType and OpenType text: any installed or named font at any pixel size, anti-aliased and
// blended into the frame buffer Image.
//
// Text is laid out and rendered as Pillow's ImageFont does it with Debian's Pillow (FreeType with
// its default hinting and load flags, shaped by Raqm, which applies the font's kerning; the pen
// runs in 1/64 pixel and each glyph stands at the nearest whole pixel), so a screen designed with
// ImageDraw.text(..., anchor="la") on an RGB picture comes out the same here, pixel for pixel.
// Each pixel of a glyph is blended with what the frame already holds there (alpha over the
// frame, in 8-bit RGB, stored back as the nearest RGB565); nothing paints a background.
// Rendered glyphs are cached, up to 1 MiB; at most 8 font faces are open at a time, each with its
// file held in memory (a face closed for want of room is opened again when it is next drawn
// with). Gui_load_font, Gui_draw_text and Gui_measure_text may be called from several threads:
// the fonts are locked; the frame buffer Image is not (draw from one thread at a time).
//
// Positions here are plain int and the text is clipped at every edge of the picture, negative
// positions too: a line may start left of or above the picture, or run off its right or bottom
// edge, and only what falls inside is drawn, silently. This differs from the older drawing
// calls, which take 16-bit positions (a -1 arrives there as 65535) and print a message for
// what lies outside. Every pixel goes through the frame buffer's rotation.
//
// Messages (on standard output, one line each, CR LF as the drawing layer's others) say why a
// font cannot be loaded or a call draws nothing; the call then returns nullptr or 0.
#pragma once

#include <cstdint>

#include "board/export.h"

// A loaded font face. Loaded fonts stay loaded until the process ends; loading the same path or
// name again gives the same font.
struct Gui_Font;

// A font by the path of its file ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), by a
// fontconfig name ("DejaVu Sans", "DejaVu Sans:bold": the style after a colon; "monospace"), or
// nullptr for the default sans-serif face. A text that names an existing file is taken as a
// path; one that contains a '/' and names no file is a missing file, not a family. nullptr, with
// a message saying why, where no font can be loaded (no such file, not a font, no font of that
// name installed).
LCDHAT_API const Gui_Font *Gui_load_font(const char *path_or_family);

// Draws UTF-8 text with the left end of its ascender line at (x, y) (Pillow's anchor "la"), in
// the colour (RGB565) at the em size pixel_size (as ImageFont.truetype(path, pixel_size) takes
// it). Returns the advance width in whole pixels: where the next text on the line would start.
// Invalid UTF-8 bytes are drawn as U+FFFD and the rest of the text still drawn; a character the
// font lacks comes from a fallback font that fontconfig finds (CJK from Noto CJK where it is
// installed), else it is the font's missing-glyph box. Line feeds and other control characters
// do not break the line. Draws nothing and returns 0, with a message, for a null text or font, a
// pixel size outside 1 to 1000, or a text longer than 1 MiB.
LCDHAT_API int Gui_draw_text(int x, int y, const char *utf8, const Gui_Font *font, int pixel_size,
                             std::uint16_t color);

// What Gui_draw_text would take, without drawing: width is the advance width it returns (Pillow's
// getlength, rounded to whole pixels), ascent and descent the font's lines above and below the
// baseline at this size (Pillow's getmetrics): a line of this text is ascent + descent pixels
// high, its baseline ascent pixels below the y given to Gui_draw_text. All 0, with a message,
// where Gui_draw_text would draw nothing.
struct Gui_Text_Size {
    int width, ascent, descent;
};
LCDHAT_API Gui_Text_Size Gui_measure_text(const char *utf8, const Gui_Font *font, int pixel_size);
