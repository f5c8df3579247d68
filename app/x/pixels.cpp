// The screen's pixels into the panel's frame.
#include "app/x/pixels.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace lcdx {
namespace {

// Scales a rectangle of screen pixels into the panel's frame and turns it by half a circle on the
// way. Fit settles once where the picture sits on the panel, then maps rectangles both ways: from
// a changed screen area to the panel pixels it touches, and from those back to the screen pixels
// needed to compute them. convert reads these pixels, brings each channel to 8 bits through
// Channel, averages where the sizes differ and writes RGB565. raster_of gives the same half turn
// for a rectangle, to tell which part of the frame was written.
struct Channel {
    int shift;  // of the mask's lowest bit
    int bits;   // the mask's width
    std::uint32_t mask;

    // countr_zero(0) is 32, and a 32-bit value must not be shifted by that much, so an empty mask
    // gets shift 0.
    explicit Channel(std::uint32_t m)
        : shift(m ? std::countr_zero(m) : 0), bits(std::popcount(m)), mask(m) {}

    // The channel as 8 bits, its top bits repeated below where it has fewer.
    std::uint32_t eight(std::uint32_t pixel) const {
        // With no bits the loop below would never advance and the division would be by zero.
        if (bits == 0) {
            return 0;
        }
        std::uint32_t v = (pixel & mask) >> shift;
        if (bits >= 8) {
            return v >> (bits - 8);
        }
        std::uint32_t out = 0;
        // Five bits 10110 (22) are laid down twice as 1011010110 (726). `total` is 10, so two bits
        // are dropped, leaving 10110101 (181). Full scale stays full scale: 31 becomes 255.
        for (int have = 0; have < 8; have += bits) {
            out = (out << bits) | v;
        }
        const int total = ((8 + bits - 1) / bits) * bits;
        return out >> (total - 8);
    }
};

bool plain_format(const Pixel_format &f) {
    return f.red_mask == 0xFF0000 && f.green_mask == 0x00FF00 && f.blue_mask == 0x0000FF;
}

// x and y are screen coordinates and must lie within p.rect. memcpy reads the pixel without asking
// for an aligned address.
std::uint32_t load(const Screen_pixels &p, int x, int y) {
    std::uint32_t v;
    std::memcpy(&v,
                p.data + static_cast<std::ptrdiff_t>(y - p.rect.y) * p.bytes_per_line +
                    static_cast<std::ptrdiff_t>(x - p.rect.x) * 4,
                sizeof v);
    return v;
}

}  // namespace

Fit::Fit(lcdhat::Rect source) : source_(source) {
    // The largest picture of the source's shape that fits: compared in integers, so that a
    // square source fills the panel exactly.
    int w = lcdhat::panel_width, h = lcdhat::panel_height;
    // Compares the two shapes by cross-multiplying. On a 240 x 240 panel a 480 x 320 source gives
    // 115200 > 76800, so the width fills the panel, the height becomes 320 * 240 / 480 = 160, and
    // the picture is placed at (0, 40).
    if (static_cast<long long>(source.w) * lcdhat::panel_height >
        static_cast<long long>(source.h) * lcdhat::panel_width) {
        // A very flat source would round to no rows at all, and the placed height is a divisor in
        // first_y and last_y.
        h = std::max(
            1, static_cast<int>(static_cast<long long>(source.h) * lcdhat::panel_width / source.w));
    } else {
        w = std::max(1, static_cast<int>(static_cast<long long>(source.w) * lcdhat::panel_height /
                                         source.h));
    }
    placed_ = {(lcdhat::panel_width - w) / 2, (lcdhat::panel_height - h) / 2, w, h};
}

lcdhat::Rect Fit::dest_of(const lcdhat::Rect &screen) const {
    const lcdhat::Rect s = lcdhat::intersect(screen, source_);
    if (s.empty()) {
        return {};
    }
    // The first panel column whose footprint ends after s begins, the last that begins before
    // s ends; the footprints are in order, so a search finds them.
    auto first_meeting = [](int lo, int hi, auto ends_after) {
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (ends_after(mid)) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        return lo;
    };
    const int x0 = first_meeting(0, placed_.w, [&](int d) { return last_x(d) > s.x; });
    // x1 is one past the last column. With 480 source columns on 240, column d covers [2d, 2d +
    // 2); a change over [3, 8) gives x0 = 1 and x1 = 4. Where no column qualifies the search
    // returns the placed width, which is the right end.
    const int x1 = first_meeting(0, placed_.w, [&](int d) { return first_x(d) >= s.right(); });
    const int y0 = first_meeting(0, placed_.h, [&](int d) { return last_y(d) > s.y; });
    const int y1 = first_meeting(0, placed_.h, [&](int d) { return first_y(d) >= s.bottom(); });
    return lcdhat::intersect({placed_.x + x0, placed_.y + y0, x1 - x0, y1 - y0}, placed_);
}

lcdhat::Rect Fit::source_of(const lcdhat::Rect &dest) const {
    const lcdhat::Rect d = lcdhat::intersect(dest, placed_);
    if (d.empty()) {
        return {};
    }
    const int dx = d.x - placed_.x, dy = d.y - placed_.y;
    // The last column is dx + d.w - 1, and last_x gives the end of its footprint, exclusive. The
    // result can be larger than the rectangle given to dest_of: columns 1 to 3 above need [2, 8),
    // not [3, 8).
    const int x0 = first_x(dx), x1 = last_x(dx + d.w - 1);
    const int y0 = first_y(dy), y1 = last_y(dy + d.h - 1);
    return {x0, y0, x1 - x0, y1 - y0};
}

