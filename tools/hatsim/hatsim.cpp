// hatsim: runs a program (the demo by default) on the simulated board.
//
// It checks its options and the key script, then starts the program with the simulated board
// configured through the environment (HATSIM_*, see sim/sim.h), waits for it, and prints one
// summary on standard error. The program's standard input and output are hatsim's own,
// untouched. Where the program was built against the real lgpio, the shared simulated board is
// put in front of it with LD_PRELOAD.
#include <fcntl.h>
#include <link.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "sim/sim.h"
#include "tools/hatsim/record.h"
#include "tools/hatsim/window.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

constexpr int exit_misuse = 2;
constexpr int exit_cannot_start = 127;
constexpr int exit_signal_base = 128;
constexpr const char *default_program = "lcdhat_demo";

constexpr const char *usage_text =
    "usage: hatsim [options] [--] [PROGRAM [ARGS...]]\n"
    "Runs PROGRAM (by default the lcdhat_demo next to hatsim) on the simulated board.\n"
    "\n"
    "  --keys FILE       key events at simulated times, one a line, e.g.\n"
    "                      6.50 press UP\n"
    "                      6.80 release UP\n"
    "                      7.00 glitch K1 2ms\n"
    "                    '#' starts a comment; keys: K1 K2 K3 K4 L R UP DOWN LEFT RIGHT Center\n"
    "  --frames DIR      write a PNG of the panel's view after each frame to DIR (created if\n"
    "                    missing), named frame-NNNN-SECONDSs.png with the simulated time\n"
    "  --until SECONDS   end the run at this simulated time, with exit status 0\n"
    "  --realtime        sleep for real instead of simulating time\n"
    "  --trace FILE      write the trace of lgpio calls to FILE\n"
    "  --chips LIST      gpiochips present: comma-separated numbers, or 'none' (default 0)\n"
    "  --no-spi          the board has no SPI device\n"
    "  --window          show the panel and the board's keys in a window, in real time; the\n"
    "                    keyboard holds the keys (arrows, Return, 1 to 4, q, e) and so does the\n"
    "                    mouse; closing the window, Escape or Ctrl-C ends the run (status 0)\n"
    "  --record FILE     write the run as a looping animated GIF, each frame shown for its\n"
    "                    time on the board\n"
    "  --scale N         pixels per panel pixel in the GIF and the window (1 to 8, default 2)\n"
    "  --help            show this help\n"
    "\n"
    "At the end a summary goes to standard error. Exit status: 0 when the run ended at\n"
    "--until, the program's own status when it ended by itself, 128+N when it was killed by\n"
    "signal N, 127 when it could not be started, 2 for a bad option or key script.\n";

// --until as given, for the board and the summary, and as parsed.
struct Until {
    std::string text;
    double seconds;
};

struct Options {
    std::optional<fs::path> keys;
    std::optional<fs::path> frames;
    std::optional<Until> until;
    bool realtime = false;
    std::optional<fs::path> trace;
    std::optional<std::string> chips;
    bool spi = true;
    std::optional<fs::path> record;
    int scale = 2;
    bool window = false;
    std::vector<std::string> command;  // PROGRAM and its arguments; empty: the demo
};

// A misuse of hatsim: the message with a hint at the usage, and exit status 2.
[[noreturn]] void fail_misuse(const std::string &message) {
    std::fprintf(stderr, "hatsim: %s\n", message.c_str());
    std::fprintf(stderr, "Try 'hatsim --help' for more information.\n");
    std::exit(exit_misuse);
}

