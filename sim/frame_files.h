// The frames folder (HATSIM_FRAMES): a PNG of each picture that the program finished (sim.h:
// on_picture), under the backlight's light; or, for debugging the link
// (HATSIM_FRAMES_EVERY_WINDOW=1), of the view after each window written, lit or dark as the
// backlight's line is. Each is written under a temporary name and then renamed to the frame's,
// so that a frame's name never holds a partial picture; the frames that cannot be written are
// counted, with the first reason, for the report.
#pragma once

#include <cstdint>
#include <string>

namespace hatsim {

// Digits of a frame's number in its file name: names sort in frame order up to 10^8 frames.
inline constexpr int frame_number_digits = 8;

// The file name of frame `frame` at `time`: frame-NNNNNNNN-SSS.SSSSSSs.png.
std::string frame_file_name(std::uint64_t frame, double time);

struct LostFrames {
    std::uint64_t count = 0;
    std::string first;  // "FILE: REASON" of the first frame lost
};

// What a frame is: a picture finished (the default), or every window written.
enum class FrameRule { pictures, every_window };

// Writes each frame from now on to `dir` (the folder must exist).
void write_frames_to(const std::string &dir, FrameRule rule = FrameRule::pictures);

// The rule of the frames written; the pictures' where none are.
FrameRule frame_rule();

// The frames of the run so far, by the rule of the frames written.
std::uint64_t frames_of_run();

// The frames that could not be written since write_frames_to.
const LostFrames &lost_frames();

}  // namespace hatsim
