// hatsim --terminal: the run shown in the terminal: the screen and its restoring, the loop that
// follows the board, the keyboard and the program's output, and the end of the run from it.
#include "tools/hatsim/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/hatsim/link_host.h"
#include "tools/hatsim/supervisor.h"
#include "tools/hatsim/terminal_keys.h"
#include "tools/hatsim/terminal_output.h"
#include "tools/hatsim/terminal_picture.h"

namespace hatsim_tool {

namespace {

namespace tm = terminal;
using clock = std::chrono::steady_clock;
using hatsim::Key;

// A terminal sends no releases: a press holds the board's key this long (longer than the
// 10 ms debounce of a key read), and each repeat of the terminal's auto-repeat holds it again.
constexpr auto key_hold = std::chrono::milliseconds(150);
// How long after an ESC the rest of an arrow key's sequence may come; none: it was Escape.
constexpr auto escape_wait = std::chrono::milliseconds(50);

// The program's output: lines kept for the screen, and bytes kept to repeat at the end.
constexpr std::size_t kept_lines = 500;
constexpr std::size_t kept_bytes = std::size_t{4} << 20;
constexpr std::size_t read_chunk = 64 * 1024;

constexpr const char *help_text =
    "Keys: arrows UP DOWN LEFT RIGHT, Return Center, 1-4 K1-K4, q L, e R. A terminal sends no "
    "releases: a press holds the key for 0.15 s and auto-repeat keeps it held. Escape or "
    "Ctrl-C ends the run.";

constexpr const char *enter_sequence =
    "\x1b[?1049h"  // the alternate screen
    "\x1b[?25l"    // no cursor
    "\x1b[0m\x1b[2J";
constexpr char leave_sequence[] =
    "\x1b[0m"       // default colours
    "\x1b[?25h"     // the cursor back
    "\x1b[?1049l";  // the normal screen, as it was
constexpr const char *clear_screen = "\x1b[0m\x1b[2J";
constexpr const char *reverse_video = "\x1b[7m";
constexpr const char *plain_video = "\x1b[0m";
constexpr const char *erase_to_end_of_line = "\x1b[K";

constexpr int hatsim_fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// The terminal's state while the alternate screen is on, for restoring it from wherever the
// run ends: the normal path, exit(), or a signal handler (async-signal-safe calls only there).
struct Screen {
    std::atomic<bool> active{false};
    int out = STDOUT_FILENO;
    int in = -1;  // the keyboard's terminal in raw mode, -1 where it was left alone
    termios saved{};
};
Screen screen;
static_assert(std::atomic<bool>::is_always_lock_free);

void leave_screen() noexcept {
    if (!screen.active.exchange(false)) {
        return;
    }
    [[maybe_unused]] const ssize_t n =
        ::write(screen.out, leave_sequence, sizeof leave_sequence - 1);
    if (screen.in >= 0) {
        tcsetattr(screen.in, TCSANOW, &screen.saved);
    }
}

// The write end of the pipe that SIGINT and SIGWINCH are turned into.
volatile int signal_fd = -1;
extern "C" void on_loop_signal(int sig) {
    if (signal_fd >= 0) {
        const char c = sig == SIGWINCH ? 'w' : 'i';
        [[maybe_unused]] const ssize_t n = ::write(signal_fd, &c, 1);
    }
}

std::array<struct sigaction, NSIG> fatal_before{};
// hatsim itself failing: the screen is restored, then the signal does what it did before.
extern "C" void on_fatal(int sig, siginfo_t *info, void *context) {
    leave_screen();
    const struct sigaction &b = fatal_before[std::size_t(sig)];
    if ((b.sa_flags & SA_SIGINFO) != 0 && b.sa_sigaction != nullptr) {
        b.sa_sigaction(sig, info, context);
    } else if (b.sa_handler != SIG_DFL && b.sa_handler != SIG_IGN) {
        b.sa_handler(sig);
    } else {
        signal(sig, SIG_DFL);
        raise(sig);
    }
}

void write_all(int fd, std::string_view s) {
    while (!s.empty()) {
        const ssize_t n = ::write(fd, s.data(), s.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            if (errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                poll(&p, 1, -1);
            }
            continue;
        }
        if (n <= 0) {
            return;  // the terminal is gone (a hang-up): nothing more can be shown
        }
        s.remove_prefix(std::size_t(n));
    }
}

std::string cursor_to(int row, int column) {  // 0-based
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

// The first `columns` characters of a line of valid UTF-8.
std::string cut(std::string_view s, int columns) {
    std::size_t end = 0;
    int chars = 0;
    while (end < s.size()) {
        std::size_t next = end + 1;
        while (next < s.size() && (static_cast<unsigned char>(s[next]) & 0xC0) == 0x80) {
            ++next;
        }
        if (++chars > columns) {
            break;
        }
        end = next;
    }
    return std::string(s.substr(0, end));
}

}  // namespace

struct TerminalView::Impl {
    Supervisor supervisor;
    LinkHost &link;
    int master = -1, slave = -1;  // the program's pseudo-terminal
    int log_fd = -1;
    std::string log_name;
    bool truecolor = false;
    bool keyboard = false;  // standard input is a terminal: the keys are read from it
    std::array<int, 2> signal_pipe{-1, -1};
    std::array<int, 2> wake_pipe{-1, -1};  // output came, or the program ended
    std::array<int, 2> stop_pipe{-1, -1};  // tells the output reader to finish

