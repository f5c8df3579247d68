// hatsim: runs a program (the demo by default) on the simulated board.
//
// It checks its options and the key script, then starts the program with the simulated board
// configured through the environment (HATSIM_*, see sim/sim.h), waits for it, and prints one
// summary on standard error. The program's standard input and output are hatsim's own,
// untouched. Where the program was built against the real lgpio, the shared simulated board is
// put in front of it with LD_PRELOAD.
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "tools/hatsim/environment.h"
#include "tools/hatsim/options.h"
#include "tools/hatsim/preload.h"
#include "tools/hatsim/program.h"
#include "tools/hatsim/record.h"
#include "tools/hatsim/script.h"
#include "tools/hatsim/summary.h"
#include "tools/hatsim/window.h"

namespace {

namespace fs = std::filesystem;

constexpr const char *default_program = "lcdhat_demo";

}  // namespace

int main(int argc, char **argv) {
    using namespace hatsim_tool;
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

    if (o.record && !can_write(*o.record)) {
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

    std::unique_ptr<Window> window;
    if (o.window) {
        std::string error;
        window = Window::open(o.scale, &error);
        if (!window) {
            std::fprintf(stderr, "hatsim: --window: %s\n", error.c_str());
            return exit_misuse;
        }
    }

    const ReportFile report;
    const TempFile recording("hatsim-record-");
    std::vector<std::string> env = program_environment(o, report.path(), *preload.found);
    if (o.record) {
        env.push_back("HATSIM_RECORD=" + recording.path());
    }
    if (window) {
        env.push_back(window->link_setting());
    }
    std::vector<char *> envp = c_strings(env);
    std::vector<char *> args = c_strings(o.command);

    pass_on_ending_signals();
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
    set_running_program(pid);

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
    set_running_program(-1);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    Report r = read_report(report.path());
    if (ended_in_window) {
        if (!r.found) {
            // The program had to be killed: what the window saw stands in for the report.
            r = Report{true, window->frames_shown(), wall, {}};
        }
        print_summary(r, wall, "run ended in the window");
        if (o.record && !finish_recording(recording.path(), wall, o.scale, o.record->string())) {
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
    if (o.record &&
        !finish_recording(recording.path(), r.simulated_seconds, o.scale, o.record->string())) {
        return code == 0 ? 1 : code;
    }
    return code;
}
