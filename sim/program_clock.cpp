// The board's side of the program's clock: attaching the board's time to hatsim's clock
// library, and the machine's own clock for the board's real waits (see program_clock.h).
#include "sim/program_clock.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>

#include "sim/alerts.h"

namespace hatsim {

namespace {

// The machine's clock: the C library's until the clock library hands over the one behind it.
std::atomic<const hatsim_real_clock *> real_clock{nullptr};

const hatsim_real_clock &machine_clock() {
    static constexpr hatsim_real_clock c_library{::clock_gettime, ::clock_nanosleep};
    const hatsim_real_clock *attached = real_clock.load(std::memory_order_acquire);
    return attached != nullptr ? *attached : c_library;
}

double board_now() {
    return program_time();
}

void board_sleep(double seconds) {
    program_sleep(seconds);
}

constexpr hatsim_board_clock board_side{board_now, board_sleep};
constexpr std::int64_t ns_per_second = 1'000'000'000;

}  // namespace

bool attach_program_clock() {
    void *const found = dlsym(RTLD_DEFAULT, clock_attach_symbol);
    if (found == nullptr) {
        return false;
    }
    const auto attach = reinterpret_cast<hatsim_clock_attach_fn>(found);
    const hatsim_real_clock *const real = attach(&board_side);
    if (real != nullptr) {
        real_clock.store(real, std::memory_order_release);
    }
    return true;
}

std::int64_t real_monotonic_ns() {
    timespec ts{};
    machine_clock().clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * ns_per_second + ts.tv_nsec;
}

void real_sleep(std::int64_t nanoseconds) {
    if (nanoseconds <= 0) {
        return;
    }
    timespec request{static_cast<time_t>(nanoseconds / ns_per_second),
                     static_cast<long>(nanoseconds % ns_per_second)};
    timespec remain{};
    // clock_nanosleep returns the error itself; an interrupted sleep goes on with what is left.
    while (machine_clock().clock_nanosleep(CLOCK_MONOTONIC, 0, &request, &remain) == EINTR) {
        request = remain;
    }
}

}  // namespace hatsim
