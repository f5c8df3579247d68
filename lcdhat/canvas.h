// Canvas: a 240 x 240 RGB565 frame to draw on, in the panel's raster, with int positions that are
// clipped silently at every edge, a rotation, and a record of what the drawing changed.
//
// Basic_Canvas<Format> holds the raster row by row (lcdhat::panel_pixels values, the panel's
// physical pixel order) in the pixel format Format names (lcdhat/pixels.h): Canvas is the
// machine's own byte order, the frame that Panel::write takes; Wire_Canvas lies high byte first
// in memory. A canvas either owns its frame (made black) or is a view of a frame that someone
// else owns (Basic_Canvas::view), which must outlive the view.
//
// Positions are logical: x to the right and y downwards as the picture is seen with the canvas's
// rotation, a number of quarter turns clockwise counted from upright (the board held with its
// keys below the panel; see upright_quarter_turns in lcdhat/geometry.h). Drawing is clipped to
// the clip rectangle (logical; the whole canvas unless set): nothing outside is written, nothing
// is reported. Colours are RGB565 values (lcdhat::rgb565()).
//
// Damage: every drawing call adds the raster rectangle it may have changed (clipped, in panel
// coordinates) to damage(), merged into one rectangle; take_damage() hands it over and starts
// afresh, so that `panel.write(canvas.pixels(), canvas.take_damage())` sends what changed without
// comparing frames. Writing pixels() by other means is not recorded.
//
// Thread-safety: none inside. A canvas may be used by one thread at a time; const calls may run
// in several threads at once while no thread draws. Different canvases are independent.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "lcdhat/geometry.h"
#include "lcdhat/pixels.h"

namespace lcdhat {

// Quarter turns clockwise from upright.
enum class Rotation { upright = 0, quarter = 1, half = 2, three_quarters = 3 };

// The raster's quarter turns for a canvas rotation (0 to 3): where the raster's own top-left
// pixel stands.
constexpr int raster_turns(Rotation r) {
    return (upright_quarter_turns + static_cast<int>(r)) % 4;
}
// The rotation whose raster turns are these (0 to 3, others as 0).
constexpr Rotation rotation_for_raster_turns(int turns) {
    const int t = turns >= 0 && turns <= 3 ? turns : 0;
    return static_cast<Rotation>((t - upright_quarter_turns + 4) % 4);
}

template <typename Format>
class Basic_Canvas {
public:
    using format = Format;
    static constexpr int width = panel_width;
    static constexpr int height = panel_height;

    // An owned frame, all black (0), upright, the whole canvas as clip, no damage.
    Basic_Canvas() : owned_{new std::uint16_t[panel_pixels]()}, px_{owned_.get()} {}

    // A view of a frame owned elsewhere: its pixels are kept as they are.
    static Basic_Canvas view(std::span<std::uint16_t, panel_pixels> frame) {
        return Basic_Canvas{frame.data()};
    }

    Basic_Canvas(Basic_Canvas &&) noexcept = default;
    Basic_Canvas &operator=(Basic_Canvas &&) noexcept = default;

    std::span<const std::uint16_t> pixels() const { return {px_, panel_pixels}; }
    std::span<std::uint16_t> pixels() { return {px_, panel_pixels}; }

    Rect damage() const {
        return damage_.x1 <= damage_.x0
                   ? Rect{}
                   : Rect{damage_.x0, damage_.y0, damage_.x1 - damage_.x0, damage_.y1 - damage_.y0};
    }
    Rect take_damage() {
        const Rect taken = damage();
        damage_ = Bounds{};
        return taken;
    }

    Rotation rotation() const { return rotation_; }
    void set_rotation(Rotation r) {
        rotation_ = r;
        turns_ = raster_turns(r);
        steps_ = steps_for(turns_);
    }

    Rect clip() const { return clip_; }
    void set_clip(Rect r) { clip_ = intersect(r, panel_rect); }

    // The colour at a logical position; 0 outside the canvas.
    std::uint16_t pixel(int x, int y) const {
        if (!intersect(Rect{x, y, 1, 1}, panel_rect).w) {
            return 0;
        }
        return Format::load(px_[at(x, y)]);
    }

    // The one pixel writer of the slow paths.
    void set_pixel(int x, int y, std::uint16_t color) {
        if (inside(x, y)) {
            px_[at(x, y)] = Format::store(color);
            mark(Rect{x, y, 1, 1});
        }
    }

