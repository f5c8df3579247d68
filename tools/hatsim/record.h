// hatsim's --record: turns the simulated board's recording of every frame into a looping
// animated GIF, each frame shown for its time on the board.
//
// Every pixel keeps the panel's colour exactly (RGB565 widened to 8 bits a channel as in the
// PNG frames). A frame is drawn over the one before it, and only the pixels that changed are
// coded: their colours, in the order in which they first appear, are taken 255 at a time, and
// each such group becomes one sub-image with its own local palette whose 256th entry is
// transparent, so that a frame with more than 256 colours is exact too. The sub-images of a
// frame but the last are shown with no delay; the last carries the frame's duration in GIF's
// 10 ms steps, rounded on the total time since the first frame so that errors do not add up.
// A comment "frame N at T s" opens each frame.
#pragma once

#include <cstddef>
#include <string>

namespace hatsim_tool {

struct GifSummary {
    std::size_t frames = 0;      // panel frames in the animation
    std::size_t sub_images = 0;  // GIF images written for them
};

// Reads the recording file that the board wrote (sim/live_link.h) and writes the GIF at
// `scale` (each view pixel a scale x scale square). The last frame lasts until `end_time`. A
// run in which the panel received no frame gives one black frame for the whole run. Returns
// false with *error set when the recording cannot be read or the GIF cannot be written.
bool write_gif(const std::string &recording, double end_time, int scale, const std::string &gif,
               GifSummary *summary, std::string *error);

}  // namespace hatsim_tool

namespace hatsim_tool {

// --scale's value: 1 to 8, or 0 for anything else.
int parse_scale(const std::string &text);

// Whether `path` can be written (it is created, empty, where it did not exist).
bool can_write(const std::string &path);

// write_gif for hatsim's run, with one line on standard error about the result.
bool finish_recording(const std::string &recording, double end_time, int scale,
                      const std::string &gif);

}  // namespace hatsim_tool
