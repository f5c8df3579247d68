// The report of a run on the simulated board, written when the run ends however it ends.
#include "sim/report.h"

#include <fcntl.h>
#include <unistd.h>

#include <pthread.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <thread>

#include "sim/board.h"
#include "sim/frame_files.h"
#include "sim/live_link.h"
#include "sim/pictures.h"
#include "sim/program_clock.h"

namespace hatsim {

volatile std::sig_atomic_t pending_signal = 0;

namespace {

constexpr std::array ending_signals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// While the program is inside an lgpio call, the watcher waits for it to come out in steps of
// this length; every wait inside a call (a real-time sleep, an SPI transfer's time) comes out
// within one of its own steps.
constexpr std::int64_t call_poll_ns = 1'000'000;
// At the normal exit the report is written with the board held, where it can be had within
// this time (a thread that holds it in a callback that cannot go on at exit gives it up never).
constexpr std::int64_t exit_hold_wait_ns = 1'000'000'000;
constexpr std::int64_t exit_hold_poll_ns = 1'000'000;

// The report is written once: by the normal exit, by the end at HATSIM_UNTIL, or by the
// watcher after an ending signal, whichever comes first.
std::atomic<bool> ending{false};
volatile sig_atomic_t told_unwritable = 0;
pid_t report_owner = 0;  // the process that began the report (a forked copy does not write it)
bool ended_at_until = false;
// The signal handler's only way to the watcher: a byte down this pipe wakes it.
int wake_read = -1, wake_write = -1;

// The ending signals that the program handles itself (Python's SIGINT, which raises
// KeyboardInterrupt): the program's own action, which the board's handler passes each on to
// after it has asked the watcher for the report of the run so far. A program that its own
// handler then ends by the signal's default action (as Python does) leaves that report.
std::array<struct sigaction, NSIG> program_actions{};
// A signal for which the watcher is to write the report of the run so far, or 0.
volatile std::sig_atomic_t report_due = 0;
// The watcher is writing that report: a call that starts waits for it.
std::atomic<bool> writing_interim{false};
// When each signal was last passed on (CLOCK_MONOTONIC, ns): Ctrl-C reaches the whole process
// group, hatsim's and so the program's, and hatsim passes the one it got on too; the second,
// within moments, is the same keypress.
std::array<std::int64_t, NSIG> passed_at{};
constexpr std::int64_t same_signal_within_ns = 200'000'000;
constexpr int report_wait_steps = 200;  // of 1 ms

// The report's lines, collected in a fixed buffer and written with write(2): no allocation and
// no stdio, so that a signal handler can write the report.
class Writer {
public:
    explicit Writer(int fd) : fd_(fd) {}
    ~Writer() { flush(); }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    Writer &text(std::string_view s) {
        for (const char c : s) {
            if (used_ == buffer_.size()) {
                flush();
            }
            buffer_[used_++] = c == '\n' ? ' ' : c;  // a line of the report stays one line
        }
        return *this;
    }
    Writer &end_line() {
        text("");
        if (used_ == buffer_.size()) {
            flush();
        }
        buffer_[used_++] = '\n';
        return *this;
    }
    Writer &number(unsigned long long n) {
        std::array<char, 24> digits{};
        const auto r = std::to_chars(digits.begin(), digits.end(), n);
        return text(
            std::string_view(digits.data(), static_cast<std::size_t>(r.ptr - digits.data())));
    }
    Writer &seconds(double s) {  // as "%.6f"
        std::array<char, 64> digits{};
        const auto r = std::to_chars(digits.begin(), digits.end(), s, std::chars_format::fixed, 6);
        return text(
            r.ec == std::errc{}
                ? std::string_view(digits.data(), static_cast<std::size_t>(r.ptr - digits.data()))
                : std::string_view("0.000000"));
    }
    // Whether everything so far has been written.
    bool flush() {
        std::size_t done = 0;
        while (done < used_ && !failed_) {
            const ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                failed_ = true;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        used_ = 0;
        return !failed_;
    }

private:
    int fd_;
    std::array<char, 4096> buffer_{};
    std::size_t used_ = 0;
    bool failed_ = false;
};

void say_unwritable(const std::string &path, int err) {
    if (told_unwritable) {
        return;
    }
    told_unwritable = 1;
    Writer(STDERR_FILENO)
        .text("lcdhat: cannot write the report ")
        .text(path)
        .text(": ")
        .text(std::strerror(err))
        .end_line();
}

// Opens the report file afresh (emptied); -1 where it cannot be, said so.
int open_report(const std::string &path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        say_unwritable(path, errno);
    }
    return fd;
}

void close_report(int fd, const std::string &path, bool written) {
    const int write_error = errno;
    const bool closed = ::close(fd) == 0;
    if (!written) {
        say_unwritable(path, write_error != 0 ? write_error : EIO);
    } else if (!closed) {
        say_unwritable(path, errno);
    }
}

// Writes out the trace and the report, as a run ends. Never from a signal handler: from the
// program's thread at its exit or at HATSIM_UNTIL, or from the watcher while no call runs.
void finish_run() {
    Board &b = board();
    if (!b.in_call) {
        b.run_pwm(b.now());
    }
    pictures().finish(b);
    b.trace.finish();
    if (!b.report_path.empty() && getpid() == report_owner) {
        write_report(b.report_path);
    }
}

// Ends the process by `sig` as its default action would. Only async-signal-safe calls: a
// forked copy's handler comes here too.
[[noreturn]] void die_by(int sig) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(sig, &default_action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);  // only where the signal does not end the process after all
}

// The handler of the ending signals: it only notes the signal and wakes the watcher (write(2)
// is async-signal-safe). Whatever the program was doing, even inside a trace line's fprintf
// or its own malloc, is left as it was.
extern "C" void on_ending_signal(int sig) {
    if (getpid() != report_owner) {
        die_by(sig);  // a forked copy of the program: as if the board were not there
    }
    if (pending_signal != 0) {
        return;
    }
    const int saved_errno = errno;
    pending_signal = sig;
    // Every read goes the full way from now on (a lock-free atomic's store, safe in a handler).
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
    quick.budget.store(0, std::memory_order_relaxed);
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_write, &byte, 1);
    errno = saved_errno;
}

