// A GIF image's palette: exact, or chosen by k-means++ seeding and k-medians, and the pixels'
// entries by error diffusion.
#include "tools/hatsim/palette.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <unordered_map>

namespace hatsim_tool {

namespace {

using hatsim::Rgb8;

// Rounds of k-medians after the seeding; each costs a nearest-entry search for each distinct
// colour. They stop earlier once no colour changes its entry (on the demo's bitmap after 9:
// the rounds are a bound, seldom reached).
constexpr int refine_rounds = 40;

// Floyd-Steinberg's shares of a pixel's error, in sixteenths: the next pixel along the row,
// then below it behind, below, and below ahead.
constexpr int diffusion_whole = 16;
constexpr std::array<int, 4> diffusion_share = {7, 3, 5, 1};
constexpr int channel_max = 255;
constexpr std::array<int, 3> channel_weight = {2, 3, 2};  // red, green, blue

std::uint32_t key(Rgb8 c) {
    return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
}

using Colour = std::array<int, 3>;

Colour channels(Rgb8 c) {
    return {c.r, c.g, c.b};
}

// Entries back as the GIF's colours; every channel is within 0 to 255 (exact colours, medians
// of them).
std::vector<Rgb8> to_rgb8(const std::vector<Colour> &colours) {
    std::vector<Rgb8> out;
    out.reserve(colours.size());
    for (const Colour &c : colours) {
        out.push_back(Rgb8{static_cast<std::uint8_t>(c[0]), static_cast<std::uint8_t>(c[1]),
                           static_cast<std::uint8_t>(c[2])});
    }
    return out;
}

// The weighted sum of the channels' differences: summed over the pixels, the weighted sum of
// the three channels' mean errors, which the palette is chosen to make small. Green counts one
// and a half times: RGB565 has twice as many levels of it, so that at equal weights its error
// comes out nearly twice the others' (3.2 against 1.7 on the demo's bitmap), and the eye sees
// green's steps the most.
int distance(const Colour &a, const Colour &b) {
    return channel_weight[0] * std::abs(a[0] - b[0]) + channel_weight[1] * std::abs(a[1] - b[1]) +
           channel_weight[2] * std::abs(a[2] - b[2]);
}

// The nearest entry of a palette, found among the entries sorted by green: outwards from the
// colour's green, until green's difference alone is no nearer than the best found (which on
// the demo's bitmap looks at a tenth of the entries). Ties go to the entry first in the
// palette, as a search of all of them would.
class Nearest {
public:
    explicit Nearest(const std::vector<Colour> &palette) {
        for (std::size_t i = 0; i < palette.size(); ++i) {
            sorted_.push_back({palette[i], static_cast<std::uint8_t>(i)});
        }
        std::sort(sorted_.begin(), sorted_.end(), [](const Entry &a, const Entry &b) {
            return a.colour[1] != b.colour[1] ? a.colour[1] < b.colour[1] : a.at < b.at;
        });
    }

