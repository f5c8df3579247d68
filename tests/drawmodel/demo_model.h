// A model of what the demo's drawing calls must do, for the tests: its own frame buffer and
// geometry, and each Gui_* call written pixel by pixel in the plainest way, every pixel through
// the model's one pixel writer, every message appended to the model's console text. It shares no
// code with gui/: the tests hold the drawing layer, which draws most of its pixels through the
// core's canvas, to it (frame and console, byte for byte).
//
// What it models, quirks included: 16-bit positions that wrap, greater-than range tests (a
// position equal to the width or height passes), dots whose top-left pixel is one column left of
// and one row above the position, filled rectangles one row short, circles without the dots
// where a equals b, a message for each refused pixel, rotation codes above 3 acting as 0, and a
// record whose sizes exceed the raster.
//
// Thread-safety: none; a model is one test's.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "fonts/fonts.h"

namespace demomodel {

using u16 = std::uint16_t;

inline constexpr int raster = 240;  // the panel's raster is raster x raster
inline constexpr int last = raster - 1;
inline constexpr std::size_t frame_pixels = std::size_t{raster} * raster;
inline constexpr std::size_t buffer_pixels = 2 * frame_pixels;  // as the demo's record holds

inline constexpr u16 no_background = 0xFFFF;
inline constexpr int solid = 0, dotted = 1;
inline constexpr int outline = 0, filled = 1;

constexpr u16 wrap(long value) {
    return static_cast<u16>(value);
}

class Model {
public:
    std::array<u16, buffer_pixels> buf{};
    u16 width = 0, height = 0, rotate = 0;
    std::string out;  // what the calls printed

    void set_pix(u16 x, u16 y, u16 color) {
        if (x > width || y > height) {
            out += "ERR:set_pix point out of screen area!\r\n";
            return;
        }
        u16 px = x, py = y;
        switch (rotate) {
            case 1:
                px = wrap(last - y), py = x;
                break;
            case 2:
                px = wrap(last - x), py = wrap(last - y);
                break;
            case 3:
                px = y, py = wrap(last - x);
                break;
            default:
                break;
        }
        if (px > last || py > last) {
            say("exceed screen area x:%u y:%u\r\n", unsigned{px}, unsigned{py});
            return;
        }
        buf[std::size_t{py} * raster + px] = static_cast<u16>((color << 8) | (color >> 8));
    }

