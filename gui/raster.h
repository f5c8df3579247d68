// The physical raster behind Image, for the drawing layer's own sources: the rotation's mapping
// from logical to physical positions, the panel's byte order, and the test that tells where a
// drawing call may draw through the core's canvas.
//
// The calls draw through the core's canvas over Image (gui/image_canvas.h) only where every pixel
// they write is one that Gui_set_pix would write without a message, with the colour Gui_set_pix
// would store there; so the frame and the console come out as they would pixel by pixel.
// Anything that may print goes pixel by pixel through Gui_set_pix.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "gui/lcd_gui.h"
#include "lcdhat/pixels.h"

namespace gui {

inline constexpr std::uint16_t last_column = raster_width - 1;
inline constexpr std::uint16_t last_row = raster_height - 1;
// The quarter turns exchange columns and rows, which only works out for a square raster.
static_assert(raster_width == raster_height);

// The panel takes the high byte first; on a little-endian machine that is the swapped value.
// Display sends Image.buf as it lies in memory, so the exchange is right only where the low
// byte of a std::uint16_t comes first: every Pi (arm64, armhf) and x86-64. A big-endian machine
// would need the value as it is.
static_assert(std::endian::native == std::endian::little,
              "the frame buffer's byte order assumes a little-endian machine");
constexpr std::uint16_t wire_order(std::uint16_t color) {
    return lcdhat::Wire565::store(color);
}

struct Physical {
    std::uint16_t x;
    std::uint16_t y;
};

// Logical to physical position; subtractions wrap in 16 bits, which the caller then refuses.
constexpr Physical to_physical(std::uint16_t x, std::uint16_t y, std::uint16_t rotate) {
    switch (rotate) {
        case 1:
            return {u16(last_column - y), x};
        case 2:
            return {u16(last_column - x), u16(last_row - y)};
        case 3:
            return {y, u16(last_row - x)};
        default:
            return {x, y};
    }
}

constexpr std::size_t entry(Physical p) {
    return std::size_t{p.y} * raster_width + p.x;
}

// Where a logical pixel lies in the pixel array in each rotation: entry base + x * column +
// y * row, for a pixel whose mapped position lies inside the raster. Rotations above 3 act as 0.
struct Steps {
    std::ptrdiff_t base;
    std::ptrdiff_t column;  // one logical column to the right
    std::ptrdiff_t row;     // one logical row down
};
inline constexpr std::ptrdiff_t right = 1, down = raster_width;
inline constexpr std::array<Steps, 4> rotation_steps{{
    {0, right, down},
    {last_column, down, -right},  // logical x runs down the raster, logical y to its left
    {last_row * down + last_column, -right, -down},
    {last_row * down, -down, right},  // logical x runs up the raster, logical y to its right
}};
constexpr const Steps &steps(std::uint16_t rotate) {
    return rotation_steps[rotate < rotation_steps.size() ? rotate : 0];
}

// The steps agree with the mapping of Gui_set_pix, checked when this compiles at the raster's
// edges and middle (both are affine, so that settles it).
constexpr bool steps_agree_with_mapping() {
    constexpr std::array<int, 6> samples{0, 1, 119, 120, last_column - 1, last_column};
    for (const std::uint16_t rotate : {0, 1, 2, 3, 4, 65535}) {
        const Steps &s = steps(rotate);
        for (const int y : samples) {
            for (const int x : samples) {
                const auto at = static_cast<std::size_t>(s.base + x * s.column + y * s.row);
                if (at != entry(to_physical(u16(x), u16(y), rotate))) {
                    return false;
                }
            }
        }
    }
    return true;
}
static_assert(steps_agree_with_mapping());

// Whether Gui_set_pix writes every pixel of the logical rectangle from (0, 0) or any nearer
// corner to (last_x, last_y) without a message. Its logical test passes up to the width and the
// height; its physical test, in every rotation, exactly for x and y up to 239: a mapped
// coordinate is x, y, 239 - x or 239 - y, and 239 - v wraps to 65296 or more for v above 239.
inline bool writes_silently(int last_x, int last_y) {
    return last_x <= Image.width && last_y <= Image.height && last_x <= last_column &&
           last_y <= last_row;
}

}  // namespace gui
