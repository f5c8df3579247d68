// Writing a picture of RGB565 pixels as an 8-bit RGB PNG file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace hatsim {

// RGB565 to 8 bits a channel, each field widened by repeating its top bits.
struct Rgb8 {
    std::uint8_t r, g, b;
};
constexpr Rgb8 expand_rgb565(std::uint16_t c) {
    const unsigned r = c >> 11 & 0x1F, g = c >> 5 & 0x3F, b = c & 0x1F;
    return {static_cast<std::uint8_t>(r << 3 | r >> 2), static_cast<std::uint8_t>(g << 2 | g >> 4),
            static_cast<std::uint8_t>(b << 3 | b >> 2)};
}

// Writes `pixels` (row by row, width x height) to `path`; false if the file cannot be written.
bool write_png(const std::string &path, std::span<const std::uint16_t> pixels, int width,
               int height);

}  // namespace hatsim
