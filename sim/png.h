// A panel pixel as the eye gets it (RGB565 widened to 8 bits a channel, then dimmed by the
// backlight), and writing a picture of them as an 8-bit RGB PNG file. Every view of a run (the
// frames, the recording, hatsim's window and terminal) takes its colours from shown_rgb.
#pragma once

#include <algorithm>
#include <cmath>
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

// The backlight's light, as a share of full light in steps of 1/10000: 0 is off, full_light is
// the backlight driven high all the time (or a PWM at 100 % duty).
inline constexpr std::uint32_t full_light = 10000;

// The light of a PWM duty in percent, to the nearest step (a duty outside 0 to 100 is held to
// it; not a number is off).
inline std::uint32_t light_of_duty(double percent) {
    if (!(percent > 0)) {
        return 0;
    }
    return static_cast<std::uint32_t>(std::lround(std::min(percent, 100.0) * (full_light / 100)));
}

// One 8-bit channel under `light`: value x light / full_light, rounded to the nearest with
// halves up (at 50 %: 255 gives 128, 254 gives 127, 1 gives 1; at 0: 0).
constexpr std::uint8_t lit_channel(std::uint8_t value, std::uint32_t light) {
    light = std::min(light, full_light);
    return static_cast<std::uint8_t>((std::uint32_t{value} * light + full_light / 2) / full_light);
}

// What the eye gets of the panel's pixel `c` under the backlight's `light`.
constexpr Rgb8 shown_rgb(std::uint16_t c, std::uint32_t light) {
    const Rgb8 full = expand_rgb565(c);
    if (light >= full_light) {
        return full;
    }
    return {lit_channel(full.r, light), lit_channel(full.g, light), lit_channel(full.b, light)};
}

// Writes `pixels` (row by row, width x height) to `path`, each pixel as shown_rgb gives it
// under `light`; false if the file cannot be written.
bool write_png(const std::string &path, std::span<const std::uint16_t> pixels, int width,
               int height, std::uint32_t light = full_light);

}  // namespace hatsim