    void fill(std::uint16_t color) { fill_rect(clip_, color); }
    void clear() { fill(0); }

    void fill_rect(Rect r, std::uint16_t color) {
        const Rect c = intersect(r, clip_);
        if (c.empty()) {
            return;
        }
        const Rect p = to_raster(c);
        const std::uint16_t v = Format::store(color);
        add_damage(p);
        constexpr int small = 4;  // up to this side, pixel by pixel is quicker than runs
        if (c.w <= small && c.h <= small) {
            const std::ptrdiff_t origin = at(c.x, c.y);
            for (int j = 0; j < c.h; ++j) {
                for (int i = 0; i < c.w; ++i) {
                    px_[origin + i * steps_.column + j * steps_.row] = v;
                }
            }
            return;
        }
        std::uint16_t *row = px_ + static_cast<std::size_t>(p.y) * width + p.x;
        if (p.w == width) {
            fill_run(row, static_cast<std::size_t>(p.h) * width, v);
        } else {
            for (int i = 0; i < p.h; ++i, row += width) {
                fill_run(row, static_cast<std::size_t>(p.w), v);
            }
        }
    }

    // An outline thickness pixels wide, inside the rectangle.
    void draw_rect(Rect r, std::uint16_t color, int thickness = 1) {
        r = near(r);
        if (r.empty() || thickness < 1) {
            return;
        }
        const int t = std::min({thickness, (r.w + 1) / 2, (r.h + 1) / 2});
        fill_rect({r.x, r.y, r.w, t}, color);
        fill_rect({r.x, r.bottom() - t, r.w, t}, color);
        fill_rect({r.x, r.y + t, t, r.h - 2 * t}, color);
        fill_rect({r.right() - t, r.y + t, t, r.h - 2 * t}, color);
    }

    // From (x0, y0) to (x1, y1), both ends included; a thickness above 1 draws a square pen of
    // that side centred on each point. A line with an end far outside the canvas (beyond
    // far_outside) is first cut to the part that can reach it, so that its cost is that of what
    // it draws; its pixels then lie within a pixel of the whole line's.
    void draw_line(int x0, int y0, int x1, int y1, std::uint16_t color, int thickness = 1) {
        if (thickness < 1) {
            return;
        }
        thickness = std::min(thickness, 2 * width);
        const int back = (thickness - 1) / 2;
        const auto far = [](int v) { return v < -far_outside || v > width + far_outside; };
        if (far(x0) || far(y0) || far(x1) || far(y1)) {
            if (!cut_to_reach(x0, y0, x1, y1, thickness)) {
                return;
            }
        }
        if (x0 == x1 || y0 == y1) {
            const int left = std::min(x0, x1), top = std::min(y0, y1);
            fill_rect({left - back, top - back, std::abs(x1 - x0) + thickness,
                       std::abs(y1 - y0) + thickness},
                      color);
            return;
        }
        const Rect box{std::min(x0, x1) - back, std::min(y0, y1) - back,
                       std::abs(x1 - x0) + thickness, std::abs(y1 - y0) + thickness};
        if (intersect(box, clip_).empty()) {
            return;
        }
        const std::uint16_t v = Format::store(color);
        const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        int err = dx + dy;
        for (int x = x0, y = y0;;) {
            for (int j = 0; j < thickness; ++j) {
                for (int i = 0; i < thickness; ++i) {
                    put(x - back + i, y - back + j, v);
                }
            }
            if (x == x1 && y == y1) {
                break;
            }
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy, x += sx;
            }
            if (e2 <= dx) {
                err += dx, y += sy;
            }
        }
        mark(box);
    }