// The handler of an ending signal that the program handles itself: asks the watcher for the
// report of the run so far, then runs the program's own action. Only async-signal-safe calls.
extern "C" void on_program_signal(int sig, siginfo_t *info, void *context) {
    const struct sigaction &own = program_actions[static_cast<std::size_t>(sig)];
    if (getpid() == report_owner) {
        // The machine's clock and sleep: the program's may be the board's, which takes its lock.
        const std::int64_t now = real_monotonic_ns();
        std::int64_t &last = passed_at[static_cast<std::size_t>(sig)];
        if (last != 0 && now - last < same_signal_within_ns) {
            return;  // the same Ctrl-C, passed on by hatsim too
        }
        last = now;
        const int saved_errno = errno;
        report_due = sig;
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_write, &byte, 1);
        // A moment at most for the report (the program's handler may end the process at once);
        // the watcher cannot have it while this thread was inside a call, and then it comes
        // as the call ends.
        for (int i = 0; i < report_wait_steps && (report_due != 0 || writing_interim.load()); ++i) {
            real_sleep(1'000'000);
        }
        errno = saved_errno;
    }
    if (own.sa_flags & SA_SIGINFO) {
        own.sa_sigaction(sig, info, context);
    } else if (own.sa_handler != SIG_DFL && own.sa_handler != SIG_IGN) {
        own.sa_handler(sig);
    }
}

// The report of the run so far, for a program that may end by a signal that it handles itself:
// written with the board held, so once no call is running, while the calls that start wait.
void write_interim_report() {
    const BoardTurn held;
    writing_interim.store(true);
    report_due = 0;
    if (!ending.load()) {
        Board &b = board();
        pictures().finish(b);
        write_report(b.report_path);
    }
    writing_interim.store(false);
}

// Waits for an ending signal; then takes the board once no call is running (it keeps it: a call
// that starts after that waits for the end; one waiting on the real-time clock has let it go,
// see wait_for_the_end), writes the trace and the report, and ends the process by the signal.
void watch_for_ending_signals() {
    char byte = 0;
    while (pending_signal == 0) {
        const ssize_t n = ::read(wake_read, &byte, 1);
        if (n == 0 || (n < 0 && errno != EINTR)) {
            return;  // the pipe is gone: nothing can wake the watcher any more
        }
        if (report_due != 0 && pending_signal == 0) {
            write_interim_report();
        }
    }
    const BoardTurn held;
    if (ending.exchange(true)) {
        return;  // the run is ending already (the normal exit), with its report
    }
    finish_run();
    die_by(pending_signal);
}

