// What the terminal view's pictures are held to, computed from the definitions and not from the
// view's code: area averaging of the panel's 240 x 240 pixels in doubles, and xterm's
// 256-colour palette. Shared by the tests of the pieces and of whole runs.
#pragma once

#include <array>
#include <vector>

#include "sim/png.h"
#include "sim/sim.h"

namespace terminaltest {

// The frame (240 x 240, row by row) averaged down to side x side: each panel pixel weighted by
// the area of it that the output pixel covers.
std::vector<std::array<double, 3>> reference_scale(const std::vector<hatsim::Rgb8> &frame,
                                                   int side);

// xterm's entry `index` (16 to 255: the 6 x 6 x 6 cube, then the grey ramp) as 8-bit colour.
hatsim::Rgb8 xterm_entry(int index);

}  // namespace terminaltest
