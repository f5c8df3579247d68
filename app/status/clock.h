// The time lcdhat-status shows and refreshes by: the system's wall clock on a real board; on the
// simulated board, the wall clock at the start plus the board's own clock since, so that the
// clock on the page and the refreshes follow simulated time.
#pragma once

#include <cstdint>

#include "lcdhat/clock.h"

namespace status {

class Wall_Clock {
public:
    // Reads the board's clock (lcdhat::board_clock: lgpio's, which on a Raspberry Pi is the
    // system's wall clock) and the system's, and tells from them which board this is.
    explicit Wall_Clock(lcdhat::Clock board_clock);

    // Nanoseconds since the epoch.
    std::uint64_t now_ns() const;
    std::uint64_t now_ms() const;

private:
    lcdhat::Clock board_clock_;
    bool board_is_wall_;         // the board's clock is the system's wall clock itself
    std::uint64_t board_start_;  // the board's clock at the start
    std::uint64_t wall_start_;   // the system's wall clock at the start
};

}  // namespace status
