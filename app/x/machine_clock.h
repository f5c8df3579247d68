// The machine's monotonic clock and a sleep on it, for what lcdhat-x times in real time (the X
// server's start, a program's end, whether the board's clock is simulated). Read by system calls
// of their own: under hatsim the program's clocks and sleeps of the C library follow the
// simulated board's time, which the X server and its programs do not.
//
// Thread-safety: both may be called from any thread.
#pragma once

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

namespace lcdx {

struct machine_clock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<machine_clock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept {
        timespec ts{};
        ::syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &ts);
        return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
    }
};

inline void machine_sleep(std::chrono::nanoseconds duration) {
    if (duration <= duration.zero()) {
        return;
    }
    constexpr std::int64_t ns_per_s = 1'000'000'000;
    const std::int64_t ns = duration.count();
    timespec request{static_cast<time_t>(ns / ns_per_s), static_cast<long>(ns % ns_per_s)};
    timespec remain{};
    while (::syscall(SYS_clock_nanosleep, CLOCK_MONOTONIC, 0, &request, &remain) != 0 &&
           errno == EINTR) {
        request = remain;
    }
}

}  // namespace lcdx
