// lcdhat-status: the machine's status on the board's panel, in four pages turned with the keys,
// refreshed every --interval seconds; the service's program (lcdhat-status.service).
//
// The board (lcdhat::Board) opens the header's GPIO chip by the model read from the files under
// --root (Machine::model), so that the program starts no other, not even to find out the model.
//
// The main loop waits for keys in short slices, so that an ending signal is seen within one;
// the page is drawn whole on the canvas at each refresh and Panel::write_changes sends only what
// changed. Time is Wall_Clock's over the board's clock, so that on the simulated board the
// clock, the refreshes and sleep follow simulated time. Ends only by SIGTERM or SIGINT: the
// panel is blanked, the backlight turned off, and the status is 0.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "app/status/clock.h"
#include "app/status/controls.h"
#include "app/status/model.h"
#include "app/status/options.h"
#include "app/status/pages.h"
#include "lcdhat/board.h"
#include "lcdhat/canvas.h"
#include "lcdhat/clock.h"
#include "lcdhat/keys.h"
#include "lcdhat/panel.h"
#include "lcdhat/wiring.h"

namespace {

using namespace status;

// The longest wait for a key between two looks at the ending signal: a stop takes at most this
// long, and sleep comes this late at most.
constexpr int wait_slice_ms = 100;
// The keys are read this often while none is down. Waiting is most of what the program costs
// between refreshes, and each read is a wake-up: at the library's 3 ms, 333 a second, measured
// (tools/status-costs) at about 1.1 % of a core on the simulated board; at 20 ms, 0.25 %. Longer
// polls measured no less there, as the simulated board's sleeps wake every 20 ms anyway. At
// 20 ms a page turns at most 30 ms after a press, which nobody notices on a status screen, and
// a tap must last about 30 ms to count (a finger's tap lasts about 100 ms). It divides
// wait_slice_ms, so that the slices' ends fall on reads.
constexpr int idle_poll_ms = 20;
static_assert(wait_slice_ms % idle_poll_ms == 0);
// The graphs hold two minutes of refreshes, a pixel column each: at refreshes shorter than
// 120 s / 224 columns they cover less (deliberately: a column never holds two values).
constexpr double graph_seconds = 120;
constexpr std::size_t graph_columns = layout::content_width;

volatile sig_atomic_t ending_signal = 0;

void on_ending_signal(int signal) {
    ending_signal = signal;
}

// SIGTERM and SIGINT end the main loop instead of the process; no SA_RESTART, so that a wait
// they interrupt returns.
void catch_ending_signals() {
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// The next refresh after `now`: at a whole multiple of the interval on the clock, so that with
// the default of 1 s the clock shows each second as it begins.
std::uint64_t next_refresh_after(std::uint64_t now, std::uint64_t interval_ms) {
    return (now / interval_ms + 1) * interval_ms;
}

// "gpiochip0 (pinctrl-bcm2711)"
std::string chip_text(const lcdhat::ChipInfo &chip) {
    return "gpiochip" + std::to_string(chip.number) + " (" +
           (chip.label.empty() ? std::string("no label") : chip.label) + ")";
}

// The board as the files under the root name it; where they name no model, the board is taken
// for one of unknown family (and no file is read again).
lcdhat::BoardOptions board_options(const Machine &machine) {
    lcdhat::BoardOptions options;
    options.root = machine.root();
    options.model = machine.model();
    if (!options.model) {
        options.family = lcdhat::PiFamily::unknown;
    }
    return options;
}

// The keys, or none where their lines cannot be had: the pages then show without them.
std::optional<lcdhat::Keys> open_keys(const std::shared_ptr<lcdhat::Board> &board) {
    lcdhat::KeysOptions options;
    options.idle_poll_ms = idle_poll_ms;
    options.partial = true;
    auto keys = lcdhat::Keys::open(board, std::move(options));
    if (!keys) {
        std::fprintf(stderr, "lcdhat-status: no keys: %s\n", keys.error().message.c_str());
        return std::nullopt;
    }
    for (const lcdhat::KeyClaimError &e : keys->claim_errors()) {
        std::fprintf(stderr, "lcdhat-status: key %s: %s\n",
                     std::string(lcdhat::key_name(e.key)).c_str(), e.error.message.c_str());
    }
    return std::move(*keys);
}

int run(const Options &options) {
    catch_ending_signals();
    const std::optional<Faces> faces = load_faces();
    if (!faces) {
        std::fprintf(stderr, "lcdhat-status: no font to draw with (install fonts-dejavu-core)\n");
        return exit_no_board;
    }

    const Machine machine(options.root);
    auto opened = lcdhat::Board::open_shared(board_options(machine));
    if (!opened) {
        std::fprintf(stderr, "lcdhat-status: %s\n", opened.error().message.c_str());
        std::fprintf(stderr,
                     "lcdhat-status: cannot open the board's GPIO chip (see \"When the screen "
                     "stays dark\" in the README)\n");
        return exit_no_board;
    }
    const std::shared_ptr<lcdhat::Board> board = std::move(*opened);
    std::printf("lcdhat-status: the header's GPIO controller is %s\n",
                chip_text(board->chip()).c_str());
    std::optional<lcdhat::Keys> keys = open_keys(board);
    const Wall_Clock clock(lcdhat::board_clock(board));

    const auto interval_ms = std::max<std::uint64_t>(
        1, static_cast<std::uint64_t>(std::llround(options.interval_s * 1000)));
    const std::size_t history = std::clamp<std::size_t>(
        static_cast<std::size_t>(std::ceil(graph_seconds / options.interval_s)), 2, graph_columns);
    Monitor monitor(machine, history);
    // A first reading before the panel's start, which takes 1.5 s: the first page then shows
    // rates measured over that time.
    monitor.update(clock.now_ns());

    lcdhat::PanelOptions panel_options;
    panel_options.backlight_percent = brightness_start;
    auto panel = lcdhat::Panel::open(board, panel_options);
    if (!panel) {
        // The panel's start may have lit the backlight before it failed: a panel that shows
        // nothing is left dark, not glowing white until the service's next try.
        (void)board->pwm(lcdhat::wiring::pin_backlight, lcdhat::Panel::backlight_pwm_hz, 0);
        std::fprintf(stderr, "lcdhat-status: %s\n", panel.error().message.c_str());
        if (panel.error().code == lcdhat::Errc::kernel_driver) {
            // lcdhat-setup gave the panel to the kernel's display driver: SPI device 0.0 is gone
            // on purpose, and the message has said so and how to get it back.
            return exit_no_board;
        }
        if (board->spi_handle() < 0) {
            std::fprintf(stderr,
                         "lcdhat-status: cannot open SPI device 0.0 (is SPI enabled? see \"When "
                         "the screen stays dark\" in the README)\n");
        } else {
            std::fprintf(stderr,
                         "lcdhat-status: cannot start the panel (see \"When the screen stays "
                         "dark\" in the README)\n");
        }
        return exit_no_board;
    }
    std::printf("lcdhat-status: showing the status, refreshed every %g s\n", options.interval_s);

    lcdhat::Canvas canvas;  // upright, as the board is held
    Controls controls(static_cast<std::uint64_t>(std::llround(options.sleep_after_s * 1000)),
                      clock.now_ms());
    int duty = -1;  // the backlight as last set; the panel has started it at brightness_start
    monitor.update(clock.now_ns());
    std::uint64_t next_refresh = next_refresh_after(clock.now_ms(), interval_ms);
    bool redraw = true;
    while (!ending_signal) {
        const std::uint64_t now = clock.now_ms();
        if (next_refresh > now + interval_ms) {
            next_refresh = now;  // the clock was set back
        }
        if (now >= next_refresh) {
            monitor.update(clock.now_ns());
            next_refresh = next_refresh_after(now, interval_ms);
            redraw = true;
        }
        controls.on_time(now);
        if (controls.duty() != duty) {
            duty = controls.duty();
            (void)panel->set_backlight(duty);
        }
        // While the backlight is off nothing is sent; waking draws the page as it is then.
        if (redraw && controls.lit()) {
            draw_page(canvas, controls.page(), monitor, *faces);
            if (auto sent = panel->write_changes(canvas.pixels()); !sent) {
                std::fprintf(stderr, "lcdhat-status: %s\n", sent.error().message.c_str());
            }
            redraw = false;
        }
        const auto until_refresh = static_cast<int>(
            std::min<std::uint64_t>(next_refresh > now ? next_refresh - now : 0, wait_slice_ms));
        const int wait_ms = std::max(until_refresh, 1);
        if (!keys) {
            board->sleep(std::chrono::milliseconds(wait_ms));
            continue;
        }
        const auto event = keys->wait(wait_ms);
        if (!event) {
            board->sleep(std::chrono::milliseconds(wait_ms));  // the keys are gone: wait anyway
        } else if (*event) {
            const bool was_lit = controls.lit();
            const Page page = controls.page();
            controls.on_key(**event, clock.now_ms());
            redraw = redraw || controls.page() != page || (!was_lit && controls.lit());
        }
    }

    canvas.fill(colour::background);
    (void)panel->write_changes(canvas.pixels());
    (void)panel->set_backlight(0);
    std::printf("lcdhat-status: ended by %s; the panel is blank and the backlight off\n",
                ending_signal == SIGINT ? "SIGINT" : "SIGTERM");
    return exit_ok;
}

}  // namespace

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line out as it is printed, also to a pipe
    const Command_Line command = parse_options(std::span<const char *const>(
        argv + (argc > 0 ? 1 : 0), static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)));
    switch (command.action) {
        case Action::help:
            std::fputs(help_text().c_str(), stdout);
            return exit_ok;
        case Action::version:
            std::fputs(version_text().c_str(), stdout);
            return exit_ok;
        case Action::fail:
            std::fprintf(stderr, "%s\n", command.message.c_str());
            return exit_bad_usage;
        case Action::run:
            break;
    }
    return run(command.options);
}
