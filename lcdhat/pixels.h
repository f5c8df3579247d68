// Pixel formats and the one RGB565 packing and widening of the drawing code.
//
// RGB565 values are always handled in the machine's byte order; a pixel format says how a value
// lies in a frame's memory: Native565 as it is, Wire565 high byte first in memory (the order in
// which the panel takes pixels, and how the specified frame buffer Image.buf holds them).
//
// Thread-safety: constants and pure functions only.
#pragma once

#include <bit>
#include <cstdint>

#include "lcdhat/geometry.h"

namespace lcdhat {

struct Native565 {
    static constexpr std::uint16_t store(std::uint16_t color) { return color; }
    static constexpr std::uint16_t load(std::uint16_t stored) { return stored; }
};

struct Wire565 {
    static constexpr std::uint16_t store(std::uint16_t color) {
        if constexpr (std::endian::native == std::endian::little) {
            return static_cast<std::uint16_t>((color << 8) | (color >> 8));
        } else {
            return color;
        }
    }
    static constexpr std::uint16_t load(std::uint16_t stored) { return store(stored); }
};

struct Rgb8 {
    unsigned r, g, b;
    constexpr bool operator==(const Rgb8 &) const = default;
};

// RGB565 widened to 8 bits a channel by repeating its top bits: 0 stays 0, full stays 255, and
// packing with rgb565() gives the value back.
constexpr Rgb8 widen(std::uint16_t c) {
    const unsigned r = c >> 11, g = (c >> 5) & 0x3F, b = c & 0x1F;
    return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
}

// 8-bit channels to RGB565 by truncation (the packing every reader uses).
constexpr std::uint16_t pack(Rgb8 c) {
    return rgb565(static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
                  static_cast<std::uint8_t>(c.b));
}

// 8-bit channels to the nearest RGB565 (what blended text stores).
constexpr std::uint16_t pack_nearest(Rgb8 c) {
    return static_cast<std::uint16_t>((c.r * 31 + 127) / 255 << 11 | (c.g * 63 + 127) / 255 << 5 |
                                      (c.b * 31 + 127) / 255);
}

static_assert(pack(widen(0x1234)) == 0x1234 && pack_nearest(widen(0x1234)) == 0x1234);
static_assert(pack_nearest(widen(0xFFFF)) == 0xFFFF && widen(0xFFFF) == Rgb8{255, 255, 255});

}  // namespace lcdhat
