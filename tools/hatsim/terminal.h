// hatsim --terminal: the panel shown in the terminal that hatsim runs in, for machines without a
// desktop (a Pi or a server over SSH).
//
// The picture is drawn in half-block cells on the terminal's alternate screen, as large as the
// terminal allows, and fitted again when it is resized; only the cells that changed are
// written. Under it come a help line and the last lines of the program's standard output and
// error, which reach hatsim through a pseudo-terminal (and, with --log, a file). The keyboard
// holds the board's keys. Like the window it follows the board through the live link and never
// holds the program up. The screen and the terminal's modes are restored however the run ends.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace hatsim_tool {

class TerminalView {
public:
    // Where standard output is a terminal: the link, the pseudo-terminal for the program's
    // output and the log file (created anew) ready; else nullptr and one line in *error.
    static std::unique_ptr<TerminalView> open(const std::optional<std::filesystem::path> &log,
                                              std::string *error);
    ~TerminalView();
    TerminalView(const TerminalView &) = delete;
    TerminalView &operator=(const TerminalView &) = delete;

    // The program's setting that connects its board to this view: "HATSIM_LINK=AREA,EVENT".
    std::string link_setting() const;
    // The pseudo-terminal that the program gets as its standard input, output and error.
    int program_terminal() const;

    // Shows the panel, the help line and the program's output while `program` runs, with the
    // keyboard holding the board's keys. The run ends when the program ends, or on Escape,
    // Ctrl-C or SIGINT: then the board is asked to end the program (with its normal exit), and
    // a program that does not end soon is sent SIGTERM and at last SIGKILL. When it is over
    // the screen is restored and the program's output repeated on it. Gives the program's
    // wait status, and sets *ended_here when the run was ended from the keyboard or by SIGINT.
    int run(pid_t program, bool *ended_here);

    std::uint64_t frames_shown() const;  // the number of the last frame the board published
    // Why the log could not be all written ("FILE: REASON"); empty while it could.
    std::string log_error() const;

    struct Impl;

private:
    explicit TerminalView(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace hatsim_tool
