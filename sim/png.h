// Writing a picture of RGB565 pixels as an 8-bit RGB PNG file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "lcdhat/pixels.h"

namespace hatsim {

// RGB565 to 8 bits a channel, each field widened by repeating its top bits: the drawing code's
// widening (lcdhat/pixels.h, a header of constants and pure functions), in bytes.
struct Rgb8 {
    std::uint8_t r, g, b;
};
constexpr Rgb8 expand_rgb565(std::uint16_t c) {
    const lcdhat::Rgb8 w = lcdhat::widen(c);
    return {static_cast<std::uint8_t>(w.r), static_cast<std::uint8_t>(w.g),
            static_cast<std::uint8_t>(w.b)};
}

// Writes `pixels` (row by row, width x height) to `path`; false if the file cannot be written.
bool write_png(const std::string &path, std::span<const std::uint16_t> pixels, int width,
               int height);

}  // namespace hatsim