lcdhat::Rect raster_of(const lcdhat::Rect &upright) {
    // The formula below and the backward rows in convert hold for a half turn only, so another
    // turn must stop the build.
    static_assert(lcdhat::upright_quarter_turns == 2, "the frame is the picture turned half");
    // The right and bottom edges become the left and top ones: on a 240 x 240 panel {0, 0, 10, 20}
    // lands at {230, 220, 10, 20}.
    return {lcdhat::panel_width - upright.right(), lcdhat::panel_height - upright.bottom(),
            upright.w, upright.h};
}

std::uint16_t to_rgb565(std::uint32_t pixel, const Pixel_format &format) {
    const Channel r(format.red_mask), g(format.green_mask), b(format.blue_mask);
    return lcdhat::rgb565(static_cast<std::uint8_t>(r.eight(pixel)),
                          static_cast<std::uint8_t>(g.eight(pixel)),
                          static_cast<std::uint8_t>(b.eight(pixel)));
}

void convert(const Screen_pixels &pixels, const Fit &fit, const lcdhat::Rect &dest_in,
             std::span<std::uint16_t> frame) {
    const lcdhat::Rect dest = lcdhat::intersect(dest_in, fit.placed());
    // A frame that is too short is left untouched, with no error.
    if (dest.empty() || frame.size() < lcdhat::panel_pixels) {
        return;
    }
    const lcdhat::Rect &placed = fit.placed();
    // Upright (x, y) is raster (W - 1 - x, H - 1 - y): a row of the picture is a raster row
    // read backwards.
    auto out_row = [&](int y) {
        return frame.data() +
               static_cast<std::ptrdiff_t>(lcdhat::panel_height - 1 - y) * lcdhat::panel_width +
               (lcdhat::panel_width - 1);
    };
    // With equal sizes each footprint is a single pixel, so averaging is skipped and whole rows
    // are read in sequence.
    if (fit.one_to_one()) {
        const int sx0 = fit.source().x + (dest.x - placed.x);
        const bool plain = plain_format(pixels.format);
        const Channel r(pixels.format.red_mask), g(pixels.format.green_mask),
            b(pixels.format.blue_mask);
        for (int y = dest.y; y < dest.bottom(); ++y) {
            const int sy = fit.source().y + (y - placed.y);
            std::uint16_t *out = out_row(y) - dest.x;
            const std::uint8_t *in =
                pixels.data +
                static_cast<std::ptrdiff_t>(sy - pixels.rect.y) * pixels.bytes_per_line +
                static_cast<std::ptrdiff_t>(sx0 - pixels.rect.x) * 4;
            for (int i = 0; i < dest.w; ++i) {
                std::uint32_t p;
                std::memcpy(&p, in + static_cast<std::ptrdiff_t>(i) * 4, sizeof p);
                // In the plain format the channels are whole bytes, so shifts and casts replace
                // the mask work; the casts drop the higher bits.
                out[-i] = plain ? lcdhat::rgb565(static_cast<std::uint8_t>(p >> 16),
                                                 static_cast<std::uint8_t>(p >> 8),
                                                 static_cast<std::uint8_t>(p))
                                : lcdhat::rgb565(static_cast<std::uint8_t>(r.eight(p)),
                                                 static_cast<std::uint8_t>(g.eight(p)),
                                                 static_cast<std::uint8_t>(b.eight(p)));
            }
        }
        return;
    }
    const Channel r(pixels.format.red_mask), g(pixels.format.green_mask),
        b(pixels.format.blue_mask);
    for (int y = dest.y; y < dest.bottom(); ++y) {
        const int dy = y - placed.y;
        const int sy0 = fit.first_y(dy), sy1 = fit.last_y(dy);
        std::uint16_t *out = out_row(y);
        for (int x = dest.x; x < dest.right(); ++x) {
            const int dx = x - placed.x;
            const int sx0 = fit.first_x(dx), sx1 = fit.last_x(dx);
            // The sums are of 8-bit values, before the reduction to RGB565, so the mean keeps its
            // precision. 32 bits are enough for a footprint of some 16 million pixels.
            std::uint32_t sr = 0, sg = 0, sb = 0;
            for (int sy = sy0; sy < sy1; ++sy) {
                for (int sx = sx0; sx < sx1; ++sx) {
                    const std::uint32_t p = load(pixels, sx, sy);
                    sr += r.eight(p);
                    sg += g.eight(p);
                    sb += b.eight(p);
                }
            }
            // Never zero, because axis_last makes every footprint at least one pixel wide and
            // high. Adding n / 2 rounds to the nearest: a sum of 10 over 4 pixels gives 3.
            const auto n = static_cast<std::uint32_t>((sy1 - sy0) * (sx1 - sx0));
            out[-x] = lcdhat::rgb565(static_cast<std::uint8_t>((sr + n / 2) / n),
                                     static_cast<std::uint8_t>((sg + n / 2) / n),
                                     static_cast<std::uint8_t>((sb + n / 2) / n));
        }
    }
}

}  // namespace lcdx
