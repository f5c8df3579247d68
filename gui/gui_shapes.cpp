// Points, lines, rectangles and circles. Every shape is made of square dots, and every dot of
// pixels as Gui_set_pix sets them: a dot or a filled rectangle that Gui_set_pix would write
// without a message is filled through the core's canvas over Image, with the same result, and
// any other dot goes pixel by pixel through Gui_set_pix, with its messages.
//
// Positions are 16-bit: sums and differences that make a position are cut back to 16 bits, so
// a dot left of or above the picture arrives as a large value and is refused by the range test
// of whatever receives it. Loop counters are wider than 16 bits, so that a range ending at
// 65535 still ends.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "gui/image_canvas.h"
#include "gui/lcd_gui.h"
#include "gui/raster.h"

namespace {

using gui::beyond_picture;
using gui::u16;

constexpr int dot_spacing = 3;  // the dotted style draws every third position

bool dotted_skips(int style, int count) {
    return style == gui::dotted && count % dot_spacing != 0;
}

// The dots of one drawing call, each drawn as Gui_draw_point(x, y, colour, size) draws it. The
// picture's geometry and the rotation's steps are read once per call (drawing never changes
// them). A dot that Gui_set_pix would take whole and without a message is filled through the
// canvas; any other dot goes to Gui_draw_point.
class Dots {
public:
    Dots(std::uint16_t color, std::uint16_t size)
        : color_{color},
          size_{size},
          width_{Image.width},
          height_{Image.height},
          canvas_{gui::pixel_writer_canvas()},
          direct_{size != 0} {}

    void operator()(std::uint16_t x, std::uint16_t y) const {
        if (!draw_direct(x, y)) {
            Gui_draw_point(x, y, color_, size_);
        }
    }

    // Whether the dot was filled through the canvas: a dot at column and row 0 or later, whose far
    // corner, clipped at the right and bottom edges as the pixel loop of Gui_draw_point clips it,
    // lies inside the raster.
    bool draw_direct(std::uint16_t x, std::uint16_t y) const {
        if (!direct_ || x == 0 || y == 0 || x > width_ || y > height_) {
            return false;
        }
        const int last_x = std::min(x + size_ - 2, width_ - 1);  // so also within the picture
        const int last_y = std::min(y + size_ - 2, height_ - 1);
        if (last_x > gui::last_column || last_y > gui::last_row) {
            return false;
        }
        fill(x - 1, y - 1, last_x, last_y);
        return true;
    }

    // Whether every dot at a position from (x0, y0) to (x1, y1) is filled through the canvas
    // whole, without clipping: then put() draws them.
    bool box_fits(int x0, int y0, int x1, int y1) const {
        return direct_ && x0 >= 1 && y0 >= 1 && x1 + size_ - 2 <= std::min(width_ - 1, last_x_) &&
               y1 + size_ - 2 <= std::min(height_ - 1, last_y_);
    }
    void put(std::uint16_t x, std::uint16_t y) const {
        fill(x - 1, y - 1, x + size_ - 2, y + size_ - 2);
    }

private:
    static constexpr int last_x_ = gui::last_column, last_y_ = gui::last_row;

    void fill(int x0, int y0, int x1, int y1) const {
        canvas_.fill_rect({x0, y0, x1 - x0 + 1, y1 - y0 + 1}, color_);
    }

    std::uint16_t color_, size_;
    int width_, height_;
    mutable lcdhat::Wire_Canvas canvas_;
    bool direct_;
};

// Draws each dot of a call with dot(x, y): directly where the box that holds all of them fits,
// else one by one through the dot's own tests.
template <class Walk>
void draw_dots(const Dots &dots, int x0, int y0, int x1, int y1, const Walk &walk) {
    if (dots.box_fits(x0, y0, x1, y1)) {
        walk([&dots](std::uint16_t x, std::uint16_t y) { dots.put(x, y); });
    } else {
        walk(dots);
    }
}

// One pass of the midpoint circle walk: the eight mirror images of the offsets (a, b).
template <class Dot>
void draw_octants(const Dot &dot, std::uint16_t cx, std::uint16_t cy, int a, int b) {
    dot(u16(cx + a), u16(cy + b));
    dot(u16(cx + b), u16(cy + a));
    dot(u16(cx - a), u16(cy + b));
    dot(u16(cx - b), u16(cy + a));
    dot(u16(cx - a), u16(cy - b));
    dot(u16(cx - b), u16(cy - a));
    dot(u16(cx + a), u16(cy - b));
    dot(u16(cx + b), u16(cy - a));
}

}  // namespace