// Waits while the watcher writes the report of the run so far (which it no longer starts once
// the run is ending).
void wait_for_interim_report() {
    while (writing_interim.load()) {
        real_sleep(call_poll_ns);
    }
}

void at_exit() {
    if (ending.exchange(true)) {
        // The watcher is writing the report after a signal: the process ends by that signal,
        // not by this exit halfway through the report.
        wait_for_the_end();
    }
    BoardTurn held(std::defer_lock);
    for (std::int64_t waited = 0; !held.try_take() && waited < exit_hold_wait_ns;
         waited += exit_hold_poll_ns) {
        real_sleep(exit_hold_poll_ns);  // the machine's time, not the program's
    }
    finish_run();
}

}  // namespace

void write_report(const std::string &path) {
    Board &b = board();
    const int fd = open_report(path);
    if (fd < 0) {
        return;
    }
    bool written = false;
    {
        Writer w(fd);
        w.text("frames ").number(frames_of_run()).end_line();
        w.text("simulated_seconds ").seconds(b.now()).end_line();
        if (ended_at_until) {
            w.text("ended_at_until 1").end_line();
        }
        const LostFrames &lost = lost_frames();
        if (lost.count > 0) {
            w.text("frames_lost ").number(lost.count).end_line();
            w.text("frame_error ").text(lost.first).end_line();
        }
        if (const int err = b.trace.file_error(); err != 0) {
            w.text("trace_error ")
                .text(b.config.trace_file)
                .text(": ")
                .text(std::strerror(err))
                .end_line();
        }
        if (const std::string &err = recording_error(); !err.empty()) {
            w.text("record_error ").text(err).end_line();
        }
        const auto &warnings = b.panel.warnings();
        if (b.panel.warnings_dropped() > 0) {
            w.text("warnings_dropped ").number(b.panel.warnings_dropped()).end_line();
        }
        w.text("warnings ").number(warnings.size()).end_line();
        for (const Warning &x : warnings) {
            w.text("warning ").seconds(x.time).text(" ").text(x.text).end_line();
        }
        written = w.flush();
    }
    close_report(fd, path, written);
}

void begin_report() {
    Board &b = board();
    report_owner = getpid();
    if (const int fd = open_report(b.report_path); fd >= 0) {
        Writer w(fd);
        w.text("running 1").end_line();
        const bool written = w.flush();
        close_report(fd, b.report_path, written);
    }
    int wake[2];
    if (pipe2(wake, O_CLOEXEC) != 0) {
        return;  // without the watcher the signals keep their default action
    }
    wake_read = wake[0];
    wake_write = wake[1];
    fcntl(wake_write, F_SETFL, O_NONBLOCK);  // one byte is enough; the handler never blocks
    // The watcher takes no signal: the program's handlers run on the program's own threads.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    // A lambda, not the function itself: a thread made from a function binds a reference to it,
    // which UBSan reports as misaligned where code addresses carry the Thumb bit (armhf).
    std::thread([] { watch_for_ending_signals(); }).detach();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);

    struct sigaction on_signal {};
    on_signal.sa_handler = on_ending_signal;
    on_signal.sa_flags = SA_RESTART;  // a call that was interrupted goes on
    sigemptyset(&on_signal.sa_mask);
    for (const int sig : ending_signals) {
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) != 0) {
            continue;
        }
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL) {
            sigaction(sig, &on_signal, nullptr);
        } else if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_IGN) {
            // The program's own handler: the board's goes in front of it, with its flags.
            program_actions[static_cast<std::size_t>(sig)] = current;
            struct sigaction in_front = current;
            in_front.sa_flags = current.sa_flags | SA_SIGINFO;
            in_front.sa_sigaction = on_program_signal;
            sigaction(sig, &in_front, nullptr);
        }
    }
}

void report_at_exit() {
    static const bool registered = std::atexit(at_exit) == 0;
    (void)registered;
}

void end_run() {
    if (ending.exchange(true)) {
        wait_for_the_end();  // the watcher is ending the run by a signal
    }
    ended_at_until = true;
    wait_for_interim_report();
    finish_run();
    std::fflush(nullptr);
    _exit(0);
}

void wait_for_the_end() {
    const BoardLetGo watcher_takes_it;  // never taken back: the watcher ends the process
    for (;;) {
        pause();  // the watcher ends the process
    }
}

}  // namespace hatsim
