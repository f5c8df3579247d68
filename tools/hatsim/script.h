// hatsim's key script: read once and checked before anything is started; the text that was
// checked is what the board is handed.
#pragma once

#include <filesystem>
#include <string>

namespace hatsim_tool {

// Reads the key script to its end (a file, a pipe, a FIFO) and checks it; gives its text. A
// script that cannot be read (also a folder) is a misuse; one with a bad line is reported as
// "FILE:LINE: MESSAGE"; both end hatsim with exit status 2.
std::string checked_key_script(const std::filesystem::path &file);

}  // namespace hatsim_tool
