// Points, lines, rectangles and circles. Every shape is made of square dots, and every dot of
// pixels set through Gui_set_pix; nothing here writes the pixel array itself.
//
// Positions are 16-bit: sums and differences that make a position are cut back to 16 bits, so
// a dot left of or above the picture arrives as a large value and is refused by the range test
// of whatever receives it. Loop counters are wider than 16 bits, so that a range ending at
// 65535 still ends.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "gui/lcd_gui.h"

namespace {

using gui::beyond_picture;
using gui::u16;

constexpr int dot_spacing = 3;  // the dotted style draws every third position

bool dotted_skips(int style, int count) {
    return style == gui::dotted && count % dot_spacing != 0;
}

// One pass of the midpoint circle walk: the eight mirror images of the offsets (a, b).
void draw_octants(std::uint16_t cx, std::uint16_t cy, int a, int b, std::uint16_t color,
                  std::uint16_t size) {
    Gui_draw_point(u16(cx + a), u16(cy + b), color, size);
    Gui_draw_point(u16(cx + b), u16(cy + a), color, size);
    Gui_draw_point(u16(cx - a), u16(cy + b), color, size);
    Gui_draw_point(u16(cx - b), u16(cy + a), color, size);
    Gui_draw_point(u16(cx - a), u16(cy - b), color, size);
    Gui_draw_point(u16(cx - b), u16(cy - a), color, size);
    Gui_draw_point(u16(cx + a), u16(cy - b), color, size);
    Gui_draw_point(u16(cx + b), u16(cy - a), color, size);
}

}  // namespace

void Gui_draw_point(std::uint16_t x, std::uint16_t y, std::uint16_t color, std::uint16_t size) {
    if (beyond_picture(x, y)) {
        std::printf("ERR:point out of screen area! x:%u y:%u\r\n", unsigned{x}, unsigned{y});
        return;
    }
    // Column by column, each from the top down. The clipping test only grows with the offset,
    // so the first pixel past the right or bottom edge ends its loop: a dot of size 65535
    // costs no more than the picture it covers.
    for (int i = 0; i < size && x + i <= Image.width; ++i) {
        for (int j = 0; j < size && y + j <= Image.height; ++j) {
            Gui_set_pix(u16(x + i - 1), u16(y + j - 1), color);
        }
    }
}

void Gui_line(std::uint16_t x1, std::uint16_t y1, std::uint16_t x2, std::uint16_t y2,
              std::uint16_t color, std::uint16_t size, int style) {
    if (beyond_picture(x1, y1) || beyond_picture(x2, y2)) {
        std::printf("ERR:line point out of screen area!\r\n");
        return;
    }
    if (x1 == x2) {
        // The dotted style counts the row itself, not the distance from the end.
        const int last = std::max(y1, y2);
        for (int t = std::min(y1, y2); t <= last; ++t) {
            if (!dotted_skips(style, t)) {
                Gui_draw_point(x1, u16(t), color, size);
            }
        }
        return;
    }
    if (y1 == y2) {
        const int last = std::max(x1, x2);
        for (int t = std::min(x1, x2); t <= last; ++t) {
            if (!dotted_skips(style, t)) {
                Gui_draw_point(u16(t), y1, color, size);
            }
        }
        return;
    }
    // One dot per column from the left end, the row from a double-precision slope and cut
    // toward zero; the last row is whatever the formula gives.
    const double slope = static_cast<double>(int{y2} - int{y1}) / (int{x2} - int{x1});
    const bool first_is_left = x1 < x2;
    const std::uint16_t xs = first_is_left ? x1 : x2;
    const std::uint16_t ys = first_is_left ? y1 : y2;
    const int steps = std::abs(int{x2} - int{x1});
    for (int m = 0; m <= steps; ++m) {
        if (dotted_skips(style, m)) {
            continue;
        }
        const double product = m * slope;
        const double row = ys + product;
        Gui_draw_point(u16(xs + m), row < 0 ? 0 : u16(static_cast<int>(row)), color, size);
    }
}

void Gui_draw_line(std::uint16_t x1, std::uint16_t y1, std::uint16_t x2, std::uint16_t y2,
                   std::uint16_t color, std::uint16_t size, int style) {
    // Error-term walk; no range test of its own, each dot is tested where it is drawn. The walk
    // moves x and y monotonically towards the end point, so it ends after max(dx, dy) + 1
    // positions whatever the arguments.
    const int dx = std::abs(int{x1} - int{x2});
    const int dy = std::abs(int{y1} - int{y2});
    const int sx = x1 <= x2 ? 1 : -1;
    const int sy = y1 <= y2 ? 1 : -1;
    std::int32_t err = dx - dy;
    std::uint16_t x = x1;
    std::uint16_t y = y1;
    for (int count = 1;; ++count) {
        if (!dotted_skips(style, count)) {
            Gui_draw_point(x, y, color, size);
        }
        if (x == x2 && y == y2) {
            return;
        }
        const std::int32_t e2 = 2 * err;
        if (e2 >= -dy) {
            err -= dy;
            x = u16(x + sx);
        }
        if (e2 <= dx) {
            err += dx;
            y = u16(y + sy);
        }
    }
}

void Gui_draw_rectangle(std::uint16_t x1, std::uint16_t y1, std::uint16_t x2, std::uint16_t y2,
                        std::uint16_t color, std::uint16_t size, int fill) {
    if (beyond_picture(x1, y1) || beyond_picture(x2, y2)) {
        std::printf("ERR:line point out of screen area!\r\n");
        return;
    }
    if (fill == gui::filled) {
        // Rows y1 to y2 - 1: one row fewer than the outline. THIS IS ON PURPOSE AND BY DESIGN:
        // the board's screens are laid out against it (a key of the key-test screen is 20 rows
        // high, between corners 20 apart) and users compare frames pixel for pixel; drawing
        // row y2 too would change every filled rectangle ever drawn.
        for (int y = y1; y < y2; ++y) {
            Gui_line(x1, u16(y), x2, u16(y), color, size, gui::solid);
        }
    } else if (fill == gui::outline) {
        Gui_line(x1, y1, x2, y1, color, size, gui::solid);  // top
        Gui_line(x1, y1, x1, y2, color, size, gui::solid);  // left
        Gui_line(x1, y2, x2, y2, color, size, gui::solid);  // bottom
        Gui_line(x2, y1, x2, y2, color, size, gui::solid);  // right
    }
}

void Gui_draw_circle(std::uint16_t cx, std::uint16_t cy, std::uint16_t radius, std::uint16_t color,
                     std::uint16_t size, int fill) {
    if (beyond_picture(cx, cy)) {
        std::printf("ERR:circle center point out of screen area!\r\n");
        return;
    }
    // Midpoint walk over one octant; it stops while b is still greater than a, so a last
    // position with a equal to b (the 45-degree points of some radii) is never drawn. THIS IS ON
    // PURPOSE AND BY DESIGN: the gaps at 45 degrees (radius 20 lacks the offsets (14, 14),
    // radius 10 the offsets (7, 7), filled too) are part of every circle the board has drawn,
    // the demonstration's among them; "b >= a" would add dots to existing pictures.
    int a = 0;
    int b = radius;
    std::int32_t d = 1 - b;
    while (b > a) {
        if (fill == gui::outline) {
            draw_octants(cx, cy, a, b, color, size);
        } else if (fill == gui::filled) {
            for (int k = a; k <= b; ++k) {
                draw_octants(cx, cy, a, k, color, size);
            }
        }
        if (d < 0) {
            d += 2 * a + 3;
        } else {
            d += 2 * (a - b) + 5;
            --b;
        }
        ++a;
    }
}
