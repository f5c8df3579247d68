// The environment in which hatsim starts the program: the simulated board's settings of the run.
#pragma once

#include <string>
#include <vector>

#include "tools/hatsim/options.h"

namespace hatsim_tool {

// The program's environment: hatsim's own, less any HATSIM_* settings it inherited, plus the
// settings of this run (`report`: the board's report file; `preload`: the board library to put
// in front of the program, empty for none).
std::vector<std::string> program_environment(const Options &o, const std::string &report,
                                             const std::string &preload);

// The strings as the null-terminated array that exec takes; points into `strings`.
std::vector<char *> c_strings(std::vector<std::string> &strings);

}  // namespace hatsim_tool
