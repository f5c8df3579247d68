// From the X screen's pixels to the panel's frame: the colour conversion to RGB565, the half
// turn that makes the picture upright on the board, and the fit of a screen of another size by
// area averaging.
//
// The screen's part that is shown (the whole 240 x 240 screen of lcdhat-x's own server, or a
// display's screen or --region) is fitted into the panel keeping its shape, centred, the rest
// black. Each panel pixel of the picture shows the mean of the screen pixels of its footprint:
// along each axis the source pixels [d * S / D, (d + 1) * S / D) for panel pixel d of D, S the
// source's size (at least one pixel, so that a smaller source is enlarged by repetition). At
// 240 x 240 every panel pixel is one screen pixel, exactly.
//
// Rectangles are in screen coordinates (source) or upright panel coordinates (dest), as seen
// on the board; the frame is the raster, turned by lcdhat::upright_quarter_turns from that.
//
// Thread-safety: plain values and functions of them.
#pragma once

#include <cstdint>
#include <span>

#include "lcdhat/geometry.h"

namespace lcdx {

// 32 bits a pixel in the machine's byte order, each channel a contiguous mask.
struct Pixel_format {
    std::uint32_t red_mask = 0xFF0000;
    std::uint32_t green_mask = 0x00FF00;
    std::uint32_t blue_mask = 0x0000FF;
};

class Fit {
public:
    // The shown part of the screen (its origin and size, in screen pixels).
    explicit Fit(lcdhat::Rect source);

    const lcdhat::Rect &source() const { return source_; }
    const lcdhat::Rect &placed() const { return placed_; }  // the picture's place on the panel
    bool one_to_one() const { return source_.w == placed_.w && source_.h == placed_.h; }

    // The panel pixels whose footprint meets a screen rectangle (empty where none does).
    lcdhat::Rect dest_of(const lcdhat::Rect &screen) const;
    // The screen pixels that the panel rectangle's footprints cover.
    lcdhat::Rect source_of(const lcdhat::Rect &dest) const;

    // The source pixels [first, last) of panel column (row) d within the placed picture.
    int first_x(int d) const { return source_.x + axis_first(d, source_.w, placed_.w); }
    int last_x(int d) const { return source_.x + axis_last(d, source_.w, placed_.w); }
    int first_y(int d) const { return source_.y + axis_first(d, source_.h, placed_.h); }
    int last_y(int d) const { return source_.y + axis_last(d, source_.h, placed_.h); }

private:
    static int axis_first(int d, int s, int p) {
        return static_cast<int>(static_cast<long long>(d) * s / p);
    }
    static int axis_last(int d, int s, int p) {
        const int first = axis_first(d, s, p);
        const int last = static_cast<int>(static_cast<long long>(d + 1) * s / p);
        return last > first ? last : first + 1;
    }
    lcdhat::Rect source_;
    lcdhat::Rect placed_;
};

// Pixels read from the screen: `rect` (screen coordinates) of `bytes_per_line` bytes a row.
struct Screen_pixels {
    const std::uint8_t *data;
    int bytes_per_line;
    lcdhat::Rect rect;
    Pixel_format format;
};

// Fills `dest` (upright panel coordinates, within fit.placed()) of the raster frame of
// lcdhat::panel_pixels values from the screen pixels, which must cover fit.source_of(dest).
void convert(const Screen_pixels &pixels, const Fit &fit, const lcdhat::Rect &dest,
             std::span<std::uint16_t> frame);

// The raster rectangle that holds an upright panel rectangle.
lcdhat::Rect raster_of(const lcdhat::Rect &upright);

// One pixel of the screen's format as RGB565 (no averaging).
std::uint16_t to_rgb565(std::uint32_t pixel, const Pixel_format &format);

}  // namespace lcdx
