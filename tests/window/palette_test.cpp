// The GIF recording's palette on its own: few colours kept exactly, in the order they appear,
// and for many a palette whose error diffusion leaves a smooth gradient without bands, which
// the same palette's nearest entries alone do not; the pixels an image does not code neither
// take an entry nor change the others'.
#include "tools/hatsim/palette.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <span>
#include <vector>

namespace {

using hatsim::Rgb8;
using hatsim_tool::Palette;
using hatsim_tool::PaletteInput;
using hatsim_tool::reduce_colours;

constexpr int side = 96;

std::uint32_t rgb(Rgb8 c) {
    return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
}

// A smooth gradient in the panel's colours: red across, green down, blue along the diagonal.
std::vector<Rgb8> gradient() {
    std::vector<Rgb8> p;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const auto level = [](int v, int top) {
                return static_cast<unsigned>(v * top / (side - 1));
            };
            const unsigned r = level(x, 31), g = level(y, 63), b = level((x + y) / 2, 31);
            p.push_back(hatsim::expand_rgb565(static_cast<std::uint16_t>(r << 11 | g << 5 | b)));
        }
    }
    return p;
}

// The mean absolute difference of each channel, of the pictures as they are or blurred by the
// mean of each 3 x 3 neighbourhood (within the picture), as an eye a little away sees them.
std::array<double, 3> mean_error(const std::vector<Rgb8> &got, const std::vector<Rgb8> &want,
                                 bool blurred) {
    const auto channel = [](Rgb8 c, int ch) { return ch == 0 ? c.r : ch == 1 ? c.g : c.b; };
    const auto value = [&](const std::vector<Rgb8> &p, int x, int y, int ch) {
        if (!blurred) {
            return double(channel(p[std::size_t(y * side + x)], ch));
        }
        double sum = 0;
        int n = 0;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (x + dx >= 0 && x + dx < side && y + dy >= 0 && y + dy < side) {
                    sum += channel(p[std::size_t((y + dy) * side + x + dx)], ch);
                    ++n;
                }
            }
        }
        return sum / n;
    };
    std::array<double, 3> e{};
    for (int ch = 0; ch < 3; ++ch) {
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                e[std::size_t(ch)] += std::abs(value(got, x, y, ch) - value(want, x, y, ch));
            }
        }
        e[std::size_t(ch)] /= side * side;
    }
    return e;
}

std::vector<Rgb8> shown(const Palette &p) {
    std::vector<Rgb8> out;
    for (const std::uint8_t i : p.index) {
        EXPECT_LT(i, p.colours.size());
        out.push_back(p.colours[i < p.colours.size() ? i : 0]);
    }
    return out;
}

TEST(Palette, FewColoursAreKeptExactlyInTheOrderTheyAppear) {
    struct Case {
        int colours, size;
    };
    for (const Case c : {Case{2, 2}, Case{255, 255}, Case{256, 256}, Case{17, 256}}) {
        SCOPED_TRACE(std::to_string(c.colours) + " colours in " + std::to_string(c.size));
        std::vector<Rgb8> pixels;
        for (int i = 0; i < 1000; ++i) {
            // Each colour several times, not in order of value.
            const int k = (i * 7) % c.colours;
            pixels.push_back(Rgb8{static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(255 - k),
                                  static_cast<std::uint8_t>(k * 3)});
        }
        const Palette p = reduce_colours({pixels, 40, {}}, c.size);
        EXPECT_TRUE(p.exact);
        ASSERT_EQ(p.colours.size(), std::size_t(c.colours));
        EXPECT_EQ(rgb(p.colours[0]), rgb(pixels[0]));
        EXPECT_EQ(rgb(p.colours[1]), rgb(pixels[1]));
        const std::vector<Rgb8> out = shown(p);
        ASSERT_EQ(out.size(), pixels.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_EQ(rgb(out[i]), rgb(pixels[i])) << "pixel " << i;
        }
    }
}

