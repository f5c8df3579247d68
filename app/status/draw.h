// Drawing helpers of lcdhat-status's pages on a canvas: filled boxes, lines, bars, graphs and
// TrueType text placed by the top of its line, fitted to a width.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/status/colours.h"
#include "app/status/format.h"
#include "app/status/model.h"
#include "lcdhat/canvas.h"
#include "lcdhat/text.h"

namespace status {

// The text faces: regular for labels, bold for the large numbers.
struct Faces {
    lcdhat::Font regular;
    lcdhat::Font bold;
};

// The faces the pages use: the default sans-serif face and its bold ("DejaVu Sans:bold", or the
// regular face where there is no bold). None where no font can be loaded.
std::optional<Faces> load_faces();

enum class Align { left, right, centre };

// Fills the pixels from (x, y), w wide and h high, clipped to the picture.
void fill(lcdhat::Canvas &canvas, int x, int y, int w, int h, std::uint16_t color);

// Draws `utf8` with the top of its line at `top`: x is its left end, right end or middle as
// `align` says. Where it is wider than max_width (0: no limit), it is drawn smaller, down to
// the least size that reads, and then cut with "…". Returns the width drawn. The text ends at
// its first NUL, if it has one.
int text(lcdhat::Canvas &canvas, const lcdhat::Font &font, int x, int top, std::string_view utf8,
         int size, std::uint16_t color, Align align = Align::left, int max_width = 0);
// A bar of `percent` (0 to 100) filled from the left, the rest in the frame colour; an unknown
// value leaves it all in the frame colour.
void bar(lcdhat::Canvas &canvas, int x, int y, int w, int h, std::optional<double> percent,
         std::uint16_t color);

// A graph of a history in the box: its newest value at the right edge, one pixel column a
// value, from `low` at the bottom to `high` at the top; gaps are left out.
void graph(lcdhat::Canvas &canvas, int x, int y, int w, int h, const History &history, double low,
           double high, std::uint16_t color);
// The box's frame around a graph.
void graph_frame(lcdhat::Canvas &canvas, int x, int y, int w, int h);

}  // namespace status
