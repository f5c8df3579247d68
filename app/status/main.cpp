// lcdhat-status: the machine's status on the board's panel, in four pages turned with the keys,
// refreshed every --interval seconds; the service's program (lcdhat-status.service).
//
// The board's GPIO chip is opened by the model read from /proc (header_chip.h), so that the
// program starts no other, not even to find out the model.
//
// The main loop waits for keys in short slices, so that an ending signal is seen within one;
// the page is drawn whole at each refresh and Display_Changes sends only what changed. Time is
// Wall_Clock's, so that on the simulated board the clock, the refreshes and sleep follow
// simulated time. Ends only by SIGTERM or SIGINT: the panel is blanked, the
// backlight turned off, and the status is 0.
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <span>

#include "app/status/clock.h"
#include "app/status/controls.h"
#include "app/status/header_chip.h"
#include "app/status/model.h"
#include "app/status/options.h"
#include "app/status/pages.h"
#include "board/cx_lgpio.h"
#include "gui/lcd_gui.h"
#include "keys/keys.h"
#include "lcd/lcd_1inch3.h"
#include "lcdhat/kernel_route.h"

namespace {

using namespace status;

constexpr std::uint16_t rotate_half_turn = 2;  // upright as the board is held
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

void set_backlight(int duty_percent) {
    LG_PWM(lcd::pin_backlight, lcd::backlight_pwm_hz, static_cast<float>(duty_percent));
}

int run(const Options &options) {
    catch_ending_signals();
    const Faces faces = load_faces();
    if (!faces.regular) {
        std::fprintf(stderr, "lcdhat-status: no font to draw with (install fonts-dejavu-core)\n");
        return exit_no_board;
    }

    Image_Init(lcd::width, lcd::height, rotate_half_turn);
    const Machine machine(options.root);
    const Header_Chip chip = open_header_chip(machine.model());
    if (chip.handle < 0) {
        std::fprintf(stderr, "lcdhat-status: %s\n", chip.text.c_str());
        std::fprintf(stderr,
                     "lcdhat-status: cannot open the board's GPIO chip (see \"When the screen "
                     "stays dark\" in the README)\n");
        return exit_no_board;
    }
    Gpio_handle = chip.handle;  // where the panel's and the keys' calls take it
    std::printf("lcdhat-status: the header's GPIO controller is %s\n", chip.text.c_str());
    Keys_Init();
    Keys_set_idle_poll(idle_poll_ms);
    const Wall_Clock clock;

    const auto interval_ms = std::max<std::uint64_t>(
        1, static_cast<std::uint64_t>(std::llround(options.interval_s * 1000)));
    const std::size_t history = std::clamp<std::size_t>(
        static_cast<std::size_t>(std::ceil(graph_seconds / options.interval_s)), 2, graph_columns);
    Monitor monitor(machine, history);
    // A first reading before the panel's start, which takes 1.5 s: the first page then shows
    // rates measured over that time.
    monitor.update(clock.now_ns());

    Lcd_Init();
    if (SPI_handle < 0) {
        // Lcd_Init has lit the backlight before it tried SPI: a panel that shows nothing is
        // left dark, not glowing white until the service's next try.
        set_backlight(0);
        // Where lcdhat-setup gave the panel to the kernel's display driver, SPI device 0.0 is
        // gone on purpose: say so, and how to get it back, not that SPI is off.
        if (const auto kernel = lcdhat::kernel_driver_error(options.root)) {
            std::fprintf(stderr, "lcdhat-status: %s\n", kernel->message.c_str());
            return exit_no_board;
        }
        std::fprintf(stderr,
                     "lcdhat-status: cannot open SPI device 0.0 (is SPI enabled? see \"When the "
                     "screen stays dark\" in the README)\n");
        return exit_no_board;
    }
    std::printf("lcdhat-status: showing the status, refreshed every %g s\n", options.interval_s);

    Controls controls(static_cast<std::uint64_t>(std::llround(options.sleep_after_s * 1000)),
                      clock.now_ms());
    int duty = -1;  // the backlight as last set; Lcd_Init has started it at its own duty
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
            set_backlight(duty);
        }
        // While the backlight is off nothing is sent; waking draws the page as it is then.
        if (redraw && controls.lit()) {
            draw_page(controls.page(), monitor, faces);
            Display_Changes(Image.buf);
            redraw = false;
        }
        const auto until_refresh = static_cast<int>(
            std::min<std::uint64_t>(next_refresh > now ? next_refresh - now : 0, wait_slice_ms));
        Key_Event event{};
        if (Keys_wait(event, std::max(until_refresh, 1))) {
            const bool was_lit = controls.lit();
            const Page page = controls.page();
            controls.on_key(event, clock.now_ms());
            redraw = redraw || controls.page() != page || (!was_lit && controls.lit());
        }
    }

    Gui_Clear(BLACK);
    Display_Changes(Image.buf);
    set_backlight(0);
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