    std::uint8_t operator()(const Colour &c) const {
        const auto start =
            std::lower_bound(sorted_.begin(), sorted_.end(), c[1],
                             [](const Entry &e, int green) { return e.colour[1] < green; });
        int best = std::numeric_limits<int>::max();
        std::uint8_t at = 0;
        const auto consider = [&](const Entry &e) {
            const int d = distance(c, e.colour);
            if (d < best || (d == best && e.at < at)) {
                best = d;
                at = e.at;
            }
        };
        const auto green_apart = [&](const Entry &e) {
            return channel_weight[1] * std::abs(e.colour[1] - c[1]);
        };
        for (auto up = start; up != sorted_.end() && green_apart(*up) <= best; ++up) {
            consider(*up);
        }
        for (auto down = start; down != sorted_.begin() && green_apart(*(down - 1)) <= best;) {
            --down;
            consider(*down);
        }
        return at;
    }

private:
    struct Entry {
        Colour colour;
        std::uint8_t at;  // in the palette
    };
    std::vector<Entry> sorted_;
};

// The weighted median of one channel's values 0 to 255 given as a histogram of weights; where
// the weight is split evenly between two values, the value halfway between them (as near in
// the sum of differences, nearer in the squared ones).
int median(const std::array<std::uint32_t, channel_max + 1> &histogram, std::uint64_t total) {
    std::uint64_t below = 0;
    for (int v = 0; v <= channel_max; ++v) {
        below += histogram[std::size_t(v)];
        if (2 * below > total) {
            return v;
        }
        if (2 * below == total) {
            int next = v + 1;
            while (next < channel_max && histogram[std::size_t(next)] == 0) {
                ++next;
            }
            return (v + next + 1) / 2;
        }
    }
    return channel_max;
}

// Whether the image codes pixel `i`: all do where no flags are given; past the flags given,
// none.
bool is_coded(const PaletteInput &picture, std::size_t i) {
    return picture.coded.empty() || (i < picture.coded.size() && picture.coded[i] != 0);
}

struct Distinct {
    std::vector<Colour> colours;       // in order of first appearance
    std::vector<std::uint32_t> count;  // pixels of each
    std::vector<std::size_t> of;       // each coded pixel's colour, in row order
};

Distinct distinct_colours(const PaletteInput &picture) {
    Distinct d;
    std::unordered_map<std::uint32_t, std::size_t> slot;
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        if (!is_coded(picture, i)) {
            continue;
        }
        const Rgb8 c = picture.pixels[i];
        const auto [it, added] = slot.try_emplace(key(c), d.colours.size());
        if (added) {
            d.colours.push_back(channels(c));
            d.count.push_back(0);
        }
        ++d.count[it->second];
        d.of.push_back(it->second);
    }
    return d;
}

// k-means++ seeding (Arthur and Vassilvitskii), weighted by the pixels of each colour and with
// the greedy choice of the best of a few candidates at each step: the first entry a colour
// drawn by its pixels, each next one drawn by pixels times the distance to the nearest entry so
// far. The generator is seeded with a constant, so that the same run makes the same file.
std::vector<Colour> spread_seeds(const Distinct &d, int size) {
    constexpr std::uint32_t seed = 5489;
    constexpr int candidates = 2;
    std::mt19937 random(seed);
    const auto draw = [&](const std::vector<std::uint64_t> &weights, std::uint64_t total) {
        // A value below `total` from two 32-bit draws (std::uniform_int_distribution would do,
        // but its draws differ between standard libraries).
        const std::uint64_t high = random();
        const std::uint64_t r = (high << 32 | random()) % total;
        std::uint64_t below = 0;
        for (std::size_t i = 0; i < weights.size(); ++i) {
            below += weights[i];
            if (r < below) {
                return i;
            }
        }
        return weights.size() - 1;
    };
    const std::size_t n = d.colours.size();
    std::vector<std::uint64_t> weight(n);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        weight[i] = d.count[i];
        total += weight[i];
    }
    std::vector<Colour> palette{d.colours[draw(weight, total)]};
    std::vector<int> near(n);
    for (std::size_t i = 0; i < n; ++i) {
        near[i] = distance(d.colours[i], palette[0]);
    }
    std::vector<int> trial(n), best_near(n);
    while (palette.size() < std::size_t(size)) {
        total = 0;
        for (std::size_t i = 0; i < n; ++i) {
            weight[i] = std::uint64_t{d.count[i]} * std::uint64_t(near[i]);
            total += weight[i];
        }
        if (total == 0) {
            break;  // every colour is an entry already
        }
        std::uint64_t best_cost = std::numeric_limits<std::uint64_t>::max();
        std::size_t best = 0;
        for (int t = 0; t < candidates; ++t) {
            const std::size_t c = draw(weight, total);
            std::uint64_t cost = 0;
            for (std::size_t i = 0; i < n; ++i) {
                trial[i] = std::min(near[i], distance(d.colours[i], d.colours[c]));
                cost += std::uint64_t{d.count[i]} * std::uint64_t(trial[i]);
            }
            if (cost < best_cost) {
                best_cost = cost;
                best = c;
                best_near.swap(trial);
            }
        }
        palette.push_back(d.colours[best]);
        near.swap(best_near);
    }
    return palette;
}

// Weighted k-medians: each distinct colour to its nearest entry, each entry to the per-channel
// median of its colours, until nothing moves.
void refine(std::vector<Colour> &palette, const Distinct &d) {
    using Histogram = std::array<std::uint32_t, channel_max + 1>;
    std::vector<std::uint8_t> entry(d.colours.size());
    {
        const Nearest nearest(palette);
        for (std::size_t i = 0; i < d.colours.size(); ++i) {
            entry[i] = nearest(d.colours[i]);
        }
    }
    std::vector<std::array<Histogram, 3>> histograms(palette.size());
    std::vector<std::uint64_t> weight(palette.size());
    for (int round = 0; round < refine_rounds; ++round) {
        std::fill(histograms.begin(), histograms.end(), std::array<Histogram, 3>{});
        std::fill(weight.begin(), weight.end(), 0);
        for (std::size_t i = 0; i < d.colours.size(); ++i) {
            auto &h = histograms[entry[i]];
            for (std::size_t c = 0; c < 3; ++c) {
                h[c][std::size_t(d.colours[i][c])] += d.count[i];
            }
            weight[entry[i]] += d.count[i];
        }
        for (std::size_t k = 0; k < palette.size(); ++k) {
            if (weight[k] > 0) {
                for (std::size_t c = 0; c < 3; ++c) {
                    palette[k][c] = median(histograms[k][c], weight[k]);
                }
            }
        }
        bool moved = false;
        const Nearest nearest(palette);
        for (std::size_t i = 0; i < d.colours.size(); ++i) {
            const std::uint8_t e = nearest(d.colours[i]);
            moved = moved || e != entry[i];
            entry[i] = e;
        }
        if (!moved) {
            break;
        }
    }
}