    std::mutex output_mutex;  // guards `output` and `log_failure`
    tm::OutputLines output{kept_lines, kept_bytes};
    std::string log_failure;
    std::atomic<bool> output_pending{false};

    tm::Layout layout;
    std::vector<std::uint16_t> view = std::vector<std::uint16_t>(hatsim::view_pixels);
    bool have_view = false;
    std::vector<tm::Cell> shown;            // the picture's cells on the screen
    std::vector<std::string> shown_output;  // the output lines on the screen
    std::array<std::optional<clock::time_point>, hatsim::key_count> held_until{};
    std::uint32_t held = 0;

    explicit Impl(LinkHost l) : supervisor(std::move(l)), link(supervisor.link()) {}
    ~Impl();
    void enter();
    void leave();
    void refit();
    void draw_picture();
    void draw_help();
    void draw_output();
    void read_output();
    void take_output(std::string_view bytes);
    void set_keys(clock::time_point now);
};

TerminalView::Impl::~Impl() {
    leave();
    for (const int fd : {master, slave, log_fd, signal_pipe[0], signal_pipe[1], wake_pipe[0],
                         wake_pipe[1], stop_pipe[0], stop_pipe[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void TerminalView::Impl::enter() {
    if (keyboard && tcgetattr(STDIN_FILENO, &screen.saved) == 0) {
        termios raw = screen.saved;
        // Bytes as they are typed, not echoed; Ctrl-C and Ctrl-Z are bytes, not signals.
        raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
        raw.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | BRKINT | ISTRIP);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        screen.in = STDIN_FILENO;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    screen.active = true;
    std::atexit(leave_screen);  // an exit() from anywhere in hatsim leaves it too
    for (const int sig : hatsim_fatal_signals) {
        struct sigaction a {};
        a.sa_sigaction = on_fatal;
        a.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER;
        sigemptyset(&a.sa_mask);
        sigaction(sig, &a, &fatal_before[std::size_t(sig)]);
    }
    write_all(STDOUT_FILENO, enter_sequence);
    refit();
}

void TerminalView::Impl::leave() {
    if (!screen.active) {
        return;
    }
    leave_screen();
    for (const int sig : hatsim_fatal_signals) {
        sigaction(sig, &fatal_before[std::size_t(sig)], nullptr);
    }
}

void TerminalView::Impl::refit() {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) {
        ws.ws_col = 80;  // the classic size where the terminal does not say
        ws.ws_row = 24;
    }
    layout = tm::fit(ws.ws_col, ws.ws_row);
    winsize program_ws = ws;
    ioctl(master, TIOCSWINSZ, &program_ws);  // the program's terminal has the same width
    shown.clear();
    shown_output.clear();
    write_all(STDOUT_FILENO, clear_screen);
    if (layout.side == 0) {
        write_all(STDOUT_FILENO, cursor_to(0, 0) + cut("hatsim: the terminal is too small for "
                                                       "the panel",
                                                       layout.columns));
    }
    draw_picture();
    draw_help();
    draw_output();
}

void TerminalView::Impl::draw_picture() {
    if (layout.side == 0) {
        return;
    }
    if (!have_view) {
        std::fill(view.begin(), view.end(), std::uint16_t{0});  // dark until the first frame
    }
    const std::vector<tm::Rgb8> picture = tm::scale_view(view, layout.side, link.light());
    std::vector<tm::Cell> cells = tm::cells_of(picture, layout.side, truecolor);
    write_all(STDOUT_FILENO, tm::draw_changes(shown, cells, layout.side, truecolor));
    shown = std::move(cells);
}

void TerminalView::Impl::draw_help() {
    if (layout.help_row() >= layout.rows) {
        return;
    }
    std::string text = help_text;
    if (!keyboard) {
        text = "Standard input is not a terminal: no keys. SIGINT ends the run.";
    }
    write_all(STDOUT_FILENO, cursor_to(layout.help_row(), 0) + reverse_video +
                                 cut(text, layout.columns) + plain_video + erase_to_end_of_line);
}

void TerminalView::Impl::draw_output() {
    const int rows = layout.output_rows();
    std::vector<std::string> lines;
    {
        const std::lock_guard lock(output_mutex);
        lines = output.last(std::size_t(rows), std::size_t(layout.columns));
    }
    lines.resize(std::size_t(rows));  // blank rows at the bottom until there is more
    shown_output.resize(std::size_t(rows), std::string(1, '\0'));  // '\0': not drawn yet
    std::string out;
    for (int r = 0; r < rows; ++r) {
        if (lines[std::size_t(r)] != shown_output[std::size_t(r)]) {
            out += cursor_to(layout.output_top() + r, 0) + lines[std::size_t(r)] +
                   erase_to_end_of_line;
            shown_output[std::size_t(r)] = lines[std::size_t(r)];
        }
    }
    write_all(STDOUT_FILENO, out);
}

void TerminalView::Impl::take_output(std::string_view bytes) {
    const std::lock_guard lock(output_mutex);
    output.add(bytes);
    if (log_fd >= 0 && log_failure.empty()) {
        std::string_view rest = bytes;
        while (!rest.empty()) {
            const ssize_t n = ::write(log_fd, rest.data(), rest.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                log_failure = log_name + ": " + (n < 0 ? std::strerror(errno) : "short write");
                break;
            }
            rest.remove_prefix(std::size_t(n));
        }
    }
}

// The output reader thread: drains the program's terminal as fast as the program writes, so
// that a slow terminal never holds the program up, until told to finish; then takes what is
// left.
void TerminalView::Impl::read_output() {
    std::vector<char> buf(read_chunk);
    bool open = true;
    for (;;) {
        std::array<pollfd, 2> fds{{{open ? master : -1, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}}};
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[0].revents != 0) {
            const ssize_t n = ::read(master, buf.data(), buf.size());
            if (n > 0) {
                take_output(std::string_view(buf.data(), std::size_t(n)));
                if (!output_pending.exchange(true)) {
                    const char c = 'o';
                    [[maybe_unused]] const ssize_t w = ::write(wake_pipe[1], &c, 1);
                }
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                open = false;  // EIO: nothing has the program's terminal open any more
            }
        }
        if (fds[1].revents != 0) {
            break;
        }
    }
    // Whatever is still in the pseudo-terminal's buffer.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    ssize_t n;
    while (open && (n = ::read(master, buf.data(), buf.size())) > 0) {
        take_output(std::string_view(buf.data(), std::size_t(n)));
    }
}

void TerminalView::Impl::set_keys(clock::time_point now) {
    std::uint32_t mask = 0;
    for (std::size_t k = 0; k < held_until.size(); ++k) {
        if (held_until[k] && *held_until[k] <= now) {
            held_until[k].reset();
        }
        if (held_until[k]) {
            mask |= 1U << k;
        }
    }
    if (mask != held) {
        held = mask;
        link.hold_keys(mask);
    }
}

TerminalView::TerminalView(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TerminalView::~TerminalView() = default;

std::unique_ptr<TerminalView> TerminalView::open(const std::optional<std::filesystem::path> &log,
                                                 std::string *error) {
    if (!isatty(STDOUT_FILENO)) {
        *error = "standard output is not a terminal";
        return nullptr;
    }
    std::optional<LinkHost> link = LinkHost::make(error);
    if (!link) {
        return nullptr;
    }
    auto impl = std::make_unique<Impl>(std::move(*link));
    Impl &t = *impl;
    const char *colorterm = std::getenv("COLORTERM");
    t.truecolor = colorterm && (std::strcmp(colorterm, "truecolor") == 0 ||
                                std::strcmp(colorterm, "24bit") == 0);
    t.keyboard = isatty(STDIN_FILENO) != 0;
    const auto failed = [error](const std::string &what) {
        *error = what + ": " + std::strerror(errno);
        return nullptr;
    };
    t.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (t.master < 0 || grantpt(t.master) != 0 || unlockpt(t.master) != 0) {
        return failed("cannot make a terminal for the program's output");
    }
    const char *name = ptsname(t.master);
    t.slave = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (t.slave < 0) {
        return failed("cannot open the terminal for the program's output");
    }
    // The program's bytes as it writes them: no CR added to a line feed, nothing echoed.
    termios pt{};
    if (tcgetattr(t.slave, &pt) == 0) {
        pt.c_oflag &= ~tcflag_t(OPOST);
        pt.c_lflag &= ~tcflag_t(ECHO | ICANON);
        tcsetattr(t.slave, TCSANOW, &pt);
    }
    if (pipe2(t.signal_pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0 ||
        pipe2(t.wake_pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0 ||
        pipe2(t.stop_pipe.data(), O_CLOEXEC) != 0) {
        return failed("cannot set up the terminal view");
    }
    if (log) {
        t.log_name = log->string();
        t.log_fd = ::open(log->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (t.log_fd < 0) {
            return failed("cannot write the log " + t.log_name);
        }
    }
    return std::unique_ptr<TerminalView>(new TerminalView(std::move(impl)));
}

std::string TerminalView::link_setting() const {
    return impl_->link.setting();
}

int TerminalView::program_terminal() const {
    return impl_->slave;
}

std::uint64_t TerminalView::frames_shown() const {
    return impl_->link.frame();
}

std::string TerminalView::log_error() const {
    const std::lock_guard lock(impl_->output_mutex);
    return impl_->log_failure;
}

int TerminalView::run(pid_t program, bool *ended_here) {
    Impl &t = *impl_;
    *ended_here = false;
    t.link.keep_from_children();
    // Only the program holds its terminal now, so that its end shows as the end of output.
    close(t.slave);
    t.slave = -1;

    signal_fd = t.signal_pipe[1];
    struct sigaction on_signal {};
    on_signal.sa_handler = on_loop_signal;
    sigemptyset(&on_signal.sa_mask);
    on_signal.sa_flags = SA_RESTART;
    struct sigaction before_int {
    }, before_winch{};
    sigaction(SIGINT, &on_signal, &before_int);
    sigaction(SIGWINCH, &on_signal, &before_winch);
    t.enter();

    std::thread reader([&t] { t.read_output(); });
    t.supervisor.wait_for(program, [&t] {
        const char c = 'p';
        [[maybe_unused]] const ssize_t n = ::write(t.wake_pipe[1], &c, 1);
    });

    tm::InputReader input;
    clock::time_point escape_since{};  // when a lone ESC came, while escape_pending
    bool escape_pending = false;
    const auto end_run = [&] {
        if (t.supervisor.end_run()) {
            *ended_here = true;
        }
    };
    bool keyboard_open = t.keyboard;
    while (!t.supervisor.program_ended()) {
        clock::time_point now = clock::now();
        std::optional<clock::time_point> next;
        const auto sooner = [&next](clock::time_point when) {
            next = next ? std::min(*next, when) : when;
        };
        for (const auto &until : t.held_until) {
            if (until) {
                sooner(*until);
            }
        }
        if (escape_pending) {
            sooner(escape_since + escape_wait);
        }
        if (const auto limit = t.supervisor.turn_limit()) {
            sooner(now + *limit);
        }
        int timeout = -1;
        if (next) {
            timeout = int(std::max<long long>(
                0, std::chrono::ceil<std::chrono::milliseconds>(*next - now).count()));
        }
        std::array<pollfd, 4> fds{{{t.link.event_fd(), POLLIN, 0},
                                   {keyboard_open ? STDIN_FILENO : -1, POLLIN, 0},
                                   {t.signal_pipe[0], POLLIN, 0},
                                   {t.wake_pipe[0], POLLIN, 0}}};
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            break;
        }
        now = clock::now();
        if (fds[2].revents & POLLIN) {
            char buf[16];
            ssize_t n;
            while ((n = ::read(t.signal_pipe[0], buf, sizeof buf)) > 0) {
                for (ssize_t i = 0; i < n; ++i) {
                    if (buf[i] == 'w') {
                        t.refit();
                    } else {
                        end_run();
                    }
                }
            }
        }
        if (fds[0].revents & POLLIN) {
            t.link.read_event();
            if (t.link.copy_view(t.view)) {
                t.have_view = true;
                t.draw_picture();
            }
        }
        if (fds[1].revents != 0) {
            char buf[256];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n > 0) {
                for (const tm::Input &in : input.feed(std::string_view(buf, std::size_t(n)))) {
                    if (in.kind == tm::Input::Kind::end) {
                        end_run();
                    } else {
                        t.held_until[static_cast<std::size_t>(in.key)] = now + key_hold;
                    }
                }
                escape_pending = input.waiting();
                escape_since = now;
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                keyboard_open = false;
            }
        }
        if (escape_pending && now >= escape_since + escape_wait) {
            for (const tm::Input &in : input.flush()) {
                if (in.kind == tm::Input::Kind::end) {
                    end_run();
                }
            }
            escape_pending = false;
        }
        if (fds[3].revents & POLLIN) {
            char buf[16];
            while (::read(t.wake_pipe[0], buf, sizeof buf) > 0) {
            }
            t.output_pending = false;
            t.draw_output();
        }
        t.set_keys(now);
        t.supervisor.press_on(now);
    }
    const int status = t.supervisor.finish();
    const char stop = 's';
    [[maybe_unused]] const ssize_t n = ::write(t.stop_pipe[1], &stop, 1);
    reader.join();
    // The last frame and the last lines, then the normal screen back.
    if (t.link.copy_view(t.view)) {
        t.have_view = true;
        t.draw_picture();
    }
    t.draw_output();
    t.leave();
    sigaction(SIGINT, &before_int, nullptr);
    sigaction(SIGWINCH, &before_winch, nullptr);
    signal_fd = -1;

    // What the program wrote, as it wrote it, on the normal screen: it is not lost with the
    // alternate screen.
    const std::lock_guard lock(t.output_mutex);
    if (t.output.dropped_bytes() > 0) {
        std::fprintf(stderr, "hatsim: the program's first %zu bytes of output are not repeated%s\n",
                     t.output.dropped_bytes(), t.log_fd >= 0 ? " (they are in the log)" : "");
    }
    write_all(STDOUT_FILENO, t.output.kept_bytes());
    return status;
}

}  // namespace hatsim_tool