    // The circle of the points at distance radius from the centre (midpoint walk, all eight
    // octants); radius 0 is the centre alone. A circle larger than far_outside is drawn by its
    // visible rows and columns alone (the nearest pixel of the circle in each), so that its cost
    // is that of what it draws.
    void draw_circle(int cx, int cy, int radius, std::uint16_t color) {
        if (radius < 0) {
            return;
        }
        const Rect box = circle_box(cx, cy, radius);
        const Rect seen = intersect(box, clip_);
        if (seen.empty()) {
            return;
        }
        const std::uint16_t v = Format::store(color);
        if (radius > far_outside) {
            const long long r2 = 1LL * radius * radius;
            for (int x = seen.x; x < seen.right(); ++x) {
                const long long d = x - 1LL * cx;
                const long long h = root(r2 - d * d);
                put_far(x, cy + h, v), put_far(x, cy - h, v);
            }
            for (int y = seen.y; y < seen.bottom(); ++y) {
                const long long d = y - 1LL * cy;
                const long long h = root(r2 - d * d);
                put_far(cx + h, y, v), put_far(cx - h, y, v);
            }
            mark(seen);
            return;
        }
        int a = 0, b = radius, d = 1 - radius;
        while (a <= b) {
            for (const auto &[px, py] : {std::pair{a, b}, {b, a}}) {
                put(cx + px, cy + py, v), put(cx - px, cy + py, v);
                put(cx + px, cy - py, v), put(cx - px, cy - py, v);
            }
            if (d < 0) {
                d += 2 * a + 3;
            } else {
                d += 2 * (a - b) + 5;
                --b;
            }
            ++a;
        }
        mark(box);
    }

    // The disc within the same outline, as horizontal spans.
    void fill_circle(int cx, int cy, int radius, std::uint16_t color) {
        if (radius < 0) {
            return;
        }
        const Rect seen = intersect(circle_box(cx, cy, radius), clip_);
        if (seen.empty()) {
            return;
        }
        if (radius > far_outside) {
            const long long r2 = 1LL * radius * radius;
            for (int y = seen.y; y < seen.bottom(); ++y) {
                const long long d = y - 1LL * cy;
                const long long h = root(r2 - d * d);
                fill_rect(near_span(cx - h, cx + h, y), color);
            }
            return;
        }
        int a = 0, b = radius, d = 1 - radius;
        while (a <= b) {
            fill_rect({cx - b, cy + a, 2 * b + 1, 1}, color);
            fill_rect({cx - b, cy - a, 2 * b + 1, 1}, color);
            fill_rect({cx - a, cy + b, 2 * a + 1, 1}, color);
            fill_rect({cx - a, cy - b, 2 * a + 1, 1}, color);
            if (d < 0) {
                d += 2 * a + 3;
            } else {
                d += 2 * (a - b) + 5;
                --b;
            }
            ++a;
        }
    }

    // A 1-bit glyph of w x h pixels at (x, y): row r starts at bits + r * stride bytes, its
    // leftmost pixel in the most significant bit. Ink in the foreground; the other pixels in the
    // background where one is given, else left as they are.
    void draw_bits(int x, int y, int w, int h, const std::uint8_t *bits, std::size_t stride,
                   std::uint16_t foreground, std::optional<std::uint16_t> background) {
        const Rect box{x, y, w, h};
        const Rect c = intersect(box, clip_);
        if (c.empty()) {
            return;
        }
        if (background) {
            fill_rect(c, *background);  // the whole cell in runs, then the ink over it
        }
        const std::uint16_t ink = Format::store(foreground);
        const int c0 = c.x - x, c1 = c.right() - x;  // the visible columns of the glyph
        const std::ptrdiff_t column = steps_.column;
        for (int r = c.y - y; r < c.bottom() - y; ++r) {
            const std::uint8_t *row = bits + static_cast<std::size_t>(r) * stride;
            // The entry of the glyph's column 0 on this row (it may lie outside the frame;
            // only the visible columns are written).
            const std::ptrdiff_t origin =
                steps_.base + std::ptrdiff_t{x} * column + std::ptrdiff_t{y + r} * steps_.row;
            // Only the set bits are visited, with the step between columns fixed at compile
            // time for each rotation.
            const std::uint8_t *from = row + c0 / 8;
            const int first = c0 / 8 * 8;
            switch (column) {
                case 1:
                    set_bits<1>(origin + first, from, c0 - first, c1 - first, ink);
                    break;
                case -1:
                    set_bits<-1>(origin - first, from, c0 - first, c1 - first, ink);
                    break;
                case width:
                    set_bits<width>(origin + first * column, from, c0 - first, c1 - first, ink);
                    break;
                default:
                    set_bits<-width>(origin + first * column, from, c0 - first, c1 - first, ink);
                    break;
            }
        }
        mark(c);
    }

