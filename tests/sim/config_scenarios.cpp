// The programs that the configuration tests start with a prepared HATSIM_* environment: each
// scenario, named by the first argument, makes the program's first contact with the board
// through lgpio, so that the board configures itself from the environment as any program's does.
#include <chrono>
#include <cstdlib>
#include <string>

#include "board/lgpio_api.h"
#include "sim/sim.h"
#include "tests/sim/wired_panel.h"

namespace {

namespace error = hatsim::error;

constexpr int exit_failed = 3, exit_unknown_scenario = 4;

// The panel brought up and sent one blue frame, then UP polled until the board ends the run.
[[noreturn]] void scenario_hatsim_run() {
    const int chip = lgGpiochipOpen(0);
    const simtest::WiredPanel panel(chip);
    panel.bring_up();
    panel.fill(0x001F);
    lgGpioClaimInput(chip, simtest::pull_up, 13);
    for (;;) {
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
    lgGpioClaimOutput(chip, 0, simtest::dc_line, 1);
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
