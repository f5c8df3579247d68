// hatsim's --record: turns the simulated board's recording of every frame (each picture that
// the program finished, as --frames takes them) into a looping animation, each frame shown for
// its time on the board: a GIF, or a lossless WebP.
//
// GIF: one image for each panel frame, drawn over the one before it, coding only the pixels that
// changed, with its own local palette, and carrying the frame's duration in GIF's 10 ms steps,
// rounded on the total time since the first frame so that errors do not add up (browsers show
// an image of no delay for about 0.1 s, so a frame split into several images would not play at
// its time). Colours are the panel's exactly as the PNG frames have them (sim/png.h's
// shown_rgb: RGB565 widened to 8 bits a channel, under the backlight's light) in a frame of at most
// 256 colours; a frame of more gets a palette of 255 chosen for it (palette.h) and the transparent
// entry. A comment "frame N at T s" opens each frame.
//
// WebP (a FILE ending in .webp): lossless, so every colour is exact, with the frames' times in
// milliseconds, rounded the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "sim/live_link.h"

namespace hatsim_tool {

struct GifSummary {
    std::size_t frames = 0;      // panel frames in the animation
    std::size_t sub_images = 0;  // GIF images written for them
};

// One frame of the board's recording file.
struct RecordedFrame {
    hatsim::RecordHeader header{};
    std::vector<std::uint16_t> view = std::vector<std::uint16_t>(hatsim::view_pixels);
};
// The next whole frame of the recording; false at its end (a frame cut short by the end of
// the program is left out).
bool read_frame(std::istream &in, RecordedFrame *f);
// The recording's first frame, or where the panel never received one, a black frame at time 0
// (it stayed dark for the whole run); gives the time the animation starts at.
double read_first_frame(std::istream &in, RecordedFrame *f);

// Reads the recording file that the board wrote (sim/live_link.h) and writes the GIF at
// `scale` (each view pixel a scale x scale square). The last frame lasts until `end_time`. A
// run in which the panel received no frame gives one black frame for the whole run. Returns
// false with *error set when the recording cannot be read or the GIF cannot be written.
bool write_gif(const std::string &recording, double end_time, int scale, const std::string &gif,
               GifSummary *summary, std::string *error);

// The same as a lossless animated WebP (libwebpmux's WebPAnimEncoder), looping, each frame
// lasting from its time to the next one's in milliseconds since the first frame.
bool write_webp(const std::string &recording, double end_time, int scale, const std::string &webp,
                GifSummary *summary, std::string *error);

// Whether a recording named `path` is a WebP (its extension .webp, in any case).
bool is_webp(const std::string &path);

}  // namespace hatsim_tool

namespace hatsim_tool {

// --scale's value: 1 to 8, or 0 for anything else.
int parse_scale(const std::string &text);

// Whether `path` can be written (it is created, empty, where it did not exist).
bool can_write(const std::string &path);

// write_gif or write_webp (by the name) for hatsim's run, with one line on standard error about
// the result.
bool finish_recording(const std::string &recording, double end_time, int scale,
                      const std::string &gif);

}  // namespace hatsim_tool
