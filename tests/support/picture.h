// Pictures as tests see them: RGB565 values row by row, built from a rule, read from a PNG file,
// the frame buffer or the simulated panel, and compared pixel by pixel with a readable report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint16_t> colours{};  // row by row, top row first

    std::uint16_t at(int x, int y) const { return colours[index(x, y)]; }
    std::uint16_t &at(int x, int y) { return colours[index(x, y)]; }
    bool operator==(const Picture &) const = default;

    static Picture filled(int width, int height, std::uint16_t colour) {
        return {width, height, std::vector<std::uint16_t>(area(width, height), colour)};
    }
    // colour(x, y) for every pixel. Taken by value: never a reference to a function.
    template <typename Colour>
    static Picture of(int width, int height, Colour colour) {
        Picture p{width, height, {}};
        p.colours.reserve(area(width, height));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                p.colours.push_back(colour(x, y));
            }
        }
        return p;
    }

private:
    static std::size_t area(int width, int height) {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    }
    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(x);
    }
};

// RGB565 of an 8-bit-per-channel colour: the top 5, 6 and 5 bits.
constexpr std::uint16_t rgb565(unsigned red, unsigned green, unsigned blue) {
    return static_cast<std::uint16_t>((red >> 3) << 11 | (green >> 2) << 5 | blue >> 3);
}

// Where two pictures differ: "" where they agree, otherwise how many pixels differ and the
// first few with both colours, or the two sizes.
std::string differences(const Picture &actual, const Picture &expected);

// A PNG file's pixels as 8-bit red, green and blue bytes, row by row; 0 x 0 with no bytes where
// the file cannot be read as a PNG.
struct Png {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb{};
};
Png read_png(const std::filesystem::path &file);

// The PNG's picture in RGB565.
Picture picture_of(const Png &png);

// The frame buffer's physical raster (240 x 240, the drawn half of Image.buf), in RGB565 value
// order.
Picture frame_buffer();

// What the simulated panel shows a person (hatsim::view), 240 x 240.
Picture panel_view();

}  // namespace testsupport
