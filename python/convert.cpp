// Pictures into the frame buffer: the conversion loops of show().
#include "python/convert.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "lcdhat/geometry.h"
#include "lcdhat/pixels.h"

namespace lcdhat_py {

// The frame holds each value high byte first, as lcdhat::Wire565 stores it: by exchanging the
// bytes on a little-endian machine, which the reading of big-endian pictures below relies on.
static_assert(std::endian::native == std::endian::little);

constexpr std::uint16_t wire_order(std::uint16_t color) {
    return lcdhat::Wire565::store(color);
}

namespace {

// Visits every logical pixel in picture order, row by row, with the frame entry that the
// rotation maps it to. The rotation's steps are the frame's canvas's own, so a picture lands
// exactly where the canvas's set_pixel would put each of its pixels.
template <typename PixelAt>
void store_rows(const Frame &s, PixelAt pixel_at) {
    std::uint16_t *const origin = s.raster + s.base;
    for (int y = 0; y < picture_height; ++y) {
        std::uint16_t *at = origin + y * s.row;
        for (int x = 0; x < picture_width; ++x, at += s.column) {
            *at = wire_order(pixel_at(x, y));
        }
    }
}

}  // namespace

// Stores one converted row of the picture where the rotation puts it: forwards or backwards
// along a raster row (rotations 0 and 2), or down or up a raster column (1 and 3).
void place_row(const Frame &s, const std::array<std::uint16_t, picture_width> &row, int y) {
    std::uint16_t *at = s.raster + s.base + y * s.row;
    if (s.column == 1) {
        std::memcpy(at, row.data(), sizeof row);
    } else if (s.column == -1) {
        std::reverse_copy(row.begin(), row.end(), at - (picture_width - 1));
    } else {
        for (const std::uint16_t value : row) {
            *at = value;
            at += s.column;
        }
    }
}

// One row of packed pixels of `size` bytes (RGB, or RGBX as Pillow gives it fastest) to
// RGB565, high byte first.
template <std::size_t size>
[[gnu::always_inline]] inline void convert_row_of(const std::uint8_t *__restrict px,
                                                  std::uint16_t *__restrict row) {
    for (std::size_t x = 0; x < picture_width; ++x) {
        row[x] = wire_order(lcdhat::rgb565(px[size * x], px[size * x + 1], px[size * x + 2]));
    }
}

// The three-byte pixels need byte shuffles to go into vector registers: on x86-64 those come
// with SSSE3, which the baseline that Debian builds for lacks, so the loops are built for the
// baseline and for SSSE3 and AVX2 as well and the processor's best is chosen at load time (on
// arm64 and armhf the baseline's NEON has them).
#if defined(__x86_64__)
#define LCDHAT_VECTOR_CLONES __attribute__((target_clones("avx2", "ssse3", "default")))
#else
#define LCDHAT_VECTOR_CLONES
#endif
LCDHAT_VECTOR_CLONES void convert_rgb_row(const std::uint8_t *px, std::uint16_t *row) {
    convert_row_of<3>(px, row);
}
LCDHAT_VECTOR_CLONES void convert_rgbx_row(const std::uint8_t *px, std::uint16_t *row) {
    convert_row_of<4>(px, row);
}

void store_picture(const Frame &frame, const PictureRgb &p) {
    if ((p.column_stride == 3 || p.column_stride == 4) && p.channel_stride == 1) {
        // Packed rows, as Pillow's tobytes() and a C-ordered (240, 240, 3) array hold them: the
        // common case, converted a row at a time into a plain array, then placed.
        const auto convert = p.column_stride == 3 ? convert_rgb_row : convert_rgbx_row;
        std::array<std::uint16_t, picture_width> row;
        for (int y = 0; y < picture_height; ++y) {
            convert(p.data + y * p.row_stride, row.data());
            place_row(frame, row, y);
        }
        return;
    }
    store_rows(frame, [&p](int x, int y) {
        const std::uint8_t *px = p.data + y * p.row_stride + x * p.column_stride;
        return lcdhat::rgb565(px[0], px[p.channel_stride], px[2 * p.channel_stride]);
    });
}

void store_picture(const Frame &frame, const PictureRgb565 &p) {
    store_rows(frame, [&p](int x, int y) {
        const std::uint8_t *px = p.data + y * p.row_stride + x * p.column_stride;
        std::uint16_t value;
        std::memcpy(&value, px, sizeof value);  // numpy does not promise aligned strides
        return p.big_endian ? wire_order(value) : value;
    });
}

bool overlaps_frame(const Frame &frame, const void *data, std::size_t bytes) {
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const auto buf = reinterpret_cast<std::uintptr_t>(frame.raster);
    const std::size_t size = lcdhat::panel_pixels * sizeof *frame.raster;
    return begin < buf + size && buf < begin + bytes;
}

}  // namespace lcdhat_py
