// hatsim: runs a program (the demo by default) on the simulated board.
//
// It checks its options, the key script and the files that the run will write, then starts the
// program with the simulated board configured through the environment (HATSIM_*, see
// sim/sim.h), waits for it, ends whatever it left running, and prints one summary on standard
// error. The program's standard input and output are hatsim's own, untouched. Where the program
// was built against the real lgpio, the shared simulated board is put in front of it with
// LD_PRELOAD.
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/hatsim/environment.h"
#include "tools/hatsim/model_cpuinfo.h"
#include "tools/hatsim/options.h"
#include "tools/hatsim/outputs.h"
#include "tools/hatsim/preload.h"
#include "tools/hatsim/program.h"
#include "tools/hatsim/record.h"
#include "tools/hatsim/script.h"
#include "tools/hatsim/summary.h"
#include "tools/hatsim/terminal.h"
#include "tools/hatsim/unnamed_file.h"
#include "tools/hatsim/view.h"
#include "tools/hatsim/window.h"

namespace {

using namespace hatsim_tool;

constexpr const char *default_program = "lcdhat_demo";
constexpr int exit_lost_output = 1;

// The files handed to the board: made, and the key script written, before the program starts.
struct RunFiles {
    std::optional<UnnamedFile> keys, report, record;
};

UnnamedFile unnamed(const char *name, UnnamedFile::Size size) {
    std::string error;
    std::optional<UnnamedFile> f = UnnamedFile::make(name, size, &error);
    if (!f) {
        std::fprintf(stderr, "hatsim: %s\n", error.c_str());
        std::exit(exit_cannot_start);
    }
    return std::move(*f);
}

// The run's status where the program's was `code`: output that was lost turns a success into a
// failure.
int status_after(int code, bool lost) {
    return lost && code == 0 ? exit_lost_output : code;
}

}  // namespace

