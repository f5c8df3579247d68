// Starting the program under test and containing it: the signals that end a run are passed on
// to it, an exec that fails is told apart from a program that ran, the program dies with
// hatsim, and what it leaves running when it ends is ended too.
#pragma once

#include <sys/types.h>

#include <span>
#include <vector>

namespace hatsim_tool {

inline constexpr int exit_cannot_start = 127;
inline constexpr int exit_signal_base = 128;

// Opens /dev/null on whichever of descriptors 0, 1 and 2 is closed, so that no file that hatsim
// or the board opens later takes the place of standard input, output or error. Called first.
void open_standard_descriptors();

// Makes hatsim the reaper of the program's orphans (PR_SET_CHILD_SUBREAPER), so that what the
// program leaves running can be found and ended when it ends.
void adopt_orphans();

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
// The descriptors in `passed` are inherited by the program (hatsim's own are close-on-exec).
// The program is killed when hatsim ends, however it ends (PR_SET_PDEATHSIG). From its start on
// it is the running program that gets the signals passed on; set_running_program(-1) ends that.
// With a `terminal` (--terminal's pseudo-terminal) it is the program's standard input, output and
// error instead of hatsim's.
int start_program(std::vector<char *> &args, std::vector<char *> &envp, bool keep_sigint_ignored,
                  std::span<const int> passed, pid_t *pid, int terminal = -1);

// Ends the processes that the program left running behind it (its descendants, which came to
// hatsim when their parents ended): SIGTERM, then SIGKILL to those that are still there after
// a grace time; reaps them all. Gives how many there were.
int end_leftovers();

}  // namespace hatsim_tool
