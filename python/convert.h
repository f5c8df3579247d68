// Pictures into a Panel's frame: 8-bit RGB or RGB565 pixels, read with any strides, stored in
// the frame's rotation and byte order (high byte first, as lcdhat::Wire_Canvas holds it), packed
// with the library's lcdhat::rgb565.
// Python's show() does its conversion here, with the interpreter's lock released, so that it
// costs what a loop over 57,600 pixels costs in C++.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lcdhat_py {

// The picture size that show() takes, in the panel's logical orientation.
inline constexpr int picture_width = 240;
inline constexpr int picture_height = 240;

// A picture in memory: the pixel at (x, y) starts at data + y * row_stride + x * column_stride
// (strides in bytes, negative ones allowed); for RGB, the three channels are channel_stride
// bytes apart.
struct PictureRgb {
    const std::uint8_t *data;
    std::ptrdiff_t row_stride;
    std::ptrdiff_t column_stride;
    std::ptrdiff_t channel_stride;
};
struct PictureRgb565 {
    const std::uint8_t *data;
    std::ptrdiff_t row_stride;
    std::ptrdiff_t column_stride;
    bool big_endian;  // each value stored high byte first
};

// A frame's raster (lcdhat::panel_pixels entries, high byte first) and where its rotation puts
// each logical pixel: entry base + x * column + y * row.
struct Frame {
    std::uint16_t *raster;
    std::ptrdiff_t base;
    std::ptrdiff_t column;
    std::ptrdiff_t row;
};

// Store the 240 x 240 picture into the frame as its rotation places each logical pixel. The
// picture must not lie in the frame itself (the caller copies it out first).
void store_picture(const Frame &frame, const PictureRgb &picture);
void store_picture(const Frame &frame, const PictureRgb565 &picture);

// Whether [data, data + bytes) overlaps the frame's raster.
bool overlaps_frame(const Frame &frame, const void *data, std::size_t bytes);

}  // namespace lcdhat_py
