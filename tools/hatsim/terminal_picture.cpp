// hatsim --terminal: the panel's view fitted, area-averaged and turned into half-block cells and
// the escape sequences that draw the cells that changed.
#include "tools/hatsim/terminal_picture.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "sim/sim.h"

namespace hatsim_tool::terminal {

namespace {

constexpr int panel = hatsim::view_size;
constexpr int help_lines = 1;
constexpr int least_output_lines = 2;  // kept under the help line while the picture may shrink

// The levels of the 6 x 6 x 6 cube and the grey ramp of the xterm 256-colour palette.
constexpr std::array<int, 6> cube_levels = {0, 95, 135, 175, 215, 255};
constexpr int cube_base = 16;
constexpr int grey_base = 232;
constexpr int grey_count = 24;
constexpr int grey_first = 8, grey_step = 10;

constexpr const char *upper_half_block = "\u2580";  // fg: the upper pixel, bg: the lower one

// One source pixel's part of an output pixel along one axis: output pixel X covers
// [X * panel, (X + 1) * panel) and source pixel i covers [i * side, (i + 1) * side), in units
// of 1 / (panel * side) of the panel; the overlap is the weight, and they add up to `panel`.
struct Part {
    int source, weight;
};

std::vector<std::vector<Part>> parts(int side) {
    std::vector<std::vector<Part>> out(static_cast<std::size_t>(side));
    for (int x = 0; x < side; ++x) {
        const int lo = x * panel, hi = (x + 1) * panel;
        for (int i = lo / side; i < panel && i * side < hi; ++i) {
            const int w = std::min(hi, (i + 1) * side) - std::max(lo, i * side);
            if (w > 0) {
                out[static_cast<std::size_t>(x)].push_back({i, w});
            }
        }
    }
    return out;
}

int distance2(Rgb8 a, Rgb8 b) {
    const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

int nearest_level(int v) {
    int best = 0;
    for (int i = 1; i < int(cube_levels.size()); ++i) {
        if (std::abs(cube_levels[std::size_t(i)] - v) <
            std::abs(cube_levels[std::size_t(best)] - v)) {
            best = i;
        }
    }
    return best;
}

void append_colour(std::string &out, bool foreground, Rgb8 c, bool truecolor) {
    char buf[32];
    const int layer = foreground ? 38 : 48;
    if (truecolor) {
        std::snprintf(buf, sizeof buf, "\x1b[%d;2;%d;%d;%dm", layer, c.r, c.g, c.b);
    } else {
        std::snprintf(buf, sizeof buf, "\x1b[%d;5;%dm", layer, c.r);
    }
    out += buf;
}

}  // namespace

Layout fit(int columns, int rows) {
    Layout l;
    l.columns = std::max(0, columns);
    l.rows = std::max(0, rows);
    int picture_rows = l.rows - help_lines - least_output_lines;
    if (picture_rows < 1) {
        picture_rows = l.rows - help_lines;  // a very short terminal: the picture first
    }
    const int side = std::min({panel, l.columns, 2 * std::max(0, picture_rows)});
    l.side = side - side % 2;
    return l;
}

std::vector<Rgb8> scale_view(std::span<const std::uint16_t> view, int side, std::uint32_t light) {
    std::vector<Rgb8> out(std::size_t(side) * std::size_t(side));
    if (side <= 0) {
        return out;
    }
    const std::vector<std::vector<Part>> p = parts(side);
    // Across first: each row of the panel to `side` sums of weight `panel`.
    std::vector<std::array<int, 3>> across(std::size_t(panel) * std::size_t(side));
    for (int y = 0; y < panel; ++y) {
        for (int x = 0; x < side; ++x) {
            std::array<int, 3> sum{};
            for (const Part &q : p[std::size_t(x)]) {
                const Rgb8 c = hatsim::shown_rgb(view[std::size_t(y) * panel + q.source], light);
                sum[0] += c.r * q.weight;
                sum[1] += c.g * q.weight;
                sum[2] += c.b * q.weight;
            }
            across[std::size_t(y) * side + x] = sum;
        }
    }
    constexpr int whole = panel * panel;  // the weight of a whole output pixel
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            std::array<long, 3> sum{};
            for (const Part &q : p[std::size_t(y)]) {
                const std::array<int, 3> &a = across[std::size_t(q.source) * side + x];
                for (std::size_t k = 0; k < 3; ++k) {
                    sum[k] += long{a[k]} * q.weight;
                }
            }
            const auto mean = [&](std::size_t k) {
                return static_cast<std::uint8_t>((sum[k] + whole / 2) / whole);
            };
            out[std::size_t(y) * side + x] = Rgb8{mean(0), mean(1), mean(2)};
        }
    }
    return out;
}

