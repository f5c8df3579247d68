// Pictures: PNG, JPEG and BMP files decoded from their bytes, turned upright as their EXIF
// orientation says (JPEG's APP1 Exif segment, PNG's eXIf chunk), scaled to fit a box, and drawn
// on a Canvas.
//
// The decoders are pure functions over a file's bytes (std::span<const std::uint8_t>): they read
// no file and draw nothing, and every byte they look at lies within the span. A file that is
// damaged, truncated, of a kind not read, or larger than the limits is refused with the reason
// (Errc::bad_format, Errc::unsupported; Errc::too_large for the limits and for memory that
// cannot be had); nothing is half decoded.
//
// A Picture holds its pixels in one of two forms: rgba8 (8-bit red, green, blue and alpha, not
// premultiplied: PNG and JPEG) or rgb565 (RGB565 values, each shown or not: BMP, whose colours
// are RGB565 already and are drawn as they are). draw_picture blends rgba8 over the canvas by its
// alpha (in 8-bit channels, each rounded to the nearest, stored by truncation) and copies the
// shown rgb565 pixels.
//
// Thread-safety: no shared state; every call may run in its own thread, on its own pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "board/export.h"
#include "lcdhat/canvas.h"
#include "lcdhat/error.h"
#include "lcdhat/geometry.h"

namespace lcdhat {

// What a hostile file may ask for: by default a picture of at most 16384 pixels a side and
// 16,777,216 (4096 x 4096) in all, so that a decoded picture never takes more than 64 MiB, from
// a file of at most 64 MiB.
struct Picture_Limits {
    std::size_t max_side = 16384;
    std::size_t max_pixels = std::size_t{1} << 24;
};
inline constexpr std::size_t max_picture_file_bytes = std::size_t{64} << 20;
inline constexpr std::size_t rgba_bytes = 4;

struct Picture {
    enum class Form { rgba8, rgb565 };
    int width = 0;
    int height = 0;
    Form form = Form::rgba8;
    std::vector<std::uint8_t> rgba{};     // rgba8: width * height * 4 bytes, row by row
    std::vector<std::uint16_t> rgb565{};  // rgb565: width * height values, row by row
    std::vector<std::uint8_t> shown{};    // rgb565: 0 for a pixel the file leaves out
    // The EXIF orientation the file states (1 to 8, as upright() turns them), 1 where it states
    // none or its EXIF cannot be read. The decoders leave the pixels as they are stored.
    int orientation = 1;
};

enum class Picture_Format { png, jpeg, bmp, unknown };
// Told apart by the first bytes: the PNG signature, a JPEG's start-of-image marker followed by
// another marker, or BMP's "BM".
LCDHAT_API Picture_Format sniff(std::span<const std::uint8_t> file);

LCDHAT_API Result<Picture> decode_png(std::span<const std::uint8_t> file,
                                      const Picture_Limits &limits = {});
LCDHAT_API Result<Picture> decode_jpeg(std::span<const std::uint8_t> file,
                                       const Picture_Limits &limits = {});
LCDHAT_API Result<Picture> decode_bmp(std::span<const std::uint8_t> file,
                                      const Picture_Limits &limits = {});
// Any of the three, by its content.
LCDHAT_API Result<Picture> decode_picture(std::span<const std::uint8_t> file,
                                          const Picture_Limits &limits = {});
// A picture file read (lcdhat::read_file, within max_picture_file_bytes), decoded and turned
// upright as its EXIF orientation says; the error's message is the reason alone, without the
// path.
LCDHAT_API Result<Picture> load_picture(const std::string &path, const Picture_Limits &limits = {});

// The picture turned as its orientation says, as Pillow's ImageOps.exif_transpose turns it:
// 2 mirrored left to right, 3 turned half round, 4 flipped top to bottom, 5 transposed (its
// rows become columns), 6 turned a quarter clockwise, 7 transversed, 8 turned a quarter
// anticlockwise; 5 to 8 exchange its width and height. Its orientation is 1 afterwards; one of
// 1 or outside 1 to 8 is left as it is. Throws std::bad_alloc where the turned copy's memory
// cannot be had.
LCDHAT_API Picture upright(Picture picture);

// The size that the picture takes when it is fitted into a box of box_width x box_height
// (each at least 1): aspect kept as Pillow's ImageOps.contain keeps it, at least one pixel on
// each side.
struct Fitted_Size {
    int width;
    int height;
};
LCDHAT_API Fitted_Size fitted_size(int width, int height, int box_width, int box_height);

// The picture scaled to width x height pixels (each at least 1), in the rgba8 form: by box
// averaging where it shrinks along either side (Pillow's Image.BOX), bilinear where it grows
// (Image.BILINEAR). The colours are weighted by their alpha while they are averaged, so that
// transparent pixels lend no colour to their neighbours.
LCDHAT_API Picture resize(const Picture &picture, int width, int height);

// Draws the picture with its top-left corner at the logical position (x, y) of the canvas,
// clipped to its clip rectangle. A picture whose pixels do not match its size draws nothing.
template <typename Format>
void draw_picture(Basic_Canvas<Format> &canvas, const Picture &picture, int x, int y) {
    const Rect at{x, y, picture.width, picture.height};
    if (picture.form == Picture::Form::rgba8) {
        canvas.blend_rgba(at, picture.rgba);
    } else {
        canvas.copy_rgb565(at, picture.rgb565, picture.shown);
    }
}

}  // namespace lcdhat
