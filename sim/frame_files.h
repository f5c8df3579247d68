// The frames folder (HATSIM_FRAMES): a PNG of the view after each frame, written under a
// temporary name and then renamed to the frame's, so that a frame's name never holds a partial
// picture; the frames that cannot be written are counted, with the first reason, for the report.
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

// Writes the view to `dir` after every frame from now on (the folder must exist).
void write_frames_to(const std::string &dir);

// The frames that could not be written since write_frames_to.
const LostFrames &lost_frames();

}  // namespace hatsim