// Serpentine Floyd-Steinberg: each coded pixel, with the error its coded neighbours passed on
// to it, takes its nearest entry and passes on what that entry misses. Errors are kept in
// sixteenths of a step, so that little of them is lost to rounding.
std::vector<std::uint8_t> diffuse(const PaletteInput &picture, const std::vector<Colour> &palette) {
    const std::size_t size = picture.pixels.size();
    const std::size_t width = picture.width > 0 ? std::size_t(picture.width) : size;
    const std::size_t height = width > 0 ? (size + width - 1) / width : 0;
    const auto coded = [&](std::size_t y, std::size_t x) {
        const std::size_t i = y * width + x;
        return i < size && is_coded(picture, i);
    };
    const Nearest nearest(palette);
    // Two rows of carried error: this one and the one below, each with a column either side.
    std::array<std::vector<Colour>, 2> carried;
    carried[0].assign(width + 2, Colour{});
    carried[1].assign(width + 2, Colour{});
    std::vector<std::uint8_t> at(picture.pixels.size());
    for (std::size_t y = 0; y < height; ++y) {
        std::vector<Colour> &here = carried[y % 2];
        std::vector<Colour> &below = carried[(y + 1) % 2];
        std::fill(below.begin(), below.end(), Colour{});
        const bool forward = y % 2 == 0;
        for (std::size_t step = 0; step < width; ++step) {
            const std::size_t x = forward ? step : width - 1 - step;
            if (!coded(y, x)) {
                continue;
            }
            const std::size_t col = x + 1;  // in the carried rows
            // What the pixel wants, in sixteenths: its colour and the error carried to it,
            // kept within the channels' range so that no error is carried that no entry can
            // take back (which would smear along a row beside black or white).
            const Colour exact = channels(picture.pixels[y * width + x]);
            Colour wanted, want;
            for (std::size_t c = 0; c < 3; ++c) {
                wanted[c] = std::clamp(exact[c] * diffusion_whole + here[col][c], 0,
                                       channel_max * diffusion_whole);
                want[c] = (wanted[c] + diffusion_whole / 2) / diffusion_whole;
            }
            const std::uint8_t e = nearest(want);
            at[y * width + x] = e;
            const std::size_t ahead = forward ? col + 1 : col - 1;
            const std::size_t behind = forward ? col - 1 : col + 1;
            const bool has_ahead = forward ? x + 1 < width : x > 0;
            const bool has_behind = forward ? x > 0 : x + 1 < width;
            const bool has_below = y + 1 < height;
            for (std::size_t c = 0; c < 3; ++c) {
                const int miss = wanted[c] - palette[e][c] * diffusion_whole;
                const auto share = [&](int s) { return miss * s / diffusion_whole; };
                if (has_ahead && coded(y, ahead - 1)) {
                    here[ahead][c] += share(diffusion_share[0]);
                }
                if (has_below) {
                    if (has_behind && coded(y + 1, behind - 1)) {
                        below[behind][c] += share(diffusion_share[1]);
                    }
                    if (coded(y + 1, x)) {
                        below[col][c] += share(diffusion_share[2]);
                    }
                    if (has_ahead && coded(y + 1, ahead - 1)) {
                        below[ahead][c] += share(diffusion_share[3]);
                    }
                }
            }
        }
    }
    return at;
}

}  // namespace

Palette reduce_colours(const PaletteInput &picture, int size) {
    Palette p;
    const Distinct d = distinct_colours(picture);
    if (d.colours.size() <= std::size_t(size)) {
        p.colours = to_rgb8(d.colours);
        p.index.resize(d.of.size());
        for (std::size_t i = 0; i < d.of.size(); ++i) {
            p.index[i] = static_cast<std::uint8_t>(d.of[i]);
        }
        return p;
    }
    p.exact = false;
    std::vector<Colour> palette = spread_seeds(d, size);
    refine(palette, d);
    p.colours = to_rgb8(palette);
    const std::vector<std::uint8_t> at = diffuse(picture, palette);
    p.index.reserve(d.of.size());
    for (std::size_t i = 0; i < at.size(); ++i) {
        if (is_coded(picture, i)) {
            p.index.push_back(at[i]);
        }
    }
    return p;
}

}  // namespace hatsim_tool
