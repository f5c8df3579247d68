// The palette of one GIF image: a picture's colours exactly where it has few enough, else a
// palette chosen for that picture (giflib's median cut, then refined on the exact colours).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/png.h"

namespace hatsim_tool {

struct Palette {
    std::vector<hatsim::Rgb8> colours;  // at most the size asked for
    std::vector<std::uint8_t> index;    // each pixel's entry in `colours`
    bool exact = true;                  // every pixel has its own colour
};

// A palette of at most `size` (2 to 256) colours for `pixels`. Where they have at most `size`
// colours, those, in the order in which they first appear. Where they have more, `size` colours
// chosen by giflib's median cut (GifQuantizeBuffer) and then moved by a few rounds of k-means
// (each entry the mean of the exact colours nearest to it): the median cut works on 5 bits a
// channel, and the rounds take away the error that its truncation leaves. Each pixel then
// gets the entry nearest to its colour.
Palette reduce_colours(std::span<const hatsim::Rgb8> pixels, int size);

}  // namespace hatsim_tool