    // Ink blended in by coverage (0 to 255, one byte per pixel of the rectangle r, row by row):
    // alpha over the frame's colour in 8-bit channels, each rounded to the nearest, stored as the
    // nearest RGB565; full coverage stores the colour itself.
    void blend_coverage(Rect r, std::span<const std::uint8_t> coverage, std::uint16_t color) {
        const Rect c = intersect(r, clip_);
        if (c.empty() || coverage.size() < static_cast<std::size_t>(r.w) * r.h) {
            return;
        }
        const Rgb8 ink = widen(color);
        for (int y = c.y; y < c.bottom(); ++y) {
            const std::uint8_t *from =
                coverage.data() + static_cast<std::size_t>(y - r.y) * r.w + (c.x - r.x);
            std::uint16_t *to = px_ + at(c.x, y);
            for (int x = 0; x < c.w; ++x, to += steps_.column) {
                const unsigned alpha = from[x];
                if (alpha == 0) {
                    continue;
                }
                *to = Format::store(alpha == 255 ? color : blend(Format::load(*to), ink, alpha));
            }
        }
        mark(c);
    }

    // An RGBA picture (8 bits a channel, not premultiplied, rows of r.w pixels) with its
    // top-left corner at (r.x, r.y), blended over the frame by its alpha.
    void blend_rgba(Rect r, std::span<const std::uint8_t> rgba) {
        const Rect c = intersect(r, clip_);
        if (c.empty() || rgba.size() < static_cast<std::size_t>(r.w) * r.h * 4) {
            return;
        }
        for (int y = c.y; y < c.bottom(); ++y) {
            const std::uint8_t *src =
                rgba.data() + (static_cast<std::size_t>(y - r.y) * r.w + (c.x - r.x)) * 4;
            std::uint16_t *to = px_ + at(c.x, y);
            for (int x = 0; x < c.w; ++x, src += 4, to += steps_.column) {
                const unsigned a = src[3];
                if (a == 0) {
                    continue;
                }
                Rgb8 top{src[0], src[1], src[2]};
                if (a != 255) {
                    const Rgb8 under = widen(Format::load(*to));
                    const auto over = [a](unsigned t, unsigned u) {
                        return (t * a + u * (255 - a) + 127) / 255;
                    };
                    top = {over(top.r, under.r), over(top.g, under.g), over(top.b, under.b)};
                }
                *to = Format::store(pack(top));
            }
        }
        mark(c);
    }

    // RGB565 pixels (rows of r.w values) with their top-left corner at (r.x, r.y); where shown is
    // not empty, only the pixels whose byte there is not 0.
    void copy_rgb565(Rect r, std::span<const std::uint16_t> colors,
                     std::span<const std::uint8_t> shown = {}) {
        const Rect c = intersect(r, clip_);
        const std::size_t count = static_cast<std::size_t>(r.w) * r.h;
        if (c.empty() || colors.size() < count || (!shown.empty() && shown.size() < count)) {
            return;
        }
        for (int y = c.y; y < c.bottom(); ++y) {
            const std::size_t first = static_cast<std::size_t>(y - r.y) * r.w + (c.x - r.x);
            std::uint16_t *to = px_ + at(c.x, y);
            for (int x = 0; x < c.w; ++x, to += steps_.column) {
                if (shown.empty() || shown[first + x] != 0) {
                    *to = Format::store(colors[first + x]);
                }
            }
        }
        mark(c);
    }

    // The raster rectangle that a logical rectangle (within the canvas) covers.
    Rect to_raster(Rect logical) const {
        const Rect &l = logical;
        switch (turns_) {
            case 1:  // logical x runs down the raster, logical y to its left
                return {width - l.bottom(), l.x, l.h, l.w};
            case 2:
                return {width - l.right(), height - l.bottom(), l.w, l.h};
            case 3:  // logical x runs up the raster, logical y to its right
                return {l.y, height - l.right(), l.h, l.w};
            default:
                return l;
        }
    }

private:
    explicit Basic_Canvas(std::uint16_t *frame) : px_{frame} {}

    struct Steps {
        std::ptrdiff_t base, column, row;  // entry = base + x * column + y * row
    };
    static constexpr Steps steps_for(int turns) {
        constexpr std::ptrdiff_t right = 1, down = width, last = width - 1;
        switch (turns) {
            case 1:  // logical x runs down the raster, logical y to its left
                return {last, down, -right};
            case 2:
                return {last * down + last, -right, -down};
            case 3:  // logical x runs up the raster, logical y to its right
                return {last * down, -down, right};
            default:
                return {0, right, down};
        }
    }

