// The environment in which hatsim starts the program: the simulated board's settings of the run.
#pragma once

#include <string>
#include <vector>

#include "tools/hatsim/options.h"

namespace hatsim_tool {

// The files that hatsim hands to the board, by the names under which the program opens them.
struct BoardFiles {
    std::string keys;            // the key script as hatsim checked it; empty: none
    std::string report;          // the board's report
    std::string record;          // the recording; empty: none
    std::string cpuinfo_folder;  // --pi: the folder of the model's files (HATSIM_MODEL_DIR)
    std::string model_files;     // --pi: the files library to put in front of the program
    std::string clock;           // on the simulated clock: the clock library, the same
};

// The program's environment: hatsim's own, less any HATSIM_* settings it inherited, plus the
// settings of this run (`preload`: the board library to put in front of the program, empty for
// none).
std::vector<std::string> program_environment(const Options &o, const BoardFiles &files,
                                             const std::string &preload);

// The strings as the null-terminated array that exec takes; points into `strings`.
std::vector<char *> c_strings(std::vector<std::string> &strings);

}  // namespace hatsim_tool