TEST(Palette, AGradientOfManyColoursHasNoBands) {
    const std::vector<Rgb8> want = gradient();
    std::set<std::uint32_t> distinct;
    for (const Rgb8 c : want) {
        distinct.insert(rgb(c));
    }
    ASSERT_GT(distinct.size(), 1000U);

    const Palette p = reduce_colours({want, side, {}}, 255);
    EXPECT_FALSE(p.exact);
    EXPECT_LE(p.colours.size(), 255U);
    const std::vector<Rgb8> got = shown(p);
    ASSERT_EQ(got.size(), want.size());
    // The same palette, each pixel its nearest entry: steps between the entries, as bands.
    std::vector<Rgb8> banded;
    for (const Rgb8 c : want) {
        int best = 1 << 30;
        Rgb8 at{};
        for (const Rgb8 e : p.colours) {
            const int d = std::abs(c.r - e.r) + std::abs(c.g - e.g) + std::abs(c.b - e.b);
            if (d < best) {
                best = d;
                at = e;
            }
        }
        banded.push_back(at);
    }
    const std::array<double, 3> pixel = mean_error(got, want, false);
    const std::array<double, 3> blurred = mean_error(got, want, true);
    const std::array<double, 3> banded_blurred = mean_error(banded, want, true);
    std::printf(
        "pixel %.2f %.2f %.2f, blurred %.2f %.2f %.2f, nearest entries blurred %.2f %.2f "
        "%.2f\n",
        pixel[0], pixel[1], pixel[2], blurred[0], blurred[1], blurred[2], banded_blurred[0],
        banded_blurred[1], banded_blurred[2]);
    // This picture is all gradient, some 2,900 colours in 9,216 pixels, three for each entry:
    // pixel by pixel 5.9, 3.8 and 3.3 off, but blurred 1.3, 1.0 and 1.4, where the nearest
    // entries alone are 2.7, 2.7 and 0.9 (blue, slow along the diagonal, steps little).
    double sum = 0, banded_sum = 0;
    for (std::size_t ch = 0; ch < 3; ++ch) {
        SCOPED_TRACE("channel " + std::to_string(ch));
        EXPECT_LT(pixel[ch], 6.5);
        EXPECT_LT(blurred[ch], 1.5);
        sum += blurred[ch];
        banded_sum += banded_blurred[ch];
    }
    EXPECT_LT(sum, 0.7 * banded_sum);
}

TEST(Palette, PixelsNotCodedTakeNoEntryAndChangeNothing) {
    const std::vector<Rgb8> picture = gradient();
    // A square in the middle is not coded (it shows what it showed before).
    std::vector<std::uint8_t> coded(picture.size(), 1);
    std::size_t left_out = 0;
    for (int y = 30; y < 60; ++y) {
        for (int x = 20; x < 70; ++x) {
            coded[std::size_t(y * side + x)] = 0;
            ++left_out;
        }
    }
    const Palette p = reduce_colours({picture, side, coded}, 255);
    ASSERT_EQ(p.index.size(), picture.size() - left_out);

    // Whatever the left-out pixels hold, the coded ones get the same entries.
    std::vector<Rgb8> other = picture;
    for (std::size_t i = 0; i < other.size(); ++i) {
        if (!coded[i]) {
            other[i] = Rgb8{255, static_cast<std::uint8_t>(i), 0};
        }
    }
    const Palette q = reduce_colours({other, side, coded}, 255);
    EXPECT_EQ(p.index, q.index);
    ASSERT_EQ(p.colours.size(), q.colours.size());
    for (std::size_t k = 0; k < p.colours.size(); ++k) {
        EXPECT_EQ(rgb(p.colours[k]), rgb(q.colours[k])) << "entry " << k;
    }

    // Few coded colours are exact even where the left-out pixels have many.
    std::vector<std::uint8_t> one_row(picture.size(), 0);
    std::fill_n(one_row.begin(), side, 1);
    const Palette r = reduce_colours({picture, side, one_row}, 255);
    EXPECT_TRUE(r.exact);
    EXPECT_EQ(r.index.size(), std::size_t(side));
}

// A width of 0, one that does not divide the pixels, or fewer flags than pixels: each coded
// pixel still gets one entry near its colour, and nothing is read outside the picture (as the
// sanitizers see).
TEST(Palette, AnyShapeOfPictureCodesEachFlaggedPixelOnce) {
    const std::vector<Rgb8> picture = gradient();
    const std::vector<std::uint8_t> half(picture.size() / 2, 1);
    struct Case {
        const char *name;
        int width;
        std::span<const std::uint8_t> coded;
        std::size_t entries;
    };
    for (const Case c : {Case{"width 0: one row", 0, {}, picture.size()},
                         Case{"a width that does not divide them", 100, {}, picture.size()},
                         Case{"wider than all of them", 20000, {}, picture.size()},
                         Case{"flags for half of them", side, half, half.size()}}) {
        SCOPED_TRACE(c.name);
        const Palette p = reduce_colours({picture, c.width, c.coded}, 255);
        EXPECT_FALSE(p.exact);
        EXPECT_EQ(p.index.size(), c.entries);
        // Near their colours, every one: none left at entry 0 undiffused.
        const std::vector<Rgb8> got = shown(p);
        double off = 0;
        int far = 0;
        for (std::size_t i = 0; i < got.size() && i < c.entries; ++i) {
            const int d = std::abs(got[i].r - picture[i].r) + std::abs(got[i].g - picture[i].g) +
                          std::abs(got[i].b - picture[i].b);
            off += d;
            far += d > 96;
        }
        EXPECT_LT(off / double(c.entries), 20.0);
        EXPECT_EQ(far, 0);
    }
}

}  // namespace
