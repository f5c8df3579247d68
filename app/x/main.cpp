// lcdhat-x: an X program on the board's panel, the board's keys as its keyboard.
//
// Starts its own X server (Xvfb, one 240 x 240 screen) or opens an existing display, runs
// PROGRAM on it and shows the screen on the panel until PROGRAM ends, then ends with its exit
// status. The main loop waits on the X connection, a signal pipe and the keys' next look: it
// reads the damage that has built up whenever the link is free (and --fps allows), sends it,
// and looks again at once, so that the panel shows the latest picture and never a queue of old
// ones. SIGTERM, SIGINT and SIGHUP end PROGRAM, blank the panel and turn the backlight off.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "app/x/input.h"
#include "app/x/kiosk.h"
#include "app/x/options.h"
#include "app/x/screen.h"
#include "app/x/server.h"
#include "app/x/sink.h"

namespace {

using namespace lcdx;
using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The keys are looked at this often while none is down, and at the library's 3 ms while one
// is. Waiting is all that lcdhat-x costs while the screen stands still, and each look is a
// wake-up: at 10 ms measured 0.5 % of a core on the simulated board, at 20 ms 0.3 to 0.5 % (on
// a loaded machine). A press is then seen at most 30 ms after it began (20 ms until a look,
// then the 10 ms debounce), and a tap must last about as long (a finger's tap lasts about
// 100 ms).
constexpr milliseconds idle_key_look{20};
constexpr milliseconds busy_key_look{3};
constexpr milliseconds server_patience{15000};

int signal_pipe[2] = {-1, -1};
volatile sig_atomic_t ending_signal = 0;

extern "C" void on_signal(int sig) {
    if (sig != SIGCHLD) {
        ending_signal = sig;
    }
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signal_pipe[1], &byte, 1);
    errno = saved;
}

void catch_signals() {
    if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("lcdhat-x: pipe");
        std::exit(exit_failed);
    }
    struct sigaction a {};
    a.sa_handler = on_signal;
    a.sa_flags = SA_RESTART;
    sigemptyset(&a.sa_mask);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) {
        sigaction(sig, &a, nullptr);
    }
    signal(SIGPIPE, SIG_IGN);
}

