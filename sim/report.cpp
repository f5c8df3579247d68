// The report of a run on the simulated board, written when the run ends however it ends.
#include "sim/report.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "sim/board.h"
#include "sim/frame_files.h"
#include "sim/live_link.h"

namespace hatsim {

volatile std::sig_atomic_t pending_signal = 0;

namespace {

constexpr std::array ending_signals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// An ending signal that came during an lgpio call is acted on at the next call or sleep step;
// should the program make none, a SIGALRM this many seconds later acts on it (where the program
// leaves SIGALRM alone), after a few such waits even while a call is still running.
constexpr unsigned signal_fallback_seconds = 1;
constexpr int signal_fallback_tries = 3;

volatile sig_atomic_t fallback_tries = 0;
volatile sig_atomic_t ending = 0;  // the report is being written and the process ends
volatile sig_atomic_t told_unwritable = 0;
pid_t report_owner = 0;  // the process that began the report (a forked copy does not write it)
bool ended_at_until = false;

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

// Writes out the trace and the report, as a run ends.
void finish_run() {
    Board &b = board();
    b.trace.finish();
    if (!b.report_path.empty() && getpid() == report_owner) {
        write_report(b.report_path);
    }
}

[[noreturn]] void die_by(int sig) {
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);  // only where the signal does not end the process after all
}

[[noreturn]] void end_by_signal(int sig) {
    ending = 1;
    finish_run();
    die_by(sig);
}

extern "C" void on_fallback_alarm(int) {
    const int sig = pending_signal;
    if (sig == 0 || ending) {
        return;
    }
    fallback_tries = fallback_tries + 1;
    if (board().in_call && fallback_tries < signal_fallback_tries) {
        alarm(signal_fallback_seconds);
        return;
    }
    end_by_signal(sig);
}

// Where SIGALRM is the program's to use (a handler, or an alarm of its own set), nothing.
void arm_fallback() {
    struct sigaction current {};
    if (sigaction(SIGALRM, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) {
        return;
    }
    if (const unsigned before = alarm(0); before != 0) {
        alarm(before);
        return;
    }
    struct sigaction fallback {};
    fallback.sa_handler = on_fallback_alarm;
    fallback.sa_flags = SA_RESTART;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGALRM, &fallback, nullptr);
    alarm(signal_fallback_seconds);
}

extern "C" void on_ending_signal(int sig) {
    if (getpid() != report_owner) {
        die_by(sig);  // a forked copy of the program: as if the board were not there
    }
    if (ending || pending_signal != 0) {
        return;
    }
    if (board().in_call) {
        // The board is in the middle of a call: its state is only whole again after it.
        pending_signal = sig;
        arm_fallback();
        return;
    }
    end_by_signal(sig);
}

void at_exit() {
    ending = 1;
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
        w.text("frames ").number(b.panel.frames()).end_line();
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
    struct sigaction on_signal {};
    on_signal.sa_handler = on_ending_signal;
    on_signal.sa_flags = SA_RESTART;  // a call that was interrupted goes on, then the run ends
    sigemptyset(&on_signal.sa_mask);
    for (const int sig : ending_signals) {
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            sigaction(sig, &on_signal, nullptr);
        }
    }
}

void report_at_exit() {
    static const bool registered = std::atexit(at_exit) == 0;
    (void)registered;
}

void end_run() {
    ending = 1;
    ended_at_until = true;
    finish_run();
    std::fflush(nullptr);
    _exit(0);
}

void end_run_by_pending_signal() {
    if (const int sig = pending_signal; sig != 0 && !ending) {
        end_by_signal(sig);
    }
}

}  // namespace hatsim
