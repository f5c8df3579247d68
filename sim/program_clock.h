// The seam between the simulated board and hatsim's clock library (libhatsim_clock.so,
// sim/clock_library.cpp), which hatsim puts in front of the program so that the program's own
// clocks and sleeps follow the board's time: the C interface that the two sides share, and the
// board's side of it (sim/program_clock.cpp).
//
// The clock library defines hatsim_clock_attach. The board looks it up in the process's global
// scope once it has been powered up from hatsim's environment on the simulated clock, and hands
// it the board's time and sleep; the library answers with the machine's own clocks, which the
// board then uses for the waits that must stay real (its watcher's polls, the live link's
// stamps). Where the library is not there (a test, a run with --realtime, a program started
// without hatsim) nothing is attached and the board's real clocks are the C library's.
//
// Thread-safety: attach_program_clock() is called once per power-up by the thread that
// configures the board; real_monotonic_ns() and real_sleep() may be called from any thread.
#pragma once

#include <time.h>

#include <atomic>
#include <cstdint>

extern "C" {

// What the board gives the clock library. `now`: the board's time in seconds, read without
// moving it; `sleep`: lets `seconds` pass on the board as lguSleep does (it may end the run at
// HATSIM_UNTIL and not return). Both may be called from any thread.
struct hatsim_board_clock {
    double (*now)();
    void (*sleep)(double seconds);
};

// The machine's own clock and sleep, as the C library has them behind the clock library.
struct hatsim_real_clock {
    int (*clock_gettime)(clockid_t clock, struct timespec *ts);
    int (*clock_nanosleep)(clockid_t clock, int flags, const struct timespec *request,
                           struct timespec *remain);
};

// Defined by the clock library: from this call on the program's clocks read the board's time.
// The board passed must live for the rest of the process.
using hatsim_clock_attach_fn = const hatsim_real_clock *(*)(const hatsim_board_clock *board);
}

namespace hatsim {

inline constexpr const char *clock_attach_symbol = "hatsim_clock_attach";

// The board's side of the program's clock (sim/lgpio_calls.cpp): the board's time, read as a
// call would see it but neither traced nor charged, without a lock or an allocation; and a sleep of
// the program's (nanosleep and the like), which passes on the board as lguSleep's does (the alerts'
// reports delivered on the way, the run ended at its stop time) but is not one of lgpio's calls and
// is not traced.
double program_time();
void program_sleep(double seconds);

// Where the clock library is in the process: attaches the board's clock to it. Returns whether
// it was there.
bool attach_program_clock();

// The machine's monotonic clock in nanoseconds, and a sleep on it, whatever the program's
// clocks show.
std::int64_t real_monotonic_ns();
void real_sleep(std::int64_t nanoseconds);

}  // namespace hatsim
