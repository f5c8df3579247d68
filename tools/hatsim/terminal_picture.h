// hatsim --terminal: the panel's view as character cells. Each cell is an upper half block whose
// foreground colour is the upper pixel and whose background is the lower one, so a picture of
// S x S pixels takes S columns and S / 2 rows. Where the terminal is smaller than the panel the
// view is area-averaged down; the cells that changed since the last picture are written as
// escape sequences, in 24-bit colour or as the nearest of the 256-colour palette.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/png.h"

namespace hatsim_tool::terminal {

using hatsim::Rgb8;

// How the screen is divided: the picture's side in pixels (even; its rows are side / 2), the
// help line under it and the lines of the program's output under that.
struct Layout {
    int columns = 0, rows = 0;  // the terminal's size
    int side = 0;               // 0: the terminal is too small for a picture
    int picture_rows() const { return side / 2; }
    int help_row() const { return picture_rows(); }        // 0-based screen row
    int output_top() const { return picture_rows() + 1; }  // first output row
    int output_rows() const { return rows > output_top() ? rows - output_top() : 0; }
};

// The largest picture that fits a terminal of `columns` x `rows` (at most the panel's 240
// pixels, that is 240 x 120 cells), leaving the help line and, where there is room, two lines
// of output under it.
Layout fit(int columns, int rows);

// The 240 x 240 RGB565 view averaged down (or copied) to side x side pixels: each output
// pixel is the mean of the panel pixels under its area, partly covered ones weighted by the
// part they cover, rounded to the nearest value (8 bits a channel, row by row), each panel
// pixel as shown_rgb gives it under the backlight's `light`.
std::vector<Rgb8> scale_view(std::span<const std::uint16_t> view, int side,
                             std::uint32_t light = hatsim::full_light);

// The xterm 256-colour palette: the entry nearest to a colour among the 6 x 6 x 6 cube
// (16 to 231) and the grey ramp (232 to 255), and the colour of an entry of those.
std::uint8_t nearest_256(Rgb8 c);
Rgb8 colour_of_256(std::uint8_t index);

// One cell's two colours as the terminal gets them: 24-bit, or palette entries in rgb.r.
struct Cell {
    Rgb8 top{}, bottom{};
    bool operator==(const Cell &o) const {
        const auto same = [](Rgb8 a, Rgb8 b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
        return same(top, o.top) && same(bottom, o.bottom);
    }
};

// The cells of a scaled picture (side x side pixels): side / 2 rows of side cells.
std::vector<Cell> cells_of(std::span<const Rgb8> picture, int side, bool truecolor);

// The bytes that turn `shown` into `next` on the screen (both of side / 2 rows of side cells,
// the picture's top-left cell at the screen's top-left): for each run of changed cells a cursor
// move, the colours where they change, and the half blocks. `shown` empty: every cell.
std::string draw_changes(std::span<const Cell> shown, std::span<const Cell> next, int side,
                         bool truecolor);

}  // namespace hatsim_tool::terminal
