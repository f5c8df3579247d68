// hatsim's views of a run (--window, --terminal): what hatsim's main asks of either.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace hatsim_tool {

class View {
public:
    virtual ~View() = default;

    // The program's setting that connects its board to this view: "HATSIM_LINK=AREA,EVENT".
    virtual std::string link_setting() const = 0;
    // The terminal the program gets as its standard input, output and error; -1: hatsim's own.
    virtual int program_terminal() const { return -1; }

    // Shows the run while `program` runs. The run ends when the program ends, or when it is
    // ended from the view or by SIGINT: then the board is asked to end the program (with its
    // normal exit), and a program that does not end soon is sent SIGTERM and at last SIGKILL
    // (Supervisor). Gives the program's wait status, and sets *ended_here when the run was
    // ended from the view or by SIGINT.
    virtual int run(pid_t program, bool *ended_here) = 0;

    virtual std::uint64_t frames_shown() const = 0;  // the last frame the board published
    // Why the program's output could not all be kept ("FILE: REASON"); empty while it could.
    virtual std::string log_error() const { return {}; }
    // How the summary tells a run ended from the view: "run ended in the window".
    virtual std::string ended_here_text() const = 0;
};

}  // namespace hatsim_tool
