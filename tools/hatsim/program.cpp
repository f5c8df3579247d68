// Starting the program under test and containing it: the signals that end a run are passed on
// to it, an exec that fails is told apart from a program that ran, the program dies with
// hatsim, and what it leaves running when it ends is ended too.
#include "tools/hatsim/program.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "sim/sim.h"

namespace hatsim_tool {

namespace {

// The program's pid while it runs, for passing on a signal that is meant to end the run.
volatile pid_t running_child = -1;

extern "C" void pass_on_signal(int sig) {
    if (running_child > 0) {
        kill(running_child, sig);
    }
}

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// How long leftover processes have after SIGTERM before SIGKILL, and how often they are looked
// for meanwhile.
constexpr auto leftover_grace = std::chrono::seconds(2);
constexpr auto leftover_poll = std::chrono::milliseconds(10);
// After SIGKILL, how long hatsim waits for a process that cannot die at once (one stuck in the
// kernel) before it goes on without it.
constexpr auto leftover_give_up = std::chrono::seconds(5);

// The parent of a process, from /proc/PID/stat ("PID (COMM) STATE PPID ..."; COMM may hold
// spaces and parentheses, so the fields are counted from the last ')'); -1 where it is gone.
pid_t parent_of(std::string_view pid) {
    // A process that ends between the open and the read makes the read fail (ESRCH): gone.
    const std::string stat =
        hatsim::read_whole_file("/proc/" + std::string(pid) + "/stat").value_or("");
    const std::size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 4 >= stat.size()) {
        return -1;
    }
    const std::string_view rest = std::string_view(stat).substr(paren + 4);  // after ") S "
    pid_t ppid = -1;
    std::from_chars(rest.data(), rest.data() + rest.size(), ppid);
    return ppid;
}

// hatsim's children now: the program's leftovers (hatsim starts no other process).
std::set<pid_t> children() {
    std::set<pid_t> found;
    const pid_t self = getpid();
    DIR *proc = opendir("/proc");
    if (!proc) {
        return found;
    }
    while (const dirent *e = readdir(proc)) {
        const std::string_view name = e->d_name;
        pid_t pid = 0;
        const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (ec == std::errc{} && end == name.data() + name.size() && parent_of(name) == self) {
            found.insert(pid);
        }
    }
    closedir(proc);
    return found;
}

void reap_ended() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

}  // namespace

void open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            // open gives the lowest free descriptor: this one.
            const int opened = open("/dev/null", O_RDWR);
            if (opened >= 0 && opened != fd) {
                close(opened);
            }
        }
    }
}

void adopt_orphans() {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}

void pass_on_ending_signals() {
    struct sigaction pass_on {};
    pass_on.sa_handler = pass_on_signal;
    sigemptyset(&pass_on.sa_mask);
    for (const int sig : ending_signals) {
        sigaction(sig, &pass_on, nullptr);
    }
}

void set_running_program(pid_t pid) {
    running_child = pid;
}

int start_program(std::vector<char *> &args, std::vector<char *> &envp, bool keep_sigint_ignored,
                  std::span<const int> passed, pid_t *pid, int terminal) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        return errno;
    }
    // The ending signals wait while the program starts: one that came between the fork and
    // hatsim knowing the program's pid would be passed on to nobody, and the program, which may
    // already run, would never be told. Blocked, it is passed on as soon as the pid is known.
    sigset_t ending, before;
    sigemptyset(&ending);
    for (const int sig : ending_signals) {
        sigaddset(&ending, sig);
    }
    sigprocmask(SIG_BLOCK, &ending, &before);
    const pid_t hatsim = getpid();
    const pid_t child = fork();
    if (child < 0) {
        const int err = errno;
        sigprocmask(SIG_SETMASK, &before, nullptr);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return err;
    }
    if (child == 0) {
        // Only async-signal-safe calls from here to the exec.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != hatsim) {
            _exit(exit_cannot_start);  // hatsim ended before the death signal was set
        }
        for (const int sig : ending_signals) {
            if (!(keep_sigint_ignored && sig == SIGINT)) {
                signal(sig, SIG_DFL);
            }
        }
        sigset_t no_mask;
        sigemptyset(&no_mask);
        sigprocmask(SIG_SETMASK, &no_mask, nullptr);
        for (const int fd : passed) {
            fcntl(fd, F_SETFD, 0);
        }
        if (terminal >= 0) {
            for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
                dup2(terminal, fd);
            }
        }
        close(pipe_fds[0]);
        execvpe(args[0], args.data(), envp.data());
        const int err = errno;
        ssize_t ignored = write(pipe_fds[1], &err, sizeof err);
        (void)ignored;
        _exit(exit_cannot_start);
    }
    running_child = child;
    close(pipe_fds[1]);
    int exec_error = 0;
    ssize_t got;
    while ((got = read(pipe_fds[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
    }
    close(pipe_fds[0]);
    if (got == static_cast<ssize_t>(sizeof exec_error)) {
        // The exec failed: the child has ended; reap it.
        running_child = -1;
        sigprocmask(SIG_SETMASK, &before, nullptr);
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return exec_error != 0 ? exec_error : ENOEXEC;
    }
    *pid = child;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return 0;
}

int end_leftovers() {
    using clock = std::chrono::steady_clock;
    std::set<pid_t> ended;
    const clock::time_point kill_at = clock::now() + leftover_grace;
    for (;;) {
        reap_ended();
        const std::set<pid_t> left = children();
        if (left.empty() || clock::now() >= kill_at + leftover_give_up) {
            break;
        }
        const bool late = clock::now() >= kill_at;
        for (const pid_t p : left) {
            if (ended.insert(p).second || late) {
                kill(p, late ? SIGKILL : SIGTERM);
            }
        }
        std::this_thread::sleep_for(leftover_poll);
    }
    return static_cast<int>(ended.size());
}

}  // namespace hatsim_tool
