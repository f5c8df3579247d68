// lcdhat-status's palette (RGB565), and the colour of a temperature.
#pragma once

#include <cstdint>
#include <optional>

namespace status {

// Colours of the pages (RGB565).
namespace colour {
inline constexpr std::uint16_t background = 0x0000;  // black
inline constexpr std::uint16_t text = 0xFFFF;        // white
inline constexpr std::uint16_t label = 0x9CF3;       // light grey
inline constexpr std::uint16_t frame = 0x4208;       // dark grey: graph frames, empty bars
inline constexpr std::uint16_t heading = 0x18E7;     // the heading's band, near black blue-grey
inline constexpr std::uint16_t accent = 0x3D9F;      // light blue: bars, the page number
inline constexpr std::uint16_t cool = 0x07E0;        // green: below 60 °C, the CPU's graph
inline constexpr std::uint16_t warm = 0xFFE0;        // yellow: from 60 °C
inline constexpr std::uint16_t hot = 0xFC00;         // orange: from 70 °C, the temperature's graph
inline constexpr std::uint16_t very_hot = 0xF800;    // red: from 80 °C
inline constexpr std::uint16_t receive = 0x07FF;     // cyan
inline constexpr std::uint16_t transmit = 0xF81F;    // magenta
}  // namespace colour

// The colour of a CPU temperature, in the steps at which a Raspberry Pi throttles: 60, 70 and
// 80 °C.
inline constexpr double warm_c = 60, hot_c = 70, very_hot_c = 80;
constexpr std::uint16_t temperature_colour(std::optional<double> celsius) {
    if (!celsius) {
        return colour::label;
    }
    return *celsius >= very_hot_c ? colour::very_hot
           : *celsius >= hot_c    ? colour::hot
           : *celsius >= warm_c   ? colour::warm
                                  : colour::cool;
}

}  // namespace status
