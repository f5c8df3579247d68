// Child processes with fork and execve; the environment is put together before the fork.
#include "tests/support/child.h"

#include <fcntl.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "tests/support/files.h"

// start() prepares the argument and environment strings, forks through detail::fork_to_files and
// turns the child into the program with execve. run() adds a temporary folder for the two output
// files and passes the pid to detail::collect, which waits before it reads them. A pid of -1 goes
// through the same path and ends as a RunResult with status -1 and empty texts.
extern char **environ;

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// Without an '=' find gives npos, so the whole string counts as the name.
std::string_view name_of(std::string_view setting) {
    return setting.substr(0, setting.find('='));
}

// The test's environment without the dropped or replaced variables, then the command's own.
std::vector<std::string> environment_for(const Command &command) {
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string_view setting = *e;
        const std::string_view name = name_of(setting);
        // A prefix match: "LC_" drops LC_ALL and LC_TIME alike, and an empty prefix drops every
        // inherited variable. The command's own settings are added afterwards and are not
        // filtered.
        const bool dropped =
            std::any_of(command.drop.begin(), command.drop.end(),
                        [&](const std::string &prefix) { return name.starts_with(prefix); });
        const bool replaced =
            std::any_of(command.env.begin(), command.env.end(),
                        [&](const std::string &own) { return name_of(own) == name; });
        if (!dropped && !replaced) {
            env.emplace_back(setting);
        }
    }
    env.insert(env.end(), command.env.begin(), command.env.end());
    return env;
}

// The pointers lead into `strings`, which must outlive the result and stay unchanged. The closing
// null is how execve finds the end.
std::vector<char *> pointers(std::vector<std::string> &strings) {
    std::vector<char *> out;
    for (std::string &s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

}  // namespace

namespace detail {

pid_t fork_to_files(const fs::path &out_file, const fs::path &err_file) {
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, STDIN_FILENO) < 0 ||
            dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) {
            // _exit runs none of the exit handlers the child inherited from the test.
            _exit(126);
        }
        close(in);
        close(out);
        close(err);
    }
    return pid;
}

RunResult collect(pid_t pid, const fs::path &out_file, const fs::path &err_file) {
    RunResult r;
    // The wait comes first because the files are complete only once the child has ended.
    r.status = wait_for(pid);
    if (r.status != -1) {
        r.out = read_file(out_file);
        r.err = read_file(err_file);
    }
    return r;
}

}  // namespace detail

pid_t start(const Command &command, const fs::path &out_file, const fs::path &err_file) {
    if (command.argv.empty()) {
        return -1;
    }
    std::vector<std::string> args = command.argv;
    std::vector<std::string> env = environment_for(command);
    // Made before the fork so that the child need not allocate: another thread may have held the
    // allocator's lock at that moment.
    const std::vector<char *> argv = pointers(args), envp = pointers(env);
    const pid_t pid = detail::fork_to_files(out_file, err_file);
    if (pid == 0) {
        if (!command.cwd.empty() && chdir(command.cwd.c_str()) != 0) {
            _exit(126);
        }
        // Runs after chdir, so a relative argv[0] is looked up from command.cwd. execve returns
        // only on failure.
        execve(argv[0], argv.data(), envp.data());
        // Said on the child's standard error, so that a test that fails here shows why.
        dprintf(STDERR_FILENO, "test support: cannot exec %s: errno %d\n", argv[0], errno);
        _exit(127);
    }
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    // An exit with 3 gives 3; a child ended by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

RunResult run(const Command &command) {
    const TempDir capture;
    const fs::path out = capture / "out", err = capture / "err";
    return detail::collect(start(command, out, err), out, err);
}

}  // namespace testsupport