Options parse_options(int argc, char **argv) {
    Options o;
    int i = 1;
    // The value of an option, as the next argument or after '='.
    auto value_of = [&](std::string_view arg, std::string_view name,
                        std::optional<std::string_view> inline_value) -> std::string {
        if (inline_value) {
            if (inline_value->empty()) {
                fail_misuse("option " + std::string(name) + " needs a value");
            }
            return std::string(*inline_value);
        }
        if (i + 1 >= argc) {
            fail_misuse("option " + std::string(arg) + " needs a value");
        }
        return argv[++i];
    };
    for (; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            break;  // PROGRAM: everything from here on is the program's own
        }
        std::string_view name = arg;
        std::optional<std::string_view> inline_value;
        if (const std::size_t eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            inline_value = arg.substr(eq + 1);
        }
        const bool flag =
            name == "--realtime" || name == "--window" || name == "--no-spi" || name == "--help";
        if (flag && inline_value) {
            fail_misuse("option " + std::string(name) + " takes no value");
        }
        if (name == "--help") {
            std::fputs(usage_text, stdout);
            std::exit(0);
        } else if (name == "--realtime") {
            o.realtime = true;
        } else if (name == "--no-spi") {
            o.spi = false;
        } else if (name == "--keys") {
            o.keys = value_of(arg, name, inline_value);
        } else if (name == "--frames") {
            o.frames = value_of(arg, name, inline_value);
        } else if (name == "--trace") {
            o.trace = value_of(arg, name, inline_value);
        } else if (name == "--until") {
            std::string text = value_of(arg, name, inline_value);
            const std::optional<double> seconds = hatsim::parse_seconds(text);
            if (!seconds) {
                fail_misuse("--until: '" + text + "' is not a number of seconds");
            }
            o.until = Until{std::move(text), *seconds};
        } else if (name == "--window") {
            o.window = true;
            o.realtime = true;
        } else if (name == "--record") {
            o.record = value_of(arg, name, inline_value);
        } else if (name == "--scale") {
            o.scale = hatsim_tool::parse_scale(value_of(arg, name, inline_value));
            if (o.scale == 0) {
                fail_misuse("--scale: give a whole number from 1 to 8");
            }
        } else if (name == "--chips") {
            o.chips = value_of(arg, name, inline_value);
            if (!hatsim::parse_chip_list(*o.chips)) {
                fail_misuse("--chips: '" + *o.chips +
                            "' is not a list of chip numbers such as 0,4 or 'none'");
            }
        } else {
            fail_misuse("unknown option '" + std::string(arg) + "'");
        }
    }
    for (; i < argc; ++i) {
        o.command.emplace_back(argv[i]);
    }
    return o;
}

// Reads and checks the key script before anything is started. A script that cannot be read or
// has a bad line is a misuse: "FILE:LINE: MESSAGE" and exit status 2.
void check_key_script(const fs::path &file) {
    const hatsim::KeyScript script = hatsim::read_key_script(file.string());
    if (script.events) {
        return;
    }
    const hatsim::ScriptError &error = script.error;
    if (error.line == 0) {
        fail_misuse("cannot read key script '" + file.string() + "'" +
                    (error.message.empty() ? "" : ": " + error.message));
    }
    std::fprintf(stderr, "%s:%d: %s\n", file.string().c_str(), error.line, error.message.c_str());
    std::exit(exit_misuse);
}

fs::path own_folder() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
}

// The shared simulated board to put in front of a program built against the real lgpio. A
// hatsim in the build folder takes the one of the build tree; an installed one takes the one
// installed beside it (found from its own place, so that the whole installation can move), or
// else the one where the build meant to install it. nullopt where none of them is there: then
// the program would run on the real board, so hatsim must not start it. An empty path where the
// demo links the simulated board itself.
struct PreloadSearch {
    std::optional<std::string> found;
    std::vector<std::string> looked_at;
};