    // Stores ink at the entries at + k * Column for the set bits k (from c0 to before c1) of the
    // row's bytes, the most significant bit of bits[0] being k = 0. Where the columns run along
    // the raster's rows (Column 1 or -1), the 8 entries of a whole byte are blended at once.
    template <std::ptrdiff_t Column>
    void set_bits(std::ptrdiff_t at, const std::uint8_t *bits, int c0, int c1, std::uint16_t ink) {
        std::uint16_t *const base = px_ + at;
        for (int b = 0; b <= (c1 - 1) / 8; ++b) {
            unsigned v = bits[b];
            if (v == 0) {
                continue;
            }
            const bool whole = b * 8 >= c0 && b * 8 + 8 <= c1;
            if constexpr (Column == 1 || Column == -1) {
                if (whole) {
                    blend8<Column == 1>(Column == 1 ? base + b * 8 : base - b * 8 - 7, v, ink);
                    continue;
                }
            }
            if (b == 0) {
                v &= 0xFFu >> c0;
            }
            if (b == (c1 - 1) / 8) {
                v &= (0xFF00u >> ((c1 - 1) % 8 + 1)) & 0xFFu;
            }
            for (; v != 0; v &= v - 1) {  // the lowest set bit is the rightmost column
                base[(b * 8 + 7 - std::countr_zero(v)) * Column] = ink;
            }
        }
    }

    // Eight entries side by side: ink where the byte's bit says so (its most significant bit for
    // the first entry when Ascending, for the last otherwise), the others kept.
    using Lanes = std::uint16_t __attribute__((vector_size(16)));
    template <bool Ascending>
    static void blend8(std::uint16_t *to, unsigned bits, std::uint16_t ink) {
        constexpr Lanes lane_bits =
            Ascending ? Lanes{128, 64, 32, 16, 8, 4, 2, 1} : Lanes{1, 2, 4, 8, 16, 32, 64, 128};
        const Lanes spread = Lanes{} + static_cast<std::uint16_t>(bits);
        const auto inked = reinterpret_cast<Lanes>((spread & lane_bits) != 0);
        Lanes frame;
        std::memcpy(&frame, to, sizeof frame);
        frame = (frame & ~inked) | ((Lanes{} + ink) & inked);
        std::memcpy(to, &frame, sizeof frame);
    }

    // Fills count entries with a stored value: memset where both its bytes are equal, else
    // copies of a block of 16 entries (stores that plain loops are not compiled into at -O2).
    static void fill_run(std::uint16_t *at, std::size_t count, std::uint16_t value) {
        constexpr std::size_t short_run = 8;
        if (count < short_run) {
            std::fill_n(at, count, value);
            return;
        }
        const auto low = static_cast<std::uint8_t>(value);
        if (low == value >> 8) {
            std::memset(at, low, count * sizeof *at);
            return;
        }
        std::array<std::uint16_t, 16> block;
        block.fill(value);
        for (; count >= block.size(); count -= block.size(), at += block.size()) {
            std::memcpy(at, block.data(), sizeof block);
        }
        std::memcpy(at, block.data(), count * sizeof *at);
    }

    static constexpr unsigned div255(unsigned value) {
        const unsigned t = value + 128;  // the exact rounding of value / 255
        return ((t >> 8) + t) >> 8;
    }
    static constexpr std::uint16_t blend(std::uint16_t frame, Rgb8 ink, unsigned alpha) {
        const Rgb8 under = widen(frame);
        const unsigned rest = 255 - alpha;
        return pack_nearest({div255(under.r * rest + ink.r * alpha),
                             div255(under.g * rest + ink.g * alpha),
                             div255(under.b * rest + ink.b * alpha)});
    }

    // How far outside the canvas positions may lie before the shapes cut them to what can
    // reach it: well within int for every sum the walks make.
    static constexpr int far_outside = 1 << 14;

