// hatsim's command line: the options of a run, read and checked, and the help text.
#include "tools/hatsim/options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "sim/sim.h"
#include "tools/hatsim/record.h"

namespace hatsim_tool {

namespace {

// This part has to end with the --pi entry, since --help prints the list of models straight after
// it. Ranges, defaults and exit statuses are plain text here: a change to them in the code needs
// the same change in the text.
constexpr const char *usage_text =
    "usage: hatsim [options] [--] [PROGRAM [ARGS...]]\n"
    "Runs PROGRAM (by default the lcdhat_demo next to hatsim) on the simulated board.\n"
    "\n"
    "  --keys FILE       key events at simulated times, one a line, e.g.\n"
    "                      6.50 press UP\n"
    "                      6.80 release UP\n"
    "                      7.00 glitch K1 2ms\n"
    "                    '#' starts a comment; keys: K1 K2 K3 K4 L R UP DOWN LEFT RIGHT Center\n"
    "                    read once to its end (a file, a pipe or a FIFO), at most 64 MiB, and\n"
    "                    at most 4096 bytes a line before its comment\n"
    "  --frames DIR      write a PNG of each frame to DIR (created if missing), named\n"
    "                    frame-NNNNNNNN-SECONDSs.png with its simulated time. A frame is a\n"
    "                    picture the program finished: what the panel shows, under the\n"
    "                    backlight (the picture scaled by the PWM's duty; off: black), once\n"
    "                    no transfer and no change of the backlight has come for 2 ms of\n"
    "                    board time (the frame's time is that of its last change); a program\n"
    "                    that never pauses so long gets a frame at the end of the first\n"
    "                    window of a whole frame it finishes once it has drawn for 100 ms, of\n"
    "                    any window once it has drawn for 100 ms or, where a whole frame takes\n"
    "                    longer on the link, 1.25 times that (144 ms at 8 MHz: a page change\n"
    "                    in many windows stays one frame), and of no window, after twice\n"
    "                    that. A picture the same as the last frame is\n"
    "                    no new frame, nor is one before the first window. The summary counts\n"
    "                    these frames\n"
    "  --frames-every-window\n"
    "                    with --frames: a PNG after every transfer window written instead,\n"
    "                    lit or dark but not dimmed by the backlight (for debugging the link);\n"
    "                    the summary counts windows\n"
    "  --until SECONDS   end the run at this simulated time, with exit status 0\n"
    "  --realtime        sleep for real instead of simulating time; the program's own\n"
    "                    clocks and sleeps are then the machine's (see below)\n"
    "  --trace FILE      write the trace of lgpio calls to FILE\n"
    "  --chips LIST      gpiochips present: comma-separated numbers, or 'none' (default 0)\n"
    "  --no-spi          the board has no SPI device\n"
    "  --pi MODEL        the gpiochips of a Raspberry Pi and the model line of its\n"
    "                    /proc/cpuinfo (default: the chips of --chips, this machine's\n"
    "                    /proc/cpuinfo); MODEL is one of\n";

// The models' lines come between the two parts.
constexpr const char *usage_text_rest =
    "  --window          show the panel (under the backlight, after each window written) and\n"
    "                    the board's keys in a window, in real time; the keyboard holds the\n"
    "                    keys (arrows, Return, 1 to 4, q, e) and so does the mouse; closing\n"
    "                    the window, Escape or Ctrl-C ends the run (status 0)\n"
    "  --terminal        show the panel in this terminal (half-block characters) as the\n"
    "                    window does, with the program's output under it; the keyboard holds\n"
    "                    the keys as in the window (a press for 0.15 s, auto-repeat keeps it\n"
    "                    held); Escape or Ctrl-C ends the run (status 0)\n"
    "  --log FILE        with --terminal: keep the program's output in FILE too\n"
    "  --record FILE     write the run as a looping animation of its frames (as --frames\n"
    "                    takes them, under the backlight), each shown for its time on the\n"
    "                    board: a GIF, or a lossless WebP where FILE ends in .webp\n"
    "  --scale N         pixels per panel pixel in the recording and the window (1 to 8,\n"
    "                    default 2)\n"
    "  --help            show this help\n"
    "\n"
    "At the end a summary goes to standard error. Exit status: 0 when the run ended at\n"
    "--until, the program's own status when it ended by itself, 128+N when it was killed by\n"
    "signal N, 127 when it could not be started, 2 for a bad option or key script, and 1\n"
    "where the program's status was 0 but frames, the trace or the recording could not all\n"
    "be written. Processes that the program leaves running are ended when it ends.\n"
    "\n"
    "The program's clock. Without --realtime, from the program's first lgpio call on, its\n"
    "own clocks follow the simulated board's time (hatsim puts libhatsim_clock.so in front\n"
    "of it): clock_gettime of CLOCK_REALTIME, CLOCK_MONOTONIC and their variants,\n"
    "gettimeofday and time show their value at that call plus the board's time since, so\n"
    "Python's time.time, time.monotonic and std::chrono's clocks too; nanosleep,\n"
    "clock_nanosleep, usleep and sleep (time.sleep, std::this_thread::sleep_for) return at\n"
    "once, the time passed on the board as lguSleep passes it. Timed waits on conditions,\n"
    "mutexes and semaphores, and poll, select and epoll timeouts, wait in real time (another\n"
    "thread or descriptor may end them) until the board's clock reaches their end or as\n"
    "long as asked, and then pass the rest of their wait on the board. Not covered: timers\n"
    "(alarm, setitimer, timer_create, timerfd), other waits (futexes, sigtimedwait), the\n"
    "CPU-time clocks, system calls made directly or the vDSO read directly (not through the\n"
    "C library's functions), and the 64-bit time calls of 32-bit systems: they are the\n"
    "machine's. Before the first lgpio call, and in processes that never make one, every\n"
    "clock is the machine's.\n";

// The models, one a line with what they stand for, for the help.
std::string model_list() {
    // Built from the same table that --pi is checked against, so a model added there shows up in
    // the help by itself.
    std::string list;
    for (const hatsim::PiModel &m : hatsim::pi_models()) {
        std::string line = "                      " + std::string(m.name);
        // Pads the name to column 36, where the description starts, and keeps at least one blank
        // after a long name: a line of 24 characters grows to 36, one of 40 to 41.
        line.resize(std::max<std::size_t>(line.size() + 1, 36), ' ');
        list += line + std::string(m.description) + "\n";
    }
    return list;
}

// The names on one line, for the message about an unknown model: "A, B, C", with the separator put
// before each name but the first.
std::string model_names() {
    std::string names;
    for (const hatsim::PiModel &m : hatsim::pi_models()) {
        names += names.empty() ? "" : ", ";
        names += m.name;
    }
    return names;
}

}  // namespace

// A misuse of hatsim: the message with a hint at the usage, and exit status 2.
[[noreturn]] void fail_misuse(const std::string &message) {
    std::fprintf(stderr, "hatsim: %s\n", message.c_str());
    std::fprintf(stderr, "Try 'hatsim --help' for more information.\n");
    // std::exit does not unwind the stack, so the destructors of the callers' locals do not run.
    // main therefore makes such checks before it holds anything that a destructor must tidy up,
    // such as the model's folder.
    std::exit(exit_misuse);
}

// Reads hatsim's own options up to the first argument that is not one, takes the rest as the
// command, and then checks which options go together. A bad option ends hatsim through
// fail_misuse, so a caller only gets options that passed. Where a value is given twice, the last
// one counts. The files named are not opened here: main checks them afterwards.
Options parse_options(int argc, char **argv) {
    Options o;
    // Shared by the option loop, value_of, which moves it past a value it takes, and the loop that
    // collects the command; argv[0] is skipped.
    int i = 1;
    // The value of an option, as the next argument or after '='.
    auto value_of = [&](std::string_view arg, std::string_view name,
                        std::optional<std::string_view> inline_value) -> std::string {
        // "--trace=out" gives "out" and leaves `i` alone, while "--trace=" is refused.
        if (inline_value) {
            if (inline_value->empty()) {
                fail_misuse("option " + std::string(name) + " needs a value");
            }
            return std::string(*inline_value);
        }
        if (i + 1 >= argc) {
            fail_misuse("option " + std::string(arg) + " needs a value");
        }
        // "--trace out" takes the next argument as it stands, even if it starts with '-', and
        // steps onto it, so that the loop's own ++i then passes it.
        return argv[++i];
    };
    for (; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            // Steps over the "--" itself, so that the command starts after it. This way a program
            // whose name starts with '-' can be run.
            ++i;
            break;
        }
        // An empty argument and a lone "-" are too short to be options and so count as PROGRAM
        // too.
        if (arg.size() < 2 || arg[0] != '-') {
            break;  // PROGRAM: everything from here on is the program's own
        }
        std::string_view name = arg;
        std::optional<std::string_view> inline_value;
        // Split at the first '=', so a value may hold more of them: "--trace=a=b" has the value
        // "a=b".
        if (const std::size_t eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            inline_value = arg.substr(eq + 1);
        }
        // The options without a value. A new one has to be added here as well, or "--name=x" would
        // be accepted and its value silently dropped.
        const bool flag = name == "--realtime" || name == "--window" || name == "--terminal" ||
                          name == "--no-spi" || name == "--help" || name == "--frames-every-window";
        // The optional is set even where nothing follows the '=', so "--window=" is refused as
        // well.
        if (flag && inline_value) {
            fail_misuse("option " + std::string(name) + " takes no value");
        }
        if (name == "--help") {
            std::fputs(usage_text, stdout);
            std::fputs(model_list().c_str(), stdout);
            std::fputs(usage_text_rest, stdout);
            // Ends at once: arguments after --help are not looked at, but a bad option before it
            // has already been refused.
            std::exit(0);
        } else if (name == "--realtime") {
            o.realtime = true;
        } else if (name == "--no-spi") {
            o.spi = false;
        } else if (name == "--keys") {
            o.keys = value_of(arg, name, inline_value);
        } else if (name == "--frames") {
            o.frames = value_of(arg, name, inline_value);
        } else if (name == "--frames-every-window") {
            o.frames_every_window = true;
        } else if (name == "--trace") {
            o.trace = value_of(arg, name, inline_value);
        } else if (name == "--until") {
            // Kept as typed beside the parsed number, because the summary repeats it: "--until
            // 2.50" is reported as 2.50 s.
            std::string text = value_of(arg, name, inline_value);
            const std::optional<double> seconds = hatsim::parse_seconds(text);
            if (!seconds) {
                fail_misuse("--until: '" + text + "' is not a number of seconds");
            }
            // `text` is moved from here, so the parsing and the error message have to come before
            // this.
            o.until = Until{std::move(text), *seconds};
        } else if (name == "--window") {
            o.window = true;
            // The window runs in real time, so it turns --realtime on itself. Nothing sets the
            // flag back to false, so the order of the options does not matter.
            o.realtime = true;
        } else if (name == "--terminal") {
            o.terminal = true;
            // As with --window, the view is for someone watching and pressing keys, so board time
            // has to pass as real time.
            o.realtime = true;
        } else if (name == "--log") {
            o.log = value_of(arg, name, inline_value);
        } else if (name == "--record") {
            o.record = value_of(arg, name, inline_value);
        } else if (name == "--scale") {
            o.scale = parse_scale(value_of(arg, name, inline_value));
            // 0 is parse_scale's answer for text it does not accept; it never gets past this point
            // as a scale.
            if (o.scale == 0) {
                fail_misuse("--scale: give a whole number from 1 to 8");
            }
        } else if (name == "--pi") {
            o.pi = value_of(arg, name, inline_value);
            // Checked here so that main can use the result of find_pi_model for this name without
            // testing it again.
            if (!hatsim::find_pi_model(*o.pi)) {
                fail_misuse("--pi: no model '" + *o.pi + "'; the models are " + model_names());
            }
        } else if (name == "--chips") {
            o.chips = value_of(arg, name, inline_value);
            // The parsed list is only a check and is dropped; the option keeps the text.
            if (!hatsim::parse_chip_list(*o.chips)) {
                fail_misuse("--chips: '" + *o.chips +
                            "' is not a list of chip numbers such as 0,4 or 'none'");
            }
        } else {
            fail_misuse("unknown option '" + std::string(arg) + "'");
        }
    }
    // The checks on combinations wait until the whole line is read, so they hold whichever option
    // came first.
    if (o.pi && o.chips) {
        fail_misuse("--pi and --chips cannot be used together: a model has its own chips");
    }
    // Starts where the option loop stopped, so the program's own options stay untouched: "--scale
    // 3 demo --help" gives the command "demo --help" and prints no help of hatsim's. With nothing
    // left the command is empty, and main puts in the default program.
    for (; i < argc; ++i) {
        o.command.emplace_back(argv[i]);
    }
    // main opens a single view and would take the window, leaving --terminal without effect.
    if (o.window && o.terminal) {
        fail_misuse("--window and --terminal cannot be used together");
    }
    if (o.frames_every_window && !o.frames) {
        fail_misuse("--frames-every-window says how --frames writes: use it with --frames");
    }
    // Only the terminal view is given the log's path; in other runs the program's output is
    // hatsim's own and does not pass through it, so there would be nothing to keep.
    if (o.log && !o.terminal) {
        fail_misuse("--log keeps the output that --terminal shows: use it with --terminal");
    }
    return o;
}

}  // namespace hatsim_tool
