// hatsim's key script: read and checked before anything is started.
#pragma once

#include <filesystem>

namespace hatsim_tool {

// Reads and checks the key script. A script that cannot be read or has a bad line is a
// misuse: "FILE:LINE: MESSAGE" and exit status 2.
void check_key_script(const std::filesystem::path &file);

}  // namespace hatsim_tool