void Gui_draw_point(std::uint16_t x, std::uint16_t y, std::uint16_t color, std::uint16_t size) {
    if (beyond_picture(x, y)) {
        std::printf("ERR:point out of screen area! x:%u y:%u\r\n", unsigned{x}, unsigned{y});
        return;
    }
    if (Dots{color, size}.draw_direct(x, y)) {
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
    const Dots dots{color, size};
    if (x1 == x2) {
        // The dotted style counts the row itself, not the distance from the end.
        const int first = std::min(y1, y2), last = std::max(y1, y2);
        draw_dots(dots, x1, first, x1, last, [&](const auto &dot) {
            for (int t = first; t <= last; ++t) {
                if (!dotted_skips(style, t)) {
                    dot(x1, u16(t));
                }
            }
        });
        return;
    }
    if (y1 == y2) {
        const int first = std::min(x1, x2), last = std::max(x1, x2);
        draw_dots(dots, first, y1, last, y1, [&](const auto &dot) {
            for (int t = first; t <= last; ++t) {
                if (!dotted_skips(style, t)) {
                    dot(u16(t), y1);
                }
            }
        });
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
        dots(u16(xs + m), row < 0 ? 0 : u16(static_cast<int>(row)));
    }
}

void Gui_draw_line(std::uint16_t x1, std::uint16_t y1, std::uint16_t x2, std::uint16_t y2,
                   std::uint16_t color, std::uint16_t size, int style) {
    // Error-term walk; no range test of its own, each dot is tested where it is drawn. The walk
    // moves x and y monotonically towards the end point, so it ends after max(dx, dy) + 1
    // positions whatever the arguments, all of them between the two end points.
    const int dx = std::abs(int{x1} - int{x2});
    const int dy = std::abs(int{y1} - int{y2});
    const int sx = x1 <= x2 ? 1 : -1;
    const int sy = y1 <= y2 ? 1 : -1;
    const Dots dots{color, size};
    draw_dots(dots, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2),
              [&](const auto &dot) {
                  std::int32_t err = dx - dy;
                  std::uint16_t x = x1;
                  std::uint16_t y = y1;
                  for (int count = 1;; ++count) {
                      if (!dotted_skips(style, count)) {
                          dot(x, y);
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
              });
}

void Gui_draw_rectangle(std::uint16_t x1, std::uint16_t y1, std::uint16_t x2, std::uint16_t y2,
                        std::uint16_t color, std::uint16_t size, int fill) {
    if (beyond_picture(x1, y1) || beyond_picture(x2, y2)) {
        std::printf("ERR:line point out of screen area!\r\n");
        return;
    }
    if (fill == gui::filled && size != 0 && y1 < y2) {
        // The rows' dots, clipped at the right and bottom edges as each dot clips
        // itself, make one rectangle from column min(x1, x2) - 1 and row y1 - 1; filled as runs
        // where Gui_set_pix would write all of it without a message.
        const int left = std::min(x1, x2), right = std::max(x1, x2);
        const int last_x = std::min(right + size - 2, Image.width - 1);
        const int last_y = std::min(y2 + size - 3, Image.height - 1);
        if (left != 0 && y1 != 0 && gui::writes_silently(last_x, last_y)) {
            gui::pixel_writer_canvas().fill_rect(
                {left - 1, y1 - 1, last_x - left + 2, last_y - y1 + 2}, color);
            return;
        }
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
    if (fill != gui::outline && fill != gui::filled) {
        return;  // the walk would draw nothing
    }
    // Every dot lies within the radius of the centre in both directions.
    const Dots dots{color, size};
    draw_dots(dots, cx - radius, cy - radius, cx + radius, cy + radius, [&](const auto &dot) {
        int a = 0;
        int b = radius;
        std::int32_t d = 1 - b;
        while (b > a) {
            if (fill == gui::outline) {
                draw_octants(dot, cx, cy, a, b);
            } else {
                for (int k = a; k <= b; ++k) {
                    draw_octants(dot, cx, cy, a, k);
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
    });
}
