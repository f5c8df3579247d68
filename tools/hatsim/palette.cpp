// A GIF image's palette: exact, or chosen by median cut and refined by k-means.
#include "tools/hatsim/palette.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <unordered_map>

namespace hatsim_tool {

namespace {

using hatsim::Rgb8;

// Rounds of k-means after the median cut; each costs colours x size distances. They stop
// earlier once no colour changes its entry.
constexpr int refine_rounds = 16;

std::uint32_t key(Rgb8 c) {
    return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
}

int distance2(Rgb8 a, Rgb8 b) {
    const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

std::uint8_t nearest(Rgb8 c, const std::vector<Rgb8> &palette) {
    int best = std::numeric_limits<int>::max();
    std::size_t at = 0;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const int d = distance2(c, palette[i]);
        if (d < best) {
            best = d;
            at = i;
        }
    }
    return static_cast<std::uint8_t>(at);
}

}  // namespace

Palette reduce_colours(std::span<const Rgb8> pixels, int size) {
    Palette p;
    p.index.resize(pixels.size());
    // The distinct colours, in order of first appearance, with how many pixels have each.
    std::unordered_map<std::uint32_t, std::size_t> slot;
    std::vector<Rgb8> distinct;
    std::vector<std::size_t> count;
    std::vector<std::size_t> pixel_slot(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const auto [it, added] = slot.try_emplace(key(pixels[i]), distinct.size());
        if (added) {
            distinct.push_back(pixels[i]);
            count.push_back(0);
        }
        ++count[it->second];
        pixel_slot[i] = it->second;
    }
    if (distinct.size() <= std::size_t(size)) {
        p.colours = distinct;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            p.index[i] = static_cast<std::uint8_t>(pixel_slot[i]);
        }
        return p;
    }
    p.exact = false;

    // giflib's median cut over all the pixels, as one row.
    std::vector<GifByteType> r(pixels.size()), g(pixels.size()), b(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        r[i] = pixels[i].r;
        g[i] = pixels[i].g;
        b[i] = pixels[i].b;
    }
    std::vector<GifByteType> out(pixels.size());
    std::vector<GifColorType> map(static_cast<std::size_t>(size));
    int map_size = size;
    if (GifQuantizeBuffer(static_cast<unsigned>(pixels.size()), 1, &map_size, r.data(), g.data(),
                          b.data(), out.data(), map.data()) == GIF_OK &&
        map_size > 0) {
        for (int i = 0; i < map_size; ++i) {
            p.colours.push_back(
                Rgb8{map[std::size_t(i)].Red, map[std::size_t(i)].Green, map[std::size_t(i)].Blue});
        }
    } else {
        // giflib could not: k-means from the most common colours instead.
        std::vector<std::size_t> order(distinct.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        std::partial_sort(order.begin(), order.begin() + size, order.end(),
                          [&](std::size_t a, std::size_t c) { return count[a] > count[c]; });
        for (int i = 0; i < size; ++i) {
            p.colours.push_back(distinct[order[std::size_t(i)]]);
        }
    }

    std::vector<std::uint8_t> entry(distinct.size());
    for (std::size_t d = 0; d < distinct.size(); ++d) {
        entry[d] = nearest(distinct[d], p.colours);
    }
    for (int round = 0; round < refine_rounds; ++round) {
        std::vector<std::array<std::uint64_t, 4>> sum(p.colours.size());  // r, g, b, weight
        for (std::size_t d = 0; d < distinct.size(); ++d) {
            auto &s = sum[entry[d]];
            s[0] += std::uint64_t{distinct[d].r} * count[d];
            s[1] += std::uint64_t{distinct[d].g} * count[d];
            s[2] += std::uint64_t{distinct[d].b} * count[d];
            s[3] += count[d];
        }
        for (std::size_t k = 0; k < p.colours.size(); ++k) {
            const auto &s = sum[k];
            if (s[3] > 0) {
                const auto mean = [&](std::size_t c) {
                    return static_cast<std::uint8_t>((s[c] + s[3] / 2) / s[3]);
                };
                p.colours[k] = Rgb8{mean(0), mean(1), mean(2)};
            }
        }
        bool moved = false;
        for (std::size_t d = 0; d < distinct.size(); ++d) {
            const std::uint8_t e = nearest(distinct[d], p.colours);
            moved = moved || e != entry[d];
            entry[d] = e;
        }
        if (!moved) {
            break;
        }
    }
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        p.index[i] = entry[pixel_slot[i]];
    }
    return p;
}

}  // namespace hatsim_tool
