// Clocks that the core's timed objects (Keys) take: a callable giving nanoseconds on a clock
// that does not go back, from any origin.
//
// Thread-safety: board_clock's callable may be called from any thread (the Board's clock is);
// steady_clock's too.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "lcdhat/board.h"

namespace lcdhat {

using Clock = std::function<std::uint64_t()>;

// The Board's clock (Board::now_ns, lgpio's lguTimestamp): the simulated board's own time under
// hatsim; on a Raspberry Pi the system's real-time clock, which a time service may set forward
// or back (the Keys never go back on it).
inline Clock board_clock(std::shared_ptr<const Board> board) {
    return [board = std::move(board)] { return board->now_ns(); };
}

// The machine's monotonic clock: never set, but not the simulated board's time.
inline Clock steady_clock() {
    return [] {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    };
}

}  // namespace lcdhat
