// Starting the program under test and following it: the signals that end a run are passed on
// to it, and an exec that fails is told apart from a program that ran.
#include "tools/hatsim/program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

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

}  // namespace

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

}  // namespace hatsim_tool