PreloadSearch preload_library() {
    PreloadSearch search;
#if defined(HATSIM_PRELOAD_BUILD) && defined(HATSIM_PRELOAD_INSTALLED) && \
    defined(HATSIM_PRELOAD_RELATIVE) && defined(HATSIM_BUILD_DIR)
    std::error_code ec;
    const fs::path here = own_folder();
    if (fs::equivalent(here, HATSIM_BUILD_DIR, ec)) {
        search.looked_at.emplace_back(HATSIM_PRELOAD_BUILD);
    } else {
        search.looked_at.push_back((here / HATSIM_PRELOAD_RELATIVE).lexically_normal().string());
        search.looked_at.emplace_back(HATSIM_PRELOAD_INSTALLED);
    }
    for (const std::string &candidate : search.looked_at) {
        if (fs::is_regular_file(candidate, ec)) {
            search.found = candidate;
            break;
        }
    }
#else
    search.found = std::string();
#endif
    return search;
}

// The AddressSanitizer runtime that hatsim itself was linked with, if any. A sanitizer build's
// shared simulated board needs that runtime, and the runtime refuses to start unless it is the
// first library of the program: before anything that LD_PRELOAD adds. So it goes in front of
// the simulated board in LD_PRELOAD (the program's own copy, if it has one, is the same file).
std::string sanitizer_runtime() {
    std::string runtime;
    dl_iterate_phdr(
        [](dl_phdr_info *info, std::size_t, void *out) {
            const std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            const std::size_t slash = name.rfind('/');
            const std::string_view base =
                slash == std::string_view::npos ? name : name.substr(slash + 1);
            if (base.starts_with("libasan.so")) {
                *static_cast<std::string *>(out) = name;
                return 1;
            }
            return 0;
        },
        &runtime);
    return runtime;
}

