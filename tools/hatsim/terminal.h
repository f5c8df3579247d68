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

#include "tools/hatsim/view.h"

namespace hatsim_tool {

class TerminalView : public View {
public:
    // Where standard output is a terminal: the link, the pseudo-terminal for the program's
    // output and the log file (created anew) ready; else nullptr and one line in *error.
    static std::unique_ptr<TerminalView> open(const std::optional<std::filesystem::path> &log,
                                              std::string *error);
    ~TerminalView() override;
    TerminalView(const TerminalView &) = delete;
    TerminalView &operator=(const TerminalView &) = delete;

    std::string link_setting() const override;
    // The pseudo-terminal that the program gets as its standard input, output and error.
    int program_terminal() const override;

    // Shows the panel, the help line and the program's output while `program` runs, with the
    // keyboard holding the board's keys; Escape, Ctrl-C or SIGINT end the run (see View). When
    // it is over the screen is restored and the program's output repeated on it.
    int run(pid_t program, bool *ended_here) override;

    std::uint64_t frames_shown() const override;
    std::string log_error() const override;  // the log's first failure
    std::string ended_here_text() const override { return "run ended in the terminal"; }

    struct Impl;

private:
    explicit TerminalView(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace hatsim_tool
