// Starting the program under test and following it: the signals that end a run are passed on
// to it, and an exec that fails is told apart from a program that ran.
#pragma once

#include <sys/types.h>

#include <vector>

namespace hatsim_tool {

inline constexpr int exit_cannot_start = 127;
inline constexpr int exit_signal_base = 128;

// From now on SIGINT, SIGTERM, SIGHUP and SIGQUIT sent to hatsim go on to the running program.
void pass_on_ending_signals();
// The program whose pid gets the signals passed on; -1 for none.
void set_running_program(pid_t pid);

// Starts the program: 0 and its pid, or the errno of why it could not be started. The exec
// itself reports that error through a close-on-exec pipe, so that it is told apart from a
// program that ran and exited with 127 wherever the child is started (posix_spawn under an
// emulator that turns the child into a fork cannot see it). The program gets the default action
// and no mask for the signals that end a run, whatever hatsim inherited; hatsim passes them on.
// With keep_sigint_ignored (the window's run) SIGINT stays ignored: the window ends the run.
int start_program(std::vector<char *> &args, std::vector<char *> &envp, bool keep_sigint_ignored,
                  pid_t *pid);

}  // namespace hatsim_tool
