// The palette of one GIF image: a picture's colours exactly where it has few enough, else a
// palette chosen for that picture (k-means++ seeding, then k-medians on the exact colours),
// with Floyd-Steinberg error diffusion so that its gradients do not fall into bands.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/png.h"

namespace hatsim_tool {

struct Palette {
    std::vector<hatsim::Rgb8> colours;  // at most the size asked for
    std::vector<std::uint8_t> index;    // each coded pixel's entry in `colours`, in row order
    bool exact = true;                  // every pixel has its own colour
};

// A picture `width` pixels wide (0: one row), row by row. `coded` (one flag a pixel, or empty
// for all) marks the pixels that the image codes; the others keep what is shown already (GIF's
// transparent pixels): they take no entry and no share of the diffused error.
struct PaletteInput {
    std::span<const hatsim::Rgb8> pixels;
    int width = 0;
    std::span<const std::uint8_t> coded;
};

// A palette of at most `size` (2 to 256) colours for the coded pixels of `picture`. Where they
// have at most `size` colours, those, in the order in which they first appear, each pixel its
// own. Where they have more: `size` colours seeded by k-means++ and moved by rounds of weighted
// k-medians on the exact colours (each colour to the entry nearest in the sum of the channels'
// differences, green counting 1.5, each entry to the per-channel median of its pixels), which
// makes the mean error of each channel small; then the pixels take their entries by serpentine
// Floyd-Steinberg error diffusion, so that a gradient's steps between entries mix into it
// rather than show as bands. The same picture always gets the same palette.
//
// On the demo's bitmap (5,507 colours) that is a mean error of 2.97, 3.18 and 2.98 (red, green,
// blue) pixel by pixel, and of 0.65, 0.80 and 0.68 in the pictures blurred over 3 x 3 pixels,
// as an eye a little away sees them. Under 2 on every channel pixel by pixel is out of reach
// for any 255 or 256 colours: the three channels' errors of that picture add up to at least
// 6.14 whatever the palette (a Lagrangian lower bound of the k-medians problem), so one of them
// is 2.05 or more. The nearest entries alone, without the diffusion, come to 2.2 to 2.6 pixel
// by pixel but 1.8 to 1.9 blurred, in bands; the median cut and k-means that did so before
// were 3.0 to 3.3 and 2.45 blurred.
Palette reduce_colours(const PaletteInput &picture, int size);

}  // namespace hatsim_tool
