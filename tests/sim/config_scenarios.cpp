// The programs that the configuration tests start with a prepared HATSIM_* environment: each
// scenario, named by the first argument, makes the program's first contact with the board
// through lgpio, so that the board configures itself from the environment as any program's does.
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "board/lgpio_api.h"
#include "sim/sim.h"

namespace {

namespace error = hatsim::error;

// The board's wiring, as the tests use it.
constexpr int pull_up = LG_SET_PULL_UP;
constexpr int dc_line = 25, reset_line = 27, backlight_line = 24;
constexpr int exit_failed = 3, exit_unknown_scenario = 4;

[[noreturn]] void scenario_hatsim_run() {
    const int chip = lgGpiochipOpen(0);
    lgGpioClaimOutput(chip, 0, reset_line, 0);
    lgGpioClaimOutput(chip, 0, dc_line, 0);
    lgTxPwm(chip, backlight_line, 1000.0f, 90.0f, 0, 0);
    const int spi = lgSpiOpen(0, 0, 8'000'000, 0);
    lguSleep(0.01);
    lgGpioWrite(chip, reset_line, 1);
    lguSleep(0.01);
    const auto command = [&](std::vector<char> bytes) {
        lgGpioWrite(chip, dc_line, 0);
        lgSpiWrite(spi, bytes.data(), 1);
        lgGpioWrite(chip, dc_line, 1);
        if (bytes.size() > 1) {
            lgSpiWrite(spi, bytes.data() + 1, static_cast<int>(bytes.size() - 1));
        }
    };
    command({0x11});
    lguSleep(0.12);
    command({0x3A, 0x55});
    command({0x21});
    command({0x29});
    command({0x2A, 0, 0, 0, static_cast<char>(239)});
    command({0x2B, 0, 0, 1, 63});
    command({0x2C});
    const std::vector<char> blue_row = [] {
        std::vector<char> r;
        for (int i = 0; i < 240; ++i) {
            r.insert(r.end(), {0x00, 0x1F});
        }
        return r;
    }();
    for (int r = 0; r < 320; ++r) {
        lgSpiWrite(spi, blue_row.data(), 480);
    }
    lgGpioClaimInput(chip, pull_up, 13);
    for (;;) {  // polls UP until the board ends the run
        lgGpioRead(chip, 13);
        lguSleep(0.01);
    }
}

[[noreturn]] void scenario_direct() {
    const bool opened = lgGpiochipOpen(0) == 0;
    const auto wall = std::chrono::steady_clock::now();
    lguSleep(0.02);
    const double slept =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    std::exit(opened && slept >= 0.02 && hatsim::now() >= 0.02 ? 0 : exit_failed);
}

[[noreturn]] void scenario_board() {
    const bool chips = lgGpiochipOpen(0) == error::cannot_open_chip && lgGpiochipOpen(4) >= 0;
    const bool no_spi = lgSpiOpen(0, 0, 8'000'000, 0) == error::spi_open_failed;
    const bool simulated = hatsim::now() < 1e-3;
    std::exit(chips && no_spi && simulated ? 0 : exit_failed);
}

[[noreturn]] void scenario_report_at_exit() {
    const int chip = lgGpiochipOpen(0);
    lgGpioClaimOutput(chip, 0, dc_line, 1);
    const int spi = lgSpiOpen(0, 0, 8'000'000, 0);
    lguSleep(1.5);
    const char stray = 0x42;
    lgSpiWrite(spi, &stray, 1);  // data with no command before it: a warning
    std::exit(0);
}

}  // namespace

int main(int argc, char **argv) {
    const std::string s = argc > 1 ? argv[1] : "";
    if (s == "hatsim_run") {
        scenario_hatsim_run();
    } else if (s == "direct") {
        scenario_direct();
    } else if (s == "board") {
        scenario_board();
    } else if (s == "report_at_exit") {
        scenario_report_at_exit();
    }
    return exit_unknown_scenario;
}
