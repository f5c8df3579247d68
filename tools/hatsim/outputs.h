// The files that a run writes besides the program's own: checked before the program starts, so
// that one that cannot be written stops the run at once; and the frames folder tidied after it.
#pragma once

#include <filesystem>

namespace hatsim_tool {

// Makes the frames folder where missing and checks that a file can be made in it; a misuse
// (exit status 2) where not.
void check_frames_folder(const std::filesystem::path &dir);

// Checks that the trace file can be written (it is made, empty, where it did not exist); a
// misuse where not.
void check_trace_file(const std::filesystem::path &file);

// Removes what a program killed while it wrote a frame left of it: its temporary file, never
// named as a frame. Gives how many there were.
int remove_partial_frames(const std::filesystem::path &dir);

}  // namespace hatsim_tool
