// The report of a run on the simulated board (see sim.h), as hatsim reads it, and the ways a
// run ends with it written.
#pragma once

#include <string>

namespace hatsim {

// Writes the report of the run so far to `path`; a file that cannot be written is said so on
// standard error.
void write_report(const std::string &path);

// Makes sure (once per process) that at normal exit the trace is flushed and, where the board
// has a report file, the report is written.
void report_at_exit();

// Ends the run now: writes the report where the board has a report file, flushes the trace and
// every stream, and ends the process with status 0.
[[noreturn]] void end_run();

}  // namespace hatsim
