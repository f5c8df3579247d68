// A program that waits for keys, for the real-time measurements of the keys' wait under hatsim:
// what the wait costs in processor time, and when each event arrives on the board's clock.
//
//   keys_wait_probe [--one-by-one | --thread] [--idle-poll MS] SECONDS
//
// Waits SECONDS (real time under `hatsim --realtime`) with Keys_wait, printing each event as
// "EVENT KEY ACTION HELD_MS AT_SECONDS" with the board's clock when Keys_wait gave it, then
// "cpu SECONDS wall SECONDS": the processor time (user and system) and wall time the wait took.
// --one-by-one claims K1's line on its own first, so that the keys are claimed and read a line
// at a time instead of as one group; --idle-poll sets Keys_set_idle_poll (3 ms if not given).
// --thread waits on the core's lcdhat::Keys sampled by its own thread (as on a Raspberry Pi)
// instead of the demo's API, whose keys the simulated board samples on its time: the thread is
// then the only caller of the board, and AT is -1.
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <memory>
#include <optional>

#include "board/cx_lgpio.h"
#include "board/lgpio_api.h"
#include "keys/keys.h"
#include "lcdhat/board.h"
#include "lcdhat/keys.h"

namespace {

double seconds_of(const timeval &tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

double cpu_seconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return seconds_of(use.ru_utime) + seconds_of(use.ru_stime);
}

double wall_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int wait_on_the_thread(double seconds, int idle_poll_ms) {
    auto board = lcdhat::Board::open_shared();
    if (!board) {
        std::fprintf(stderr, "%s\n", board.error().message.c_str());
        return 1;
    }
    lcdhat::KeysOptions options;
    options.sampling = lcdhat::KeySampling::thread;
    if (idle_poll_ms != 0) {
        options.idle_poll_ms = idle_poll_ms;
    }
    auto keys = lcdhat::Keys::open(*board, std::move(options));
    if (!keys) {
        std::fprintf(stderr, "%s\n", keys.error().message.c_str());
        return 1;
    }
    const double cpu_start = cpu_seconds();
    const double wall_start = wall_seconds();
    const double until = wall_start + seconds;
    for (double now = wall_start; now < until; now = wall_seconds()) {
        const auto e = keys->wait(static_cast<int>((until - now) * 1000));
        if (e && *e) {
            std::printf("EVENT %s %s %u -1\n", lcdhat::key_name((*e)->key).data(),
                        lcdhat::action_name((*e)->action).data(), (*e)->held_ms);
        }
    }
    std::printf("cpu %.6f wall %.6f\n", cpu_seconds() - cpu_start, wall_seconds() - wall_start);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bool one_by_one = false, thread = false;
    int idle_poll_ms = 0;  // 0: as the library starts
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "--one-by-one") == 0) {
        one_by_one = true;
        ++arg;
    } else if (arg < argc && std::strcmp(argv[arg], "--thread") == 0) {
        thread = true;
        ++arg;
    }
    if (arg + 1 < argc && std::strcmp(argv[arg], "--idle-poll") == 0) {
        idle_poll_ms = std::atoi(argv[arg + 1]);
        arg += 2;
    }
    if (arg + 1 != argc) {
        std::fprintf(stderr, "usage: %s [--one-by-one | --thread] [--idle-poll MS] SECONDS\n",
                     argv[0]);
        return 2;
    }
    const double seconds = std::atof(argv[arg]);
    if (thread) {
        return wait_on_the_thread(seconds, idle_poll_ms);
    }
    if (Lgpio_export() != 0) {
        return 1;
    }
    if (one_by_one) {
        Lgpio_set_pinmode(Key_gpio(Key::K1), board::pin_mode_input);
    }
    Keys_Init();
    if (idle_poll_ms != 0) {
        Keys_set_idle_poll(idle_poll_ms);
    }
    const double cpu_start = cpu_seconds();
    const double wall_start = wall_seconds();
    const double until = wall_start + seconds;
    for (double now = wall_start; now < until; now = wall_seconds()) {
        Key_Event e{};
        if (Keys_wait(e, static_cast<int>((until - now) * 1000))) {
            std::printf("EVENT %s %s %u %.6f\n", Key_name(e.key), Key_action_name(e.action),
                        e.held_ms, static_cast<double>(lguTimestamp()) / 1e9);
        }
    }
    std::printf("cpu %.6f wall %.6f\n", cpu_seconds() - cpu_start, wall_seconds() - wall_start);
    return 0;
}
