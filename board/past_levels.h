// What the simulated board tells beyond lgpio's interface: the levels the program's lines had at
// an earlier time of the board's clock, read without a call's cost and left out of the trace.
// lcdhat::Board::read_past (lcdhat/board.h) is its one caller, for the keys' sampling on the
// simulated board (lcdhat/keys.h says why); sim/past_levels.cpp provides it.
//
// Where the library links the real lgpio the function is declared weak: it is there only where
// hatsim's board library stands in front of lgpio (hatsim's LD_PRELOAD), and null on a
// Raspberry Pi.
#pragma once

#include <cstdint>

extern "C" {

// For each of `count` lines, bit i for gpios[i]: the level that lgGpioRead on `handle` would
// have given at the board's time at_ns (lguTimestamp's nanoseconds; a time still to come is
// taken as now). Returns the count, or lgpio's error code: a handle that is no open chip's, a
// line that is not claimed on it, more than 64 lines.
#if __has_include(<lgpio.h>) && !defined(LCDHAT_FORCE_SIM)
[[gnu::weak]]
#endif
int hatsim_levels_at(int handle, int count, const int *gpios, uint64_t at_ns, uint64_t *levels);
}
