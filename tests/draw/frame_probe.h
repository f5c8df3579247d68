// Test helpers for drawing: a fixture with a fresh 240 x 240 picture, readers of logical pixel
// colours and of the set of pixels that differ from the background, and console lines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "gui/lcd_gui.h"
#include "tests/support/stdout_capture.h"

namespace probe {

struct Pixel {
    int x;
    int y;
    auto operator<=>(const Pixel &) const = default;
};
using Pixels = std::set<Pixel>;

inline void PrintTo(const Pixel &p, std::ostream *os) {
    *os << '(' << p.x << ", " << p.y << ')';
}

// Physical entry of logical pixel (x, y), for the four rotation codes of the frame buffer.
inline std::size_t entry_of(int x, int y) {
    constexpr int last = gui::raster_width - 1;
    int px = x, py = y;
    switch (Image.rotate) {
        case 1:
            px = last - y, py = x;
            break;
        case 2:
            px = last - x, py = last - y;
            break;
        case 3:
            px = y, py = last - x;
            break;
        default:
            break;
    }
    return static_cast<std::size_t>(py) * gui::raster_width + static_cast<std::size_t>(px);
}

// RGB565 colour of logical pixel (x, y) of the 240 x 240 picture, bytes back in value order.
inline std::uint16_t color_at(int x, int y) {
    const std::uint16_t stored = Image.buf[entry_of(x, y)];
    return static_cast<std::uint16_t>((stored << 8) | (stored >> 8));
}

// Logical pixels whose colour is not `background`.
inline Pixels pixels_not(std::uint16_t background) {
    Pixels out;
    for (int y = 0; y < gui::raster_height; ++y) {
        for (int x = 0; x < gui::raster_width; ++x) {
            if (color_at(x, y) != background) {
                out.insert({x, y});
            }
        }
    }
    return out;
}

// Logical pixels of the given colour.
inline Pixels pixels_of(std::uint16_t color) {
    Pixels out;
    for (int y = 0; y < gui::raster_height; ++y) {
        for (int x = 0; x < gui::raster_width; ++x) {
            if (color_at(x, y) == color) {
                out.insert({x, y});
            }
        }
    }
    return out;
}

// All pixels of the rectangle from (x0, y0) to (x1, y1), both corners included.
inline Pixels block(int x0, int y0, int x1, int y1) {
    Pixels out;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            out.insert({x, y});
        }
    }
    return out;
}

// The pixels of size-1 dots at the given positions: a dot at (x, y) is pixel (x - 1, y - 1).
inline Pixels dots(std::initializer_list<Pixel> positions) {
    Pixels out;
    for (const Pixel &p : positions) {
        out.insert({p.x - 1, p.y - 1});
    }
    return out;
}

inline Pixels without(Pixels a, const Pixels &b) {
    for (const Pixel &p : b) {
        a.erase(p);
    }
    return a;
}

inline Pixels shifted(const Pixels &a, int dx, int dy) {
    Pixels out;
    for (const Pixel &p : a) {
        out.insert({p.x + dx, p.y + dy});
    }
    return out;
}

// The lines of a console output, each with its ending removed; the ending must be CR LF.
inline std::vector<std::string> crlf_lines(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = text.find("\r\n", begin);
        EXPECT_NE(end, std::string::npos) << "unterminated line: " << text.substr(begin);
        if (end == std::string::npos) {
            break;
        }
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 2;
    }
    return lines;
}

// A 240 x 240 picture without rotation, cleared to `background`. The half of the pixel array
// beyond the frame is filled with a marker that no drawing may change.
class FrameTest : public testing::Test {
public:
    static constexpr std::uint16_t background = BLACK;
    static constexpr std::uint16_t ink = 0x1234;
    static constexpr std::uint16_t marker = 0xA55A;

protected:
    void SetUp() override { reset_frame(0); }

    void TearDown() override {
        const std::uint16_t *beyond = Image.buf + gui::frame_pixels;
        const std::uint16_t *end = Image.buf + gui::buffer_pixels;
        EXPECT_TRUE(std::all_of(beyond, end, [](std::uint16_t v) { return v == marker; }))
            << "a pixel beyond the frame was written";
    }

    static void reset_frame(std::uint16_t rotate) {
        testsupport::output_of(
            [rotate] { Image_Init(gui::raster_width, gui::raster_height, rotate); });
        Gui_Clear(background);
        std::fill(Image.buf + gui::frame_pixels, Image.buf + gui::buffer_pixels, marker);
    }
};

}  // namespace probe
