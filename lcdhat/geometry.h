// The panel's geometry and pixel format, and the rectangle every part of the core speaks in.
//
// The raster is the controller's memory as the bring-up (lcdhat/st7789_bringup.h) sets it up:
// 240 x 240 pixels, row by row from the top-left pixel of the memory, one RGB565 value each
// (red in the top 5 bits, green in the middle 6, blue in the low 5). In memory the core keeps
// them in the machine's own byte order; the panel takes them high byte first, and only the
// Panel turns them round on their way out.
//
// Rectangles are x, y, width, height in int: a rectangle with no width or no height is empty,
// and positions beyond the raster are clipped, never wrapped.
//
// Thread-safety: constants and plain values only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace lcdhat {

inline constexpr int panel_width = 240;
inline constexpr int panel_height = 240;
inline constexpr std::size_t panel_pixels = std::size_t{panel_width} * panel_height;

// The raster as a person holding the board sees it: the panel is mounted turned half a turn, so
// the picture is upright when the raster is drawn turned by this many quarter turns clockwise.
// The one home of that fact: Canvas's rotations, the kernel's firmware and every program count
// their rotations from it.
inline constexpr int upright_quarter_turns = 2;

// An RGB565 value from 8-bit red, green and blue.
constexpr std::uint16_t rgb565(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;

    constexpr bool empty() const { return w <= 0 || h <= 0; }
    constexpr int right() const { return x + w; }   // one past the last column
    constexpr int bottom() const { return y + h; }  // one past the last row
    constexpr bool operator==(const Rect &) const = default;
};

// The part of a that lies in b; empty where they do not meet. Worked out in 64 bits, so that
// rectangles reaching past the ends of int meet correctly.
constexpr Rect intersect(const Rect &a, const Rect &b) {
    const long long x0 = std::max<long long>(a.x, b.x);
    const long long y0 = std::max<long long>(a.y, b.y);
    const long long x1 = std::min<long long>(0LL + a.x + a.w, 0LL + b.x + b.w);
    const long long y1 = std::min<long long>(0LL + a.y + a.h, 0LL + b.y + b.h);
    if (a.empty() || b.empty() || x1 <= x0 || y1 <= y0) {
        return {};
    }
    return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
            static_cast<int>(y1 - y0)};
}

// The smallest rectangle holding both; an empty one adds nothing. For rectangles within the
// raster (the damage of drawing calls).
constexpr Rect unite(const Rect &a, const Rect &b) {
    if (a.empty()) {
        return b.empty() ? Rect{} : b;
    }
    if (b.empty()) {
        return a;
    }
    const int x0 = std::min(a.x, b.x);
    const int y0 = std::min(a.y, b.y);
    return {x0, y0, std::max(a.right(), b.right()) - x0, std::max(a.bottom(), b.bottom()) - y0};
}

inline constexpr Rect panel_rect{0, 0, panel_width, panel_height};

}  // namespace lcdhat
