// Decoded pictures inside the library: what the PNG, JPEG and BMP readers hand to the drawing of
// Gui_show_image and Gui_show_image_fit, the bounds every reader holds a file to, the scaling of
// the fitted call and the blending into the frame buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace gui {

// 8-bit red, green, blue and alpha (not premultiplied) for each pixel, row by row, top row first.
struct Rgba_Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba{};
};

inline constexpr std::size_t rgba_bytes = 4;

// What a hostile file may ask for. The public calls use the defaults (see gui_image.h); the fuzz
// targets lower them, so that each input stays quick.
struct Picture_Limits {
    std::size_t max_side = 16384;
    std::size_t max_pixels = std::size_t{1} << 24;  // 16,777,216: 64 MiB decoded
};
inline constexpr std::size_t max_file_bytes = std::size_t{64} << 20;

// A reader's outcome: the picture, or an empty error on success and otherwise why not.
struct Decoded {
    Rgba_Picture picture{};
    std::string error{};
};

// The error of a picture of width x height pixels beyond the limits, or "" where it is within.
std::string beyond_limits(std::uint64_t width, std::uint64_t height, const Picture_Limits &limits);

// The readers. Each takes a whole file's bytes and never writes the frame buffer.
Decoded read_png(std::span<const std::uint8_t> file, const Picture_Limits &limits = {});
Decoded read_jpeg(std::span<const std::uint8_t> file, const Picture_Limits &limits = {});
Decoded read_bmp(std::span<const std::uint8_t> file, const Picture_Limits &limits = {});

enum class Picture_Format { png, jpeg, bmp, unknown };
// Told apart by the first bytes: the PNG signature, a JPEG's start-of-image marker followed by
// another marker, or BMP's "BM".
Picture_Format sniff(std::span<const std::uint8_t> file);

// Any of the three, by its content.
Decoded read_picture(std::span<const std::uint8_t> file, const Picture_Limits &limits = {});

// The size that the picture takes when it is fitted into a box of box_width x box_height:
// aspect kept, at least one pixel on each side.
struct Fitted_Size {
    int width;
    int height;
};
Fitted_Size fitted_size(int width, int height, int box_width, int box_height);

// The picture scaled to width x height pixels (each at least 1): by box averaging where it
// shrinks along either side, bilinear where it grows. The colours are weighted by their alpha
// while they are averaged, so that transparent pixels lend no colour to their neighbours.
Rgba_Picture resize(const Rgba_Picture &picture, int width, int height);

// Draws the picture with its top-left corner at the logical position (x, y): clipped to the
// logical picture, blended by its alpha over what the frame holds, through the rotation.
void draw_picture(const Rgba_Picture &picture, int x, int y);

// The text of a failed call: "NAME: PATH: WHY" with the console's CR LF, on standard output.
void say_refused(const char *call, const char *path, const std::string &why);

}  // namespace gui
