// Child processes for tests: a program started in a folder with a chosen environment, or a piece
// of the test run in a forked copy of itself; standard output, standard error and the status
// collected.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace testsupport {

struct Command {
    std::vector<std::string> argv;    // argv[0] is the program's path (no PATH search)
    std::filesystem::path cwd{};      // empty: the test's own folder
    std::vector<std::string> env{};   // "NAME=VALUE", added to the test's or replacing its own
    std::vector<std::string> drop{};  // name prefixes of the test's variables not passed on
};

struct RunResult {
    int status = -1;  // exit status, 128 + the signal that ended it, or -1 (not run)
    std::string out;  // standard output, byte for byte
    std::string err;  // standard error
};

// Starts the command with its standard input from /dev/null and standard output and error to
// the given files; does not wait. A child that cannot be set up exits with 126, one whose
// program cannot be started with 127. Gives -1 where no process could be made.
pid_t start(const Command &command, const std::filesystem::path &out_file,
            const std::filesystem::path &err_file);

// Waits for the child: its exit status, 128 + the signal that ended it, or -1.
int wait_for(pid_t pid);

// Starts the command and waits for it.
RunResult run(const Command &command);

namespace detail {
// fork() with the child's standard input from /dev/null and its standard output and error to
// the given files: 0 in the child, the child's pid (or -1) in the test.
pid_t fork_to_files(const std::filesystem::path &out_file, const std::filesystem::path &err_file);
// Waits for the child and reads the files it wrote.
RunResult collect(pid_t pid, const std::filesystem::path &out_file,
                  const std::filesystem::path &err_file);
}  // namespace detail

// Runs body() in a forked copy of the test, whose exit status is body's result (125 where it
// throws): for what the test process itself must not go through, such as a lowered limit.
// The callable is taken by value, never as a reference to a function.
template <typename Body>
RunResult run_in_child(Body body) {
    const TempDir capture;
    const std::filesystem::path out = capture / "out", err = capture / "err";
    const pid_t pid = detail::fork_to_files(out, err);
    if (pid == 0) {
        int status = 125;
        try {
            status = body();
        } catch (...) {
        }
        std::fflush(nullptr);
        _exit(status);
    }
    return detail::collect(pid, out, err);
}

// The peak memory, in kilobytes as wait4 reports it, of a forked copy of the test that runs
// body() and ends with its result; -1 where that is not 0 or the child cannot be had. For
// memory bounds, which the test process's own history would blur.
template <typename Body>
long peak_kb_in_child(Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(body());
    }
    int status = -1;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return -1;
    }
    return usage.ru_maxrss;
}

}  // namespace testsupport
