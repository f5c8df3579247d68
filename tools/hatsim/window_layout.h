// Where hatsim's window draws the panel and the board's keys, in units of one panel pixel
// (scale pixels on the screen): the physical arrangement of the board, the panel in the middle,
// the joystick on the left, the cluster of K1 to K4 on the right, L and R on the top edge.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "sim/sim.h"

namespace hatsim_tool::window_layout {

using hatsim::Key;

inline constexpr int panel = hatsim::view_size;
inline constexpr int side_width = 130;  // beside the panel: the joystick left, the cluster right
inline constexpr int top_band = 44;     // above the panel: the edge keys L and R
inline constexpr int bottom_band = 22;
inline constexpr int board_width = side_width + panel + side_width;
inline constexpr int board_height = top_band + panel + bottom_band;
inline constexpr int bezel = 6;
inline constexpr int corner = 14;
inline constexpr int help_gap = 6;  // pixels around the help text

enum class Shape { round, square, bar };
struct KeyDrawing {
    Key key;
    Shape shape;
    int cx, cy;  // centre, in units
    int w, h;    // size, in units
    std::string_view label;
};

inline constexpr int stick_x = side_width / 2, stick_y = top_band + panel / 2;
inline constexpr int pad = 34, pad_step = 38;  // the joystick's five positions
inline constexpr int cluster_x = side_width + panel + side_width / 2, cluster_y = stick_y;
inline constexpr int cap = 34, cap_step = 38;  // the cluster's four keys
inline constexpr int edge_w = 64, edge_h = 18, edge_y = 16;

inline constexpr std::array<KeyDrawing, hatsim::key_count> drawings{{
    {Key::K1, Shape::round, cluster_x, cluster_y - cap_step, cap, cap, "K1"},
    {Key::K2, Shape::round, cluster_x - cap_step, cluster_y, cap, cap, "K2"},
    {Key::K3, Shape::round, cluster_x + cap_step, cluster_y, cap, cap, "K3"},
    {Key::K4, Shape::round, cluster_x, cluster_y + cap_step, cap, cap, "K4"},
    {Key::L, Shape::bar, stick_x + 10, edge_y, edge_w, edge_h, "L"},
    {Key::R, Shape::bar, cluster_x - 10, edge_y, edge_w, edge_h, "R"},
    {Key::UP, Shape::square, stick_x, stick_y - pad_step, pad, pad, "UP"},
    {Key::DOWN, Shape::square, stick_x, stick_y + pad_step, pad, pad, "DOWN"},
    {Key::LEFT, Shape::square, stick_x - pad_step, stick_y, pad, pad, "LEFT"},
    {Key::RIGHT, Shape::square, stick_x + pad_step, stick_y, pad, pad, "RIGHT"},
    {Key::Center, Shape::round, stick_x, stick_y, pad, pad, "Center"},
}};

// The colours of a key's cap, at rest and held.
struct Rgb {
    std::uint8_t r, g, b;
};
inline constexpr Rgb cap_rest{0xDC, 0xDC, 0xD8};
inline constexpr Rgb cap_held{0xF0, 0xB4, 0x28};
inline constexpr int shadow_depth = 3;  // units that a key at rest stands above the board

// The panel's top-left pixel in the window.
constexpr int panel_x(int scale) {
    return side_width * scale;
}
constexpr int panel_y(int scale) {
    return top_band * scale;
}

}  // namespace hatsim_tool::window_layout