    // The part of r near the canvas: the same pixels inside, with sums that cannot overflow.
    static constexpr Rect near(Rect r) {
        return intersect(
            r, Rect{-far_outside, -far_outside, width + 2 * far_outside, height + 2 * far_outside});
    }
    static Rect near_span(long long x0, long long x1, int y) {
        const long long lo = std::max<long long>(x0, -far_outside);
        const long long hi = std::min<long long>(x1, width + far_outside);
        return lo > hi ? Rect{} : Rect{static_cast<int>(lo), y, static_cast<int>(hi - lo + 1), 1};
    }
    static Rect circle_box(int cx, int cy, int radius) {
        const long long x0 = 1LL * cx - radius, y0 = 1LL * cy - radius, side = 2LL * radius + 1;
        const auto lo = [](long long v) {
            return static_cast<int>(std::clamp<long long>(v, -2 * far_outside, 2 * far_outside));
        };
        const long long x1 = lo(x0 + side), y1 = lo(y0 + side);
        return {lo(x0), lo(y0), static_cast<int>(x1 - lo(x0)), static_cast<int>(y1 - lo(y0))};
    }
    // The whole part of the square root of a non-negative value, rounded to the nearest; -1
    // for a negative one (no point of the circle there).
    static long long root(long long v) {
        if (v < 0) {
            return -1;
        }
        auto r = static_cast<long long>(std::sqrt(static_cast<long double>(v)));
        while (r * r > v) {
            --r;
        }
        while ((r + 1) * (r + 1) <= v) {
            ++r;
        }
        return (v - r * r > r) ? r + 1 : r;  // nearer to r + 1 than to r
    }
    void put_far(long long x, long long y, std::uint16_t stored) {
        if (x >= clip_.x && x < clip_.right() && y >= clip_.y && y < clip_.bottom()) {
            px_[at(static_cast<int>(x), static_cast<int>(y))] = stored;
        }
    }
    // Cuts the line to the part inside the canvas widened by the pen and a margin (Liang and
    // Barsky's clipping, in floating point), its ends rounded to whole pixels; false where none
    // of it is left.
    bool cut_to_reach(int &x0, int &y0, int &x1, int &y1, int thickness) const {
        const double margin = thickness + 2.0;
        const double lo_x = clip_.x - margin, hi_x = clip_.right() + margin;
        const double lo_y = clip_.y - margin, hi_y = clip_.bottom() + margin;
        const double dx = 1.0 * x1 - x0, dy = 1.0 * y1 - y0;
        double t0 = 0, t1 = 1;
        const auto edge = [&](double p, double q) {
            if (p == 0) {
                return q >= 0;
            }
            const double t = q / p;
            if (p < 0) {
                t0 = std::max(t0, t);
            } else {
                t1 = std::min(t1, t);
            }
            return t0 <= t1;
        };
        if (!edge(-dx, x0 - lo_x) || !edge(dx, hi_x - x0) || !edge(-dy, y0 - lo_y) ||
            !edge(dy, hi_y - y0)) {
            return false;
        }
        const double ax = x0 + t0 * dx, ay = y0 + t0 * dy, bx = x0 + t1 * dx, by = y0 + t1 * dy;
        x0 = static_cast<int>(std::lround(ax)), y0 = static_cast<int>(std::lround(ay));
        x1 = static_cast<int>(std::lround(bx)), y1 = static_cast<int>(std::lround(by));
        return true;
    }

    int at(int x, int y) const {
        return static_cast<int>(steps_.base + x * steps_.column + y * steps_.row);
    }
    bool inside(int x, int y) const {
        return x >= clip_.x && x < clip_.right() && y >= clip_.y && y < clip_.bottom();
    }
    void put(int x, int y, std::uint16_t stored) {
        if (inside(x, y)) {
            px_[at(x, y)] = stored;
        }
    }
    // Adds a logical rectangle, clipped, to the damage.
    void mark(Rect logical) {
        const Rect c = intersect(logical, clip_);
        if (!c.empty()) {
            add_damage(to_raster(c));
        }
    }

    std::unique_ptr<std::uint16_t[]> owned_;
    std::uint16_t *px_;
    Rotation rotation_ = Rotation::upright;
    int turns_ = raster_turns(Rotation::upright);
    Steps steps_ = steps_for(turns_);
    Rect clip_ = panel_rect;
    // The damage as the bounds of the raster rectangles drawn, kept so that adding one takes
    // four comparisons; none yet while x1 <= x0.
    struct Bounds {
        int x0 = width, y0 = height, x1 = 0, y1 = 0;
    };
    void add_damage(const Rect &r) {
        damage_.x0 = std::min(damage_.x0, r.x);
        damage_.y0 = std::min(damage_.y0, r.y);
        damage_.x1 = std::max(damage_.x1, r.x + r.w);
        damage_.y1 = std::max(damage_.y1, r.y + r.h);
    }
    Bounds damage_{};
};

using Canvas = Basic_Canvas<Native565>;
using Wire_Canvas = Basic_Canvas<Wire565>;

}  // namespace lcdhat