const char *signal_name(int sig) {
    switch (sig) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

// What an exit from inside the board or Xlib leaves to end: PROGRAM and the server.
Program *running_program = nullptr;
Xvfb_server *running_server = nullptr;

void end_children_at_exit() {
    if (running_program) {
        running_program->end(milliseconds(1000));
    }
    if (running_server) {
        running_server->stop(milliseconds(1000));
    }
}

int x_error(::Display *, XErrorEvent *) {
    return 0;  // a window gone between its event and our answer: nothing to do
}

int x_io_error(::Display *) {
    std::fprintf(stderr, "lcdhat-x: the connection to the X server was lost\n");
    std::exit(exit_failed);
}

int run(const Options &o) {
    catch_signals();
    std::atexit(end_children_at_exit);
    XSetErrorHandler(x_error);
    XSetIOErrorHandler(x_io_error);

    const bool own_server = o.display.empty();
    if (!o.program.empty() && !find_program(o.program[0])) {
        std::fprintf(stderr, "lcdhat-x: cannot find the program '%s'\n", o.program[0].c_str());
        return exit_not_found;
    }
    Xvfb_server server;
    std::string display = o.display;
    if (own_server) {
        auto started =
            Xvfb_server::start(lcdhat::panel_width, lcdhat::panel_height, server_patience);
        if (!started) {
            std::fprintf(stderr, "lcdhat-x: %s\n", started.error().message.c_str());
            return exit_failed;
        }
        server = std::move(*started);
        running_server = &server;
        display = server.display();
        setenv("XAUTHORITY", server.authority().c_str(), 1);
    }
    auto screen = X_screen::open(display, o.region);
    if (!screen) {
        std::fprintf(stderr, "lcdhat-x: %s\n", screen.error().message.c_str());
        return exit_failed;
    }
    ::Display *dpy = (*screen)->display();
    Kiosk kiosk;
    if (own_server && !kiosk.start(dpy)) {
        std::fprintf(stderr, "lcdhat-x: another client manages the windows of %s\n",
                     display.c_str());
        return exit_failed;
    }
    auto input = X_input::open(dpy, o.keys, o.pointer);
    if (!input) {
        std::fprintf(stderr, "lcdhat-x: %s\n", input.error().message.c_str());
        return exit_failed;
    }
    auto panel = open_board_panel(o.spi_hz, o.backlight);
    if (!panel) {
        std::fprintf(stderr, "lcdhat-x: %s\n", panel.error().message.c_str());
        return exit_failed;
    }
    Panel_sink &sink = **panel;
    if (board_clock_is_simulated()) {
        std::fprintf(stderr,
                     "lcdhat-x: the board's clock is simulated, but X programs run in real time: "
                     "key times and --until come late (run it under hatsim --realtime, --window "
                     "or --terminal)\n");
    }
    const auto keys = open_board_keys();

    std::optional<Program> program;
    if (!o.program.empty()) {
        auto started = Program::start(o.program, display, own_server ? server.authority() : "");
        if (!started) {
            std::fprintf(stderr, "lcdhat-x: %s\n", started.error().message.c_str());
            sink.blank();
            sink.set_backlight(0);
            return started.error().code == lcdhat::Errc::not_found ? exit_not_found : exit_failed;
        }
        program = std::move(*started);
        running_program = &*program;
    }

    std::vector<std::uint16_t> frame(lcdhat::panel_pixels, 0);
    if (auto first = (*screen)->read_all(frame); first) {
        (void)sink.flush(frame, lcdhat::panel_rect);
    }
    const clock_type::duration min_interval =
        o.fps > 0 ? std::chrono::duration_cast<clock_type::duration>(
                        std::chrono::duration<double>(1.0 / o.fps))
                  : clock_type::duration::zero();
    clock_type::time_point next_flush = clock_type::now();
    int status = 0;
    const auto handle = [&kiosk, own_server](XEvent &e) {
        if (own_server) {
            kiosk.handle(e);
        }
    };
    while (!ending_signal) {
        if (program) {
            if (const auto ended = program->poll()) {
                status = *ended;
                break;
            }
        }
        if (own_server && server.ended()) {
            std::fprintf(stderr, "lcdhat-x: the X server ended\n");
            status = exit_failed;
            break;
        }
        (*screen)->dispatch(handle);
        auto now = clock_type::now();
        while (const auto change = keys->next()) {
            input->change(*change, now);
        }
        const auto next_step = input->tick(now);
        now = clock_type::now();
        if ((*screen)->damaged() && now >= next_flush) {
            const auto area = (*screen)->read_changes(frame);
            if (area && !area->empty()) {
                if (auto sent = sink.flush(frame, *area); !sent) {
                    std::fprintf(stderr, "lcdhat-x: %s\n", sent.error().message.c_str());
                }
            }
            next_flush = now + min_interval;
            continue;  // what came while the link was busy, at once
        }
        clock_type::duration wait = keys->busy() ? busy_key_look : idle_key_look;
        if ((*screen)->damaged()) {
            wait = std::min(wait, next_flush - now);
        }
        if (next_step != clock_type::time_point::max()) {
            wait = std::min(wait, next_step - now);
        }
        XFlush(dpy);
        if (XPending(dpy) == 0) {
            pollfd fds[2] = {{(*screen)->fd(), POLLIN, 0}, {signal_pipe[0], POLLIN, 0}};
            const auto ms = std::chrono::ceil<milliseconds>(std::max(wait, wait.zero()));
            ::poll(fds, 2, static_cast<int>(ms.count()));
            char drain[64];
            while (::read(signal_pipe[0], drain, sizeof drain) > 0) {
            }
        }
    }
    if (ending_signal && program) {
        status = program->end();
    }
    running_program = nullptr;
    sink.blank();
    sink.set_backlight(0);
    screen->reset();
    if (own_server) {
        server.stop();
        running_server = nullptr;
    }
    if (ending_signal) {
        std::printf("lcdhat-x: ended by %s; the panel is blank and the backlight off\n",
                    signal_name(ending_signal));
    }
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const Command_Line command = parse_options(std::span<const char *const>(
        argv + (argc > 0 ? 1 : 0), static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)));
    switch (command.action) {
        case Action::help:
            std::fputs(help_text().c_str(), stdout);
            return 0;
        case Action::fail:
            std::fprintf(stderr, "%s\n", command.message.c_str());
            return exit_bad_usage;
        case Action::run:
            break;
    }
    return run(command.options);
}
