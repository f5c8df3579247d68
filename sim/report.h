// The report of a run on the simulated board (see sim.h), as hatsim reads it, and the ways a
// run ends with it written: at normal exit, at HATSIM_UNTIL, and on the signals that end a run.
#pragma once

#include <csignal>
#include <string>

namespace hatsim {

// Writes the report of the run so far to `path`; a file that cannot be written is said so on
// standard error (once). Uses only calls that a signal handler may make.
void write_report(const std::string &path);

// Starts the report of a run that has a report file: writes "running 1" there at once, so that
// hatsim knows that the program used the board even where it dies before the report is written;
// and from now on the signals that end a run (SIGINT, SIGTERM, SIGHUP and SIGQUIT, those the
// program left at their default action) end it as they would, with the trace written out and
// the report written first, by a watcher thread of the board's. Where the program handles one
// of them itself (Python's SIGINT, which raises KeyboardInterrupt), the board's handler goes in
// front of the program's: the watcher writes the report of the run so far, and the program's
// handler runs as before, so that a program that then ends by the signal (as Python does)
// leaves its report; the same signal again within 0.2 s is taken as the same (Ctrl-C reaches
// hatsim and the program, and hatsim passes its own on). No other signal is touched: SIGALRM
// and the rest are the program's.
void begin_report();

// Makes sure (once per process) that at normal exit the trace is written out and, where the
// board has a report file, the report is written.
void report_at_exit();

// Ends the run now, at HATSIM_UNTIL: writes out the trace, writes the report where the board has
// a report file (saying that the run ended there), flushes every stream, and ends the process
// with status 0.
[[noreturn]] void end_run();

// An ending signal that has come, or 0. Set by the signal handler, which does nothing else but
// wake the board's watcher thread; the watcher writes the report and ends the process once no
// lgpio call is running. Read at every call, so it is a variable that the calls see inline.
extern volatile std::sig_atomic_t pending_signal;

// Where the program is between calls or in a wait within one: gives the board to the watcher
// (lets it go, where this thread holds it) and waits for it to end the process.
[[noreturn]] void wait_for_the_end();

// Waits for the end where an ending signal has come. Called where the board is between calls
// or waits: at the start of every call, and between the steps of a real-time sleep.
inline void end_run_if_signalled() {
    if (pending_signal != 0) {
        wait_for_the_end();
    }
}

}  // namespace hatsim