// A temporary file for the simulated board's report, removed when hatsim ends.
class ReportFile {
public:
    ReportFile() {
        std::error_code ec;
        fs::path dir = fs::temp_directory_path(ec);
        if (ec) {
            dir = "/tmp";
        }
        std::string name = (dir / "hatsim-report-XXXXXX").string();
        const int fd = mkstemp(name.data());
        if (fd >= 0) {
            close(fd);
            path_ = name;
        }
    }
    ~ReportFile() {
        if (!path_.empty()) {
            std::error_code ec;
            fs::remove(path_, ec);
        }
    }
    ReportFile(const ReportFile &) = delete;
    ReportFile &operator=(const ReportFile &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// The program's environment: hatsim's own, less any HATSIM_* settings it inherited, plus the
// settings of this run.
std::vector<std::string> program_environment(const Options &o, const std::string &report,
                                             const std::string &preload) {
    std::vector<std::string> env;
    std::string inherited_preload;
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string_view entry = *e;
        if (entry.starts_with("HATSIM")) {
            continue;
        }
        if (entry.starts_with("LD_PRELOAD=") && !preload.empty()) {
            inherited_preload = entry.substr(std::strlen("LD_PRELOAD="));
            continue;
        }
        env.emplace_back(entry);
    }
    const auto absolute = [](const fs::path &p) { return fs::absolute(p).string(); };
    env.emplace_back("HATSIM=1");
    if (o.keys) {
        env.push_back("HATSIM_KEYS=" + absolute(*o.keys));
    }
    if (o.frames) {
        env.push_back("HATSIM_FRAMES=" + absolute(*o.frames));
    }
    if (o.until) {
        env.push_back("HATSIM_UNTIL=" + o.until->text);
    }
    if (o.realtime) {
        env.emplace_back("HATSIM_REALTIME=1");
    }
    if (o.trace) {
        env.push_back("HATSIM_TRACE=" + absolute(*o.trace));
    }
    if (!report.empty()) {
        env.push_back("HATSIM_REPORT=" + report);
    }
    env.push_back("HATSIM_CHIPS=" + o.chips.value_or("0"));
    env.push_back(std::string("HATSIM_SPI=") + (o.spi ? "1" : "0"));
    if (!preload.empty()) {
        const std::string runtime = sanitizer_runtime();
        env.push_back("LD_PRELOAD=" + (runtime.empty() ? "" : runtime + ":") + preload +
                      (inherited_preload.empty() ? "" : ":" + inherited_preload));
    }
    return env;
}

std::vector<char *> c_strings(std::vector<std::string> &strings) {
    std::vector<char *> out;
    out.reserve(strings.size() + 1);
    for (std::string &s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

// The program's pid while it runs, for passing on a signal that is meant to end the run.
volatile pid_t running_child = -1;

extern "C" void pass_on_signal(int sig) {
    if (running_child > 0) {
        kill(running_child, sig);
    }
}

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Starts the program: 0 and its pid, or the errno of why it could not be started. The exec
// itself reports that error through a close-on-exec pipe, so that it is told apart from a
// program that ran and exited with 127 wherever the child is started (posix_spawn under an
// emulator that turns the child into a fork cannot see it). The program gets the default action
// and no mask for the signals that end a run, whatever hatsim inherited; hatsim passes them on.
// With keep_sigint_ignored (the window's run) SIGINT stays ignored: the window ends the run.
int start_program(std::vector<char *> &args, std::vector<char *> &envp, bool keep_sigint_ignored,
                  pid_t *pid) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        return errno;
    }
    const pid_t child = fork();
    if (child < 0) {
        const int err = errno;
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return err;
    }
    if (child == 0) {
        // Only async-signal-safe calls from here to the exec.
        for (const int sig : ending_signals) {
            if (!(keep_sigint_ignored && sig == SIGINT)) {
                signal(sig, SIG_DFL);
            }
        }
        sigset_t no_mask;
        sigemptyset(&no_mask);
        sigprocmask(SIG_SETMASK, &no_mask, nullptr);
        close(pipe_fds[0]);
        execvpe(args[0], args.data(), envp.data());
        const int err = errno;
        ssize_t ignored = write(pipe_fds[1], &err, sizeof err);
        (void)ignored;
        _exit(exit_cannot_start);
    }
    close(pipe_fds[1]);
    int exec_error = 0;
    ssize_t got;
    while ((got = read(pipe_fds[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
    }
    close(pipe_fds[0]);
    if (got == static_cast<ssize_t>(sizeof exec_error)) {
        // The exec failed: the child has ended; reap it.
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return exec_error != 0 ? exec_error : ENOEXEC;
    }
    *pid = child;
    return 0;
}

struct Report {
    bool found = false;
    unsigned long long frames = 0;
    double simulated_seconds = 0;
    std::vector<std::string> warnings;  // "T TEXT"
};

Report read_report(const std::string &path) {
    Report r;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "frames") {
            r.found = static_cast<bool>(fields >> r.frames);
        } else if (key == "simulated_seconds") {
            fields >> r.simulated_seconds;
        } else if (key == "warning") {
            std::string rest;
            std::getline(fields >> std::ws, rest);
            r.warnings.push_back(rest);
        }
    }
    return r;
}

void print_summary(const Report &r, double wall_seconds, const std::string &ending) {
    if (!r.found) {
        std::fprintf(stderr,
                     "hatsim: %s after %.3f s wall time; no report from the simulated board"
                     " (the program did not use it)\n",
                     ending.c_str(), wall_seconds);
        return;
    }
    const double ratio = wall_seconds > 0 ? r.simulated_seconds / wall_seconds : 0;
    std::fprintf(stderr,
                 "hatsim: %s: %llu frame%s, %.6f s simulated in %.3f s wall time "
                 "(%.1f simulated s per wall s), %zu protocol warning%s\n",
                 ending.c_str(), r.frames, r.frames == 1 ? "" : "s", r.simulated_seconds,
                 wall_seconds, ratio, r.warnings.size(), r.warnings.size() == 1 ? "" : "s");
    for (const std::string &w : r.warnings) {
        // Each warning line is "TIME TEXT".
        const std::size_t space = w.find(' ');
        std::fprintf(stderr, "hatsim:   warning at %s s: %s\n", w.substr(0, space).c_str(),
                     space == std::string::npos ? "" : w.substr(space + 1).c_str());
    }
}

}  // namespace

int main(int argc, char **argv) {
    Options o = parse_options(argc, argv);
    if (o.keys) {
        check_key_script(*o.keys);
    }
    if (o.frames) {
        std::error_code ec;
        fs::create_directories(*o.frames, ec);
        if (ec || !fs::is_directory(*o.frames)) {
            fail_misuse("cannot make the frames folder '" + o.frames->string() +
                        "': " + (ec ? ec.message() : "not a directory"));
        }
    }
    if (o.command.empty()) {
        o.command.push_back((own_folder() / default_program).string());
    }

    if (o.record && !hatsim_tool::can_write(*o.record)) {
        fail_misuse("cannot write the recording '" + o.record->string() + "'");
    }

    const PreloadSearch preload = preload_library();
    if (!preload.found) {
        std::string places;
        for (const std::string &p : preload.looked_at) {
            places += (places.empty() ? "" : ", ") + p;
        }
        std::fprintf(stderr,
                     "hatsim: cannot find the simulated board's library (looked for %s); not "
                     "starting %s, which would run on the real board\n",
                     places.c_str(), o.command.front().c_str());
        return exit_misuse;
    }

    std::unique_ptr<hatsim_tool::Window> window;
    if (o.window) {
        std::string error;
        window = hatsim_tool::Window::open(o.scale, &error);
        if (!window) {
            std::fprintf(stderr, "hatsim: --window: %s\n", error.c_str());
            return exit_misuse;
        }
    }

    const ReportFile report;
    const hatsim_tool::TempFile recording("hatsim-record-");
    std::vector<std::string> env = program_environment(o, report.path(), *preload.found);
    if (o.record) {
        env.push_back("HATSIM_RECORD=" + recording.path());
    }
    if (window) {
        env.push_back(window->link_setting());
    }
    std::vector<char *> envp = c_strings(env);
    std::vector<char *> args = c_strings(o.command);

    struct sigaction pass_on {};
    pass_on.sa_handler = pass_on_signal;
    sigemptyset(&pass_on.sa_mask);
    for (const int sig : ending_signals) {
        sigaction(sig, &pass_on, nullptr);
    }
    if (window) {
        // Ctrl-C reaches the whole foreground group: the program ignores it, and the window
        // ends the run through the board.
        signal(SIGINT, SIG_IGN);
    }

    const auto started = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int start_error = start_program(args, envp, window != nullptr, &pid);
    if (start_error != 0) {
        std::fprintf(stderr, "hatsim: cannot start %s: %s\n", args[0], std::strerror(start_error));
        return exit_cannot_start;
    }
    running_child = pid;

    int status = 0;
    bool ended_in_window = false;
    if (window) {
        status = window->run(pid, &ended_in_window);
    }
    while (!window && waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            std::fprintf(stderr, "hatsim: lost track of %s: %s\n", args[0], std::strerror(errno));
            return exit_cannot_start;
        }
    }
    running_child = -1;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    Report r = read_report(report.path());
    if (ended_in_window) {
        if (!r.found) {
            // The program had to be killed: what the window saw stands in for the report.
            r = Report{true, window->frames_shown(), wall, {}};
        }
        print_summary(r, wall, "run ended in the window");
        if (o.record &&
            !hatsim_tool::finish_recording(recording.path(), wall, o.scale, o.record->string())) {
            return 1;
        }
        return 0;
    }
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        print_summary(r, wall,
                      std::string(args[0]) + " was killed by signal " + std::to_string(sig) + " (" +
                          strsignal(sig) + ")");
        return exit_signal_base + sig;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    const bool at_until =
        o.until && code == 0 && r.found && r.simulated_seconds >= o.until->seconds;
    print_summary(r, wall,
                  at_until ? "run ended at --until " + o.until->text + " s"
                           : std::string(args[0]) + " exited with status " + std::to_string(code));
    if (o.record && !hatsim_tool::finish_recording(recording.path(), r.simulated_seconds, o.scale,
                                                   o.record->string())) {
        return code == 0 ? 1 : code;
    }
    return code;
}