int main(int argc, char **argv) {
    open_standard_descriptors();
    Options o = parse_options(argc, argv);
    std::optional<std::string> keys;
    if (o.keys) {
        keys = checked_key_script(*o.keys);
    }
    if (o.frames) {
        check_frames_folder(*o.frames);
    }
    if (o.trace) {
        check_trace_file(*o.trace);
    }
    if (o.command.empty()) {
        o.command.push_back((own_folder() / default_program).string());
    }

    if (o.record && !can_write(*o.record)) {
        fail_misuse("cannot write the recording '" + o.record->string() + "'");
    }
    if (o.log && !can_write(*o.log)) {
        fail_misuse("cannot write the log '" + o.log->string() + "'");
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

    // The run's view, where it has one: the window or the terminal (the options allow one).
    std::unique_ptr<View> view;
    if (o.window || o.terminal) {
        std::string error;
        if (o.window) {
            view = Window::open(o.scale, &error);
        } else {
            view = TerminalView::open(o.log, &error);
        }
        if (!view) {
            std::fprintf(stderr, "hatsim: %s: %s\n", o.window ? "--window" : "--terminal",
                         error.c_str());
            return exit_misuse;
        }
    }

    RunFiles files;
    BoardFiles board_files;
    std::vector<int> passed;
    files.report.emplace(unnamed("hatsim-report", UnnamedFile::Size::small));
    board_files.report = files.report->path();
    passed.push_back(files.report->fd());
    if (keys) {
        files.keys.emplace(unnamed("hatsim-keys", UnnamedFile::Size::small));
        if (!files.keys->write(*keys)) {
            std::fprintf(stderr, "hatsim: cannot hand the key script to the board: %s\n",
                         std::strerror(errno));
            return exit_cannot_start;
        }
        board_files.keys = files.keys->path();
        passed.push_back(files.keys->fd());
    }
    if (o.record) {
        files.record.emplace(unnamed("hatsim-record", UnnamedFile::Size::large));
        board_files.record = files.record->path();
        passed.push_back(files.record->fd());
    }
    std::optional<ModelCpuinfo> cpuinfo;
    if (o.pi) {
        std::string error;
        std::optional<ModelCpuinfo> made = ModelCpuinfo::make(*hatsim::find_pi_model(*o.pi), &error);
        std::vector<std::string> looked_at;
        board_files.model_files = model_files_library(&looked_at);
        if (made && board_files.model_files.empty()) {
            error = "cannot find the model's files library (looked for " +
                    (looked_at.empty() ? std::string("none") : looked_at.front()) + ")";
            made.reset();
        }
        if (!made) {
            std::fprintf(stderr, "hatsim: --pi: %s\n", error.c_str());
            return exit_cannot_start;
        }
        cpuinfo.emplace(std::move(*made));
        board_files.cpuinfo_folder = cpuinfo->folder();
    }
    std::vector<std::string> env = program_environment(o, board_files, *preload.found);
    if (view) {
        env.push_back(view->link_setting());
    }
    std::vector<char *> envp = c_strings(env);
    std::vector<char *> args = c_strings(o.command);

    adopt_orphans();
    pass_on_ending_signals();
    const bool ends_in_view = view != nullptr;
    if (ends_in_view) {
        // Ctrl-C reaches the whole foreground group: the program ignores it, and the window
        // or the terminal view ends the run through the board.
        signal(SIGINT, SIG_IGN);
    }

    const auto started = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int start_error =
        start_program(args, envp, ends_in_view, passed, &pid, view ? view->program_terminal() : -1);
    if (start_error != 0) {
        std::fprintf(stderr, "hatsim: cannot start %s: %s\n", args[0], std::strerror(start_error));
        return exit_cannot_start;
    }

    int status = 0;
    bool ended_in_view = false;
    if (view) {
        status = view->run(pid, &ended_in_view);
    }
    while (!ends_in_view && waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            std::fprintf(stderr, "hatsim: lost track of %s: %s\n", args[0], std::strerror(errno));
            return exit_cannot_start;
        }
    }
    set_running_program(-1);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // What the program left running may still use the board: it ends before the report is read.
    const int leftovers = end_leftovers();
    cpuinfo.reset();  // before anything more is written: a closed standard error ends hatsim
    if (o.frames) {
        remove_partial_frames(*o.frames);
    }

    Report r = parse_report(files.report->read().value_or(""));
    // The program's output that --log could not keep counts as output lost.
    const std::string log_error = view ? view->log_error() : std::string();
    const bool lost = r.lost_output() || !log_error.empty();
    const auto say_log_error = [&] {
        if (!log_error.empty()) {
            std::fprintf(stderr, "hatsim: the log is incomplete: cannot write %s\n",
                         log_error.c_str());
        }
    };
    const auto say_leftovers = [&] {
        if (leftovers > 0) {
            std::fprintf(stderr, "hatsim: ended %d process%s that %s left running\n", leftovers,
                         leftovers == 1 ? "" : "es", args[0]);
        }
    };
    if (ended_in_view) {
        if (!r.found) {
            // The program had to be killed: what the view saw stands in for the report.
            r.found = true;
            r.frames = view->frames_shown();
            r.simulated_seconds = wall;
        }
        print_summary(r, wall, view->ended_here_text());
        say_leftovers();
        say_log_error();
        if (o.record &&
            !finish_recording(files.record->path(), wall, o.scale, o.record->string())) {
            return exit_lost_output;
        }
        return status_after(0, lost);
    }
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        print_summary(r, wall,
                      std::string(args[0]) + " was killed by signal " + std::to_string(sig) + " (" +
                          strsignal(sig) + ")");
        say_leftovers();
        say_log_error();
        return exit_signal_base + sig;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    const bool at_until = o.until && code == 0 && r.ended_at_until;
    print_summary(r, wall,
                  at_until ? "run ended at --until " + o.until->text + " s"
                           : std::string(args[0]) + " exited with status " + std::to_string(code));
    say_leftovers();
    say_log_error();
    if (o.record &&
        !finish_recording(files.record->path(), r.simulated_seconds, o.scale, o.record->string())) {
        return code == 0 ? exit_lost_output : code;
    }
    return status_after(code, lost);
}
