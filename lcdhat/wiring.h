// The board's wiring: which GPIO line does what, the panel's SPI device, and the eleven keys with
// their names and lines. The one home of these facts: the panel driver, the keys, the compatibility
// layer (legacy/) and the tests take them from here.
//
// Thread-safety: constants only.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace lcdhat {

// The panel's control lines and link.
namespace wiring {
inline constexpr int pin_reset = 27;      // low resets the controller
inline constexpr int pin_dc = 25;         // low: command byte, high: parameters and pixels
inline constexpr int pin_backlight = 24;  // software PWM
inline constexpr int spi_device = 0;
inline constexpr int spi_channel = 0;
}  // namespace wiring

// The eleven keys, in the order in which the board's key panel lists them.
enum class Key { K1, K2, K3, K4, L, R, UP, DOWN, LEFT, RIGHT, Center };

// A key's name as programs print it, and the line it pulls low while held (the lines are inputs
// with the pull-up on, so a key at rest reads 1).
struct KeyLine {
    Key key;
    const char *name;
    int gpio;
};
inline constexpr std::size_t key_count = 11;
inline constexpr std::array<KeyLine, key_count> key_lines{{
    {Key::K1, "K1", 17},
    {Key::K2, "K2", 18},
    {Key::K3, "K3", 22},
    {Key::K4, "K4", 23},  // the cluster's bottom key
    {Key::L, "L", 21},
    {Key::R, "R", 20},
    {Key::UP, "UP", 13},
    {Key::DOWN, "DOWN", 26},
    {Key::LEFT, "LEFT", 5},
    {Key::RIGHT, "RIGHT", 19},
    {Key::Center, "Center", 6},
}};

constexpr bool key_lines_in_key_order() {
    for (std::size_t i = 0; i < key_count; ++i) {
        if (static_cast<std::size_t>(key_lines[i].key) != i) {
            return false;
        }
    }
    return true;
}
static_assert(key_lines_in_key_order());

// "K1" ... "Center"; "?" for a value that is no key.
constexpr std::string_view key_name(Key key) {
    const auto i = static_cast<std::size_t>(key);
    return i < key_count ? key_lines[i].name : "?";
}

// The key's GPIO line; -1 for a value that is no key.
constexpr int key_gpio(Key key) {
    const auto i = static_cast<std::size_t>(key);
    return i < key_count ? key_lines[i].gpio : -1;
}

}  // namespace lcdhat
