// The terminal view's reference pictures, from their definitions.
#include "tests/terminal/reference_picture.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace terminaltest {

namespace {

// Averages a square frame in doubles and leaves the means unrounded, so that a caller can measure
// another scaler's rounding against them. Palette colours come from arithmetic on the index alone.
// The two calculations share no state.
constexpr int panel = hatsim::view_size;

// Intervals that do not meet give 0, never a negative weight.
double overlap(double a0, double a1, double b0, double b1) {
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

}  // namespace

std::vector<std::array<double, 3>> reference_scale(const std::vector<hatsim::Rgb8> &frame,
                                                   int side) {
    std::vector<std::array<double, 3>> out(std::size_t(side) * side);
    const double step = double(panel) / side;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            std::array<double, 3> sum{};
            double area = 0;
            // At side 100 the step is 2.4: output row 1 spans 2.4 to 4.8 and takes panel rows 2, 3
            // and 4 with weights 0.6, 1 and 0.8.
            for (int sy = int(y * step); sy < panel && sy < (y + 1) * step; ++sy) {
                const double wy = overlap(y * step, (y + 1) * step, sy, sy + 1);
                for (int sx = int(x * step); sx < panel && sx < (x + 1) * step; ++sx) {
                    const double w = wy * overlap(x * step, (x + 1) * step, sx, sx + 1);
                    const hatsim::Rgb8 c = frame[std::size_t(sy) * panel + sx];
                    sum[0] += w * c.r;
                    sum[1] += w * c.g;
                    sum[2] += w * c.b;
                    area += w;
                }
            }
            // Dividing by the summed weights keeps a uniform colour unchanged, up to
            // floating-point rounding.
            for (double &s : sum) {
                s /= area;
            }
            out[std::size_t(y) * side + x] = sum;
        }
    }
    return out;
}

hatsim::Rgb8 xterm_entry(int index) {
    if (index >= 232) {
        const auto v = std::uint8_t(8 + 10 * (index - 232));
        return {v, v, v};
    }
    constexpr int levels[] = {0, 95, 135, 175, 215, 255};
    // Entry 67 gives 51, whose base-6 digits 1, 2, 3 select 95, 135, 175. An index below 16 would
    // read outside the table.
    const int i = index - 16;
    return {std::uint8_t(levels[i / 36]), std::uint8_t(levels[i / 6 % 6]),
            std::uint8_t(levels[i % 6])};
}

}  // namespace terminaltest
