// The programs that hatsim's tests run under hatsim: each scenario, named by the first
// argument, uses the simulated board through lgpio as a program would, and says on standard
// output when it has started ("ready PID" after its first lgpio call).
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <limits>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "board/lgpio_api.h"

namespace {

constexpr int dc_line = 25, reset_line = 27, backlight_line = 24, k1_line = 17;
constexpr int exit_unknown_scenario = 4;

void ready(int chip) {
    std::printf("ready %d\n", chip >= 0 ? static_cast<int>(getpid()) : -1);
    std::fflush(stdout);
}

// Waits in lguSleep for ever, `step` seconds at a time.
[[noreturn]] void wait_in_sleeps(double step) {
    for (;;) {
        lguSleep(step);
    }
}

// `count` protocol warnings, one lgSpiWrite with no bytes each, then the normal exit.
[[noreturn]] void warnings(int count) {
    ready(lgGpiochipOpen(0));
    const char none = 0;
    for (int i = 0; i < count; ++i) {
        lgSpiWrite(0, &none, 0);
    }
    std::exit(0);
}

// At 2 s, sleeps of 10 ns: the board ends the run at --until between two of them.
[[noreturn]] void until() {
    ready(lgGpiochipOpen(0));
    lguSleep(2.0);
    wait_in_sleeps(1e-8);
}

// K1 as the program reads it every millisecond until `seconds`: "K1 down" and "K1 up" at each
// change; then the normal exit.
[[noreturn]] void keys(double seconds) {
    const int chip = lgGpiochipOpen(0);
    lgGpioClaimInput(chip, LG_SET_PULL_UP, k1_line);
    ready(chip);
    int last = 1;
    for (int ms = 0; ms < seconds * 1000; ++ms) {
        const int level = lgGpioRead(chip, k1_line);
        if (level != last) {
            std::printf("K1 %s\n", level == 0 ? "down" : "up");
            last = level;
        }
        lguSleep(0.001);
    }
    std::exit(0);
}

// Whole frames of noise for ever, as fast as the link takes them.
[[noreturn]] void frames() {
    const int chip = lgGpiochipOpen(0);
    lgGpioClaimOutput(chip, 0, reset_line, 1);
    lgGpioClaimOutput(chip, 0, dc_line, 0);
    lgGpioClaimOutput(chip, 0, backlight_line, 1);
    const int spi = lgSpiOpen(0, 0, 8'000'000, 0);
    const auto command = [&](std::vector<char> bytes) {
        lgGpioWrite(chip, dc_line, 0);
        lgSpiWrite(spi, bytes.data(), 1);
        lgGpioWrite(chip, dc_line, 1);
        if (bytes.size() > 1) {
            lgSpiWrite(spi, bytes.data() + 1, static_cast<int>(bytes.size() - 1));
        }
    };
    lguSleep(0.12);
    command({0x11});  // SLPOUT
    lguSleep(0.12);
    command({0x3A, 0x55});  // 16-bit pixels
    command({0x29});        // display on
    ready(chip);
    std::vector<char> row(480);
    for (std::uint32_t noise = 1;;) {
        command({0x2A, 0, 0, 0, static_cast<char>(239)});
        command({0x2B, 0, 0, 0, static_cast<char>(239)});
        command({0x2C});
        for (int r = 0; r < 240; ++r) {
            for (char &byte : row) {  // xorshift: pictures that hardly compress
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                byte = static_cast<char>(noise);
            }
            lgSpiWrite(spi, row.data(), static_cast<int>(row.size()));
        }
    }
}

// Uses the board, leaves a copy of itself waiting in lguSleep behind, and exits; the copy says
// "left PID".
[[noreturn]] void fork_and_exit() {
    ready(lgGpiochipOpen(0));
    // The program exits only once the copy has said its pid: hatsim ends the copy as soon as the
    // program has gone, which may be before the copy was ever scheduled.
    int said[2];
    if (pipe(said) != 0) {
        std::exit(1);
    }
    const pid_t copy = fork();
    if (copy == 0) {
        close(said[0]);
        std::printf("left %d\n", static_cast<int>(getpid()));
        std::fflush(stdout);
        close(said[1]);
        wait_in_sleeps(0.01);
    }
    close(said[1]);
    char end_of_file = 0;
    while (copy > 0 && read(said[0], &end_of_file, 1) > 0) {
    }
    std::exit(copy > 0 ? 0 : 1);
}

// A line on standard output after the board is up, then the normal exit.
[[noreturn]] void print() {
    lgGpiochipOpen(0);
    std::printf("the program's own line\n");
    std::exit(0);
}

// Its own SIGALRM every 2 ms, counted by its own handler, which says "alarms 20" at the 20th
// with write(2); at every lgpio call the handler must still be the program's ("SIGALRM taken"
// and status 3 otherwise). Then it waits in lgpio as `how` says: "reads", lgGpioRead of K1 for
// ever; "sleep", one lguSleep that never ends.
volatile sig_atomic_t own_alarms = 0;
extern "C" void on_own_alarm(int) {
    own_alarms = own_alarms + 1;
    if (own_alarms == 20) {
        constexpr char line[] = "alarms 20\n";
        [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, line, sizeof line - 1);
    }
}

bool alarm_is_own() {
    struct sigaction now {};
    return sigaction(SIGALRM, nullptr, &now) == 0 && now.sa_handler == on_own_alarm;
}

[[noreturn]] void own_alarm(const std::string &how) {
    constexpr suseconds_t every_us = 2000;
    const int chip = lgGpiochipOpen(0);
    struct sigaction own {};
    own.sa_handler = on_own_alarm;
    own.sa_flags = SA_RESTART;
    sigemptyset(&own.sa_mask);
    sigaction(SIGALRM, &own, nullptr);
    const itimerval timer{{0, every_us}, {0, every_us}};
    setitimer(ITIMER_REAL, &timer, nullptr);
    lgGpioClaimInput(chip, LG_SET_PULL_UP, k1_line);
    ready(chip);
    if (how == "sleep") {
        lguSleep(std::numeric_limits<double>::infinity());
    }
    for (;;) {
        lgGpioRead(chip, k1_line);
        if (!alarm_is_own()) {
            std::printf("SIGALRM taken\n");
            std::exit(3);
        }
    }
}

// Traces heavily: writes to the DC line and SPI transfers of 4096 bytes for ever, each call a
// trace line (under --trace).
[[noreturn]] void trace_heavily() {
    constexpr int spi_speed = 62'500'000;
    constexpr std::size_t transfer = 4096;
    const int chip = lgGpiochipOpen(0);
    lgGpioClaimOutput(chip, 0, dc_line, 1);
    const int spi = lgSpiOpen(0, 0, spi_speed, 0);
    const std::vector<char> bytes(transfer, 0x55);
    ready(chip);
    for (int level = 0;; level ^= 1) {
        lgGpioWrite(chip, dc_line, level);
        lgSpiWrite(spi, bytes.data(), static_cast<int>(bytes.size()));
    }
}

}  // namespace

int main(int argc, char **argv) {
    const std::string s = argc > 1 ? argv[1] : "";
    const char *arg = argc > 2 ? argv[2] : "0";
    if (s == "warnings") {
        warnings(std::atoi(arg));
    } else if (s == "until") {
        until();
    } else if (s == "keys") {
        keys(std::atof(arg));
    } else if (s == "poll") {
        ready(lgGpiochipOpen(0));
        wait_in_sleeps(std::atof(arg));
    } else if (s == "idle") {
        // Waits outside the board: a signal finds it between calls.
        ready(lgGpiochipOpen(0));
        for (;;) {
            pause();
        }
    } else if (s == "frames") {
        frames();
    } else if (s == "fork_and_exit") {
        fork_and_exit();
    } else if (s == "print") {
        print();
    } else if (s == "own_alarm") {
        own_alarm(arg);
    } else if (s == "trace_heavily") {
        trace_heavily();
    }
    return exit_unknown_scenario;
}