std::uint8_t nearest_256(Rgb8 c) {
    const int ri = nearest_level(c.r), gi = nearest_level(c.g), bi = nearest_level(c.b);
    const auto cube = static_cast<std::uint8_t>(cube_base + 36 * ri + 6 * gi + bi);
    const int mean = (c.r + c.g + c.b) / 3;
    const int g = std::clamp((mean - grey_first + grey_step / 2) / grey_step, 0, grey_count - 1);
    const auto grey = static_cast<std::uint8_t>(grey_base + g);
    return distance2(c, colour_of_256(grey)) < distance2(c, colour_of_256(cube)) ? grey : cube;
}

Rgb8 colour_of_256(std::uint8_t index) {
    if (index >= grey_base) {
        const auto v = static_cast<std::uint8_t>(grey_first + grey_step * (index - grey_base));
        return {v, v, v};
    }
    const int i = std::max(0, index - cube_base);
    const auto level = [](int k) { return static_cast<std::uint8_t>(cube_levels[std::size_t(k)]); };
    return {level(i / 36 % 6), level(i / 6 % 6), level(i % 6)};
}

std::vector<Cell> cells_of(std::span<const Rgb8> picture, int side, bool truecolor) {
    std::vector<Cell> out(std::size_t(side / 2) * std::size_t(side));
    const auto as_sent = [truecolor](Rgb8 c) { return truecolor ? c : Rgb8{nearest_256(c), 0, 0}; };
    for (int row = 0; row < side / 2; ++row) {
        for (int x = 0; x < side; ++x) {
            out[std::size_t(row) * side + x] =
                Cell{as_sent(picture[std::size_t(2 * row) * side + x]),
                     as_sent(picture[std::size_t(2 * row + 1) * side + x])};
        }
    }
    return out;
}

std::string draw_changes(std::span<const Cell> shown, std::span<const Cell> next, int side,
                         bool truecolor) {
    std::string out;
    const bool all = shown.size() != next.size();
    bool have_colours = false;  // whether `fg` and `bg` are what the terminal has set now
    Rgb8 fg{}, bg{};
    for (int row = 0; row < side / 2; ++row) {
        int cursor = -1;  // the column the cursor is at in this row, -1 where unknown
        for (int x = 0; x < side; ++x) {
            const std::size_t i = std::size_t(row) * side + x;
            if (!all && shown[i] == next[i]) {
                continue;
            }
            if (cursor != x) {
                char buf[32];
                std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row + 1, x + 1);
                out += buf;
            }
            const Cell &c = next[i];
            const auto same = [truecolor](Rgb8 a, Rgb8 b) {
                return truecolor ? a.r == b.r && a.g == b.g && a.b == b.b : a.r == b.r;
            };
            if (!have_colours || !same(fg, c.top)) {
                append_colour(out, true, c.top, truecolor);
            }
            if (!have_colours || !same(bg, c.bottom)) {
                append_colour(out, false, c.bottom, truecolor);
            }
            have_colours = true;
            fg = c.top;
            bg = c.bottom;
            out += upper_half_block;
            cursor = x + 1;
        }
    }
    if (have_colours) {
        out += "\x1b[0m";
    }
    return out;
}

}  // namespace hatsim_tool::terminal
