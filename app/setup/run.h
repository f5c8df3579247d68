// lcdhat-setup's commands carried out: kernel, library and status, on the files under the
// options' root. Everything it says goes to `out`; a refusal or failure is one line on `err`.
//
// Thread-safety: one run at a time per set of files.
#pragma once

#include <ostream>

#include "app/setup/options.h"

namespace lcdhat::setup {

// The exit status: 0 done (or nothing to do), 1 refused or failed, 2 a bad command line.
int run(const Options &options, std::ostream &out, std::ostream &err);

}  // namespace lcdhat::setup