    // The logical picture, limited to the raster, entry by entry through the pixel writer's
    // mapping (a fill of the whole of it writes no pixel twice and refuses none).
    void clear(u16 color) {
        const u16 w = std::min<u16>(width, raster), h = std::min<u16>(height, raster);
        const std::string kept = out;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                set_pix(wrap(x), wrap(y), color);
            }
        }
        out = kept;  // the fill prints nothing
    }

    void point(u16 x, u16 y, u16 color, u16 size) {
        if (x > width || y > height) {
            say("ERR:point out of screen area! x:%u y:%u\r\n", unsigned{x}, unsigned{y});
            return;
        }
        for (int i = 0; i < size && x + i <= width; ++i) {
            for (int j = 0; j < size && y + j <= height; ++j) {
                set_pix(wrap(x + i - 1), wrap(y + j - 1), color);
            }
        }
    }

    void line(u16 x1, u16 y1, u16 x2, u16 y2, u16 color, u16 size, int style) {
        if (x1 > width || y1 > height || x2 > width || y2 > height) {
            out += "ERR:line point out of screen area!\r\n";
            return;
        }
        const auto skips = [style](int count) { return style == dotted && count % 3 != 0; };
        if (x1 == x2) {
            for (int t = std::min(y1, y2); t <= std::max(y1, y2); ++t) {
                if (!skips(t)) {
                    point(x1, wrap(t), color, size);
                }
            }
        } else if (y1 == y2) {
            for (int t = std::min(x1, x2); t <= std::max(x1, x2); ++t) {
                if (!skips(t)) {
                    point(wrap(t), y1, color, size);
                }
            }
        } else {
            const double slope = static_cast<double>(int{y2} - int{y1}) / (int{x2} - int{x1});
            const u16 xs = x1 < x2 ? x1 : x2, ys = x1 < x2 ? y1 : y2;
            for (int m = 0; m <= std::abs(int{x2} - int{x1}); ++m) {
                if (!skips(m)) {
                    const double row = ys + m * slope;
                    point(wrap(xs + m), row < 0 ? 0 : wrap(static_cast<int>(row)), color, size);
                }
            }
        }
    }

    void draw_line(u16 x1, u16 y1, u16 x2, u16 y2, u16 color, u16 size, int style) {
        const int dx = std::abs(int{x1} - int{x2}), dy = std::abs(int{y1} - int{y2});
        const int sx = x1 <= x2 ? 1 : -1, sy = y1 <= y2 ? 1 : -1;
        long err = dx - dy;
        u16 x = x1, y = y1;
        for (int count = 1;; ++count) {
            if (style != dotted || count % 3 == 0) {
                point(x, y, color, size);
            }
            if (x == x2 && y == y2) {
                return;
            }
            const long e2 = 2 * err;
            if (e2 >= -dy) {
                err -= dy, x = wrap(x + sx);
            }
            if (e2 <= dx) {
                err += dx, y = wrap(y + sy);
            }
        }
    }

    void rectangle(u16 x1, u16 y1, u16 x2, u16 y2, u16 color, u16 size, int fill) {
        if (x1 > width || y1 > height || x2 > width || y2 > height) {
            out += "ERR:line point out of screen area!\r\n";
            return;
        }
        if (fill == filled) {
            for (int y = y1; y < y2; ++y) {  // one row short of the outline
                line(x1, wrap(y), x2, wrap(y), color, size, solid);
            }
        } else if (fill == outline) {
            line(x1, y1, x2, y1, color, size, solid);
            line(x1, y1, x1, y2, color, size, solid);
            line(x1, y2, x2, y2, color, size, solid);
            line(x2, y1, x2, y2, color, size, solid);
        }
    }

    void circle(u16 cx, u16 cy, u16 radius, u16 color, u16 size, int fill) {
        if (cx > width || cy > height) {
            out += "ERR:circle center point out of screen area!\r\n";
            return;
        }
        const auto octants = [&](int a, int b) {
            point(wrap(cx + a), wrap(cy + b), color, size);
            point(wrap(cx + b), wrap(cy + a), color, size);
            point(wrap(cx - a), wrap(cy + b), color, size);
            point(wrap(cx - b), wrap(cy + a), color, size);
            point(wrap(cx - a), wrap(cy - b), color, size);
            point(wrap(cx - b), wrap(cy - a), color, size);
            point(wrap(cx + a), wrap(cy - b), color, size);
            point(wrap(cx + b), wrap(cy - a), color, size);
        };
        if (fill != outline && fill != filled) {
            return;
        }
        int a = 0, b = radius;
        long d = 1 - b;
        while (b > a) {  // never a position with a equal to b
            if (fill == outline) {
                octants(a, b);
            } else {
                for (int k = a; k <= b; ++k) {
                    octants(a, k);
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

    void draw_char(u16 x, u16 y, std::uint8_t character, const Font_Def &font, u16 foreground,
                   u16 background) {
        if (x > width || y > height) {
            out += "ERR:draw char point out of screen area!\r\n";
            return;
        }
        if (character < fonts::first_char || character > fonts::last_char) {
            return;
        }
        const std::size_t glyph = fonts::bytes_per_glyph(font.width, font.height);
        const auto *table = static_cast<const std::uint8_t *>(font.table);
        glyph_bits(x, y, table + (character - fonts::first_char) * glyph, font, foreground,
                   background);
    }

    void draw_str(u16 x, u16 y, const char *text, const Font_Def &font, u16 foreground,
                  u16 background) {
        u16 px = x, py = y;
        for (const char *p = text; *p != '\0'; ++p) {
            wrap_pen(px, py, x, y, font);
            draw_char(px, py, static_cast<std::uint8_t>(*p), font, foreground, background);
            px = wrap(px + font.width);
        }
    }

    void draw_str_cn(u16 x, u16 y, const char *text, const Font_Def &font, u16 foreground,
                     u16 background) {
        out += "draw chinese:" + std::string{text} + "\r\n";
        const std::span<const CN_Glyph> glyphs{static_cast<const CN_Glyph *>(font.table),
                                               font.count};
        u16 px = x, py = y;
        for (const char *p = text; p[0] != '\0' && p[1] != '\0'; p += 2) {
            for (const CN_Glyph &g : glyphs) {
                if (g.code[0] == static_cast<std::uint8_t>(p[0]) &&
                    g.code[1] == static_cast<std::uint8_t>(p[1])) {
                    wrap_pen(px, py, x, y, font);
                    glyph_bits(px, py, g.bitmap.data(), font, foreground, background);
                    break;
                }
            }
            px = wrap(px + font.width);
        }
    }

private:
    template <typename... Args>
    void say(const char *format, Args... args) {
        char line[96];
        std::snprintf(line, sizeof line, format, args...);
        out += line;
    }

    // Rows top down, each row's bits from the most significant of its first byte; a row takes
    // whole bytes.
    void glyph_bits(u16 x, u16 y, const std::uint8_t *bits, const Font_Def &font, u16 foreground,
                    u16 background) {
        const std::size_t stride = fonts::bytes_per_row(font.width);
        for (int r = 0; r < font.height; ++r) {
            for (int c = 0; c < font.width; ++c) {
                const bool ink = (bits[r * stride + c / 8] & (0x80 >> (c % 8))) != 0;
                if (ink) {
                    set_pix(wrap(x + c), wrap(y + r), foreground);
                } else if (background != no_background) {
                    set_pix(wrap(x + c), wrap(y + r), background);
                }
            }
        }
    }

    // Before each character: a new line at the start column when the line has no room, then
    // back to the start row one cell to the right when the page has none.
    void wrap_pen(u16 &px, u16 &py, u16 x, u16 y, const Font_Def &font) const {
        if (px + font.width > width) {
            px = x, py = wrap(py + font.height);
        }
        if (py + font.height > height) {
            py = y, px = wrap(px + font.width);
        }
    }
};

}  // namespace demomodel
