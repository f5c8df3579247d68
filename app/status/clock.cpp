// lcdhat-status's wall clock, on a real board or the simulated one.
#include "app/status/clock.h"

#include <time.h>

#include <utility>

namespace status {

namespace {

constexpr std::uint64_t ns_per_second = 1'000'000'000;
constexpr std::uint64_t ns_per_ms = 1'000'000;
// The board's clock is the system's wall clock; the simulated board's starts from 0. Read one after
// the other, the first two are this close at the most, however loaded the machine.
constexpr std::uint64_t same_clock_within_ns = 60 * ns_per_second;

std::uint64_t system_wall_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * ns_per_second +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace

Wall_Clock::Wall_Clock(lcdhat::Clock board_clock)
    : board_clock_(std::move(board_clock)),
      board_start_(board_clock_()),
      wall_start_(system_wall_ns()) {
    const std::uint64_t apart =
        board_start_ > wall_start_ ? board_start_ - wall_start_ : wall_start_ - board_start_;
    board_is_wall_ = apart < same_clock_within_ns;
}

std::uint64_t Wall_Clock::now_ns() const {
    if (board_is_wall_) {
        return system_wall_ns();  // stepped by NTP as the system's clock is
    }
    return wall_start_ + (board_clock_() - board_start_);
}

std::uint64_t Wall_Clock::now_ms() const {
    return now_ns() / ns_per_ms;
}

}  // namespace status
