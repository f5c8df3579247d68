// The end of a run: the simulated board's report, as the board wrote it, and the one summary
// that hatsim prints on standard error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hatsim_tool {

struct Report {
    bool running = false;  // the board began its report: the program used the board
    bool found = false;    // the board wrote its report of the run
    unsigned long long frames = 0;
    double simulated_seconds = 0;
    bool ended_at_until = false;  // the board ended the run at --until
    unsigned long long frames_lost = 0;
    std::string frame_error;   // the first frame lost: "FILE: REASON"
    std::string trace_error;   // "FILE: REASON" where the trace could not be all written
    std::string record_error;  // "REASON" where the board's recording could not be all written
    unsigned long long warnings_dropped = 0;
    std::vector<std::string> warnings;  // "T TEXT"

    bool lost_output() const {
        return frames_lost > 0 || !trace_error.empty() || !record_error.empty();
    }
};

// The report's "key value" lines (sim/sim.h).
Report parse_report(std::string_view text);

// "hatsim: ENDING: N frames, ..." and the warnings, one a line, then what output was lost.
void print_summary(const Report &r, double wall_seconds, const std::string &ending);

}  // namespace hatsim_tool
