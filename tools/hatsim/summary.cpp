// The end of a run: the simulated board's report, as the board wrote it, and the one summary
// that hatsim prints on standard error.
#include "tools/hatsim/summary.h"

#include <cstdio>
#include <sstream>

namespace hatsim_tool {

// Reads one key a line in any order. A blank line or an unknown key is passed over, and a key that
// does not come leaves its field at the default in Report.
Report parse_report(std::string_view text) {
    Report r;
    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        // The rest of the line after the key, inner spaces kept, for values that are text; empty
        // where nothing follows the key.
        const auto rest = [&fields] {
            std::string s;
            std::getline(fields >> std::ws, s);
            return s;
        };
        if (key == "running") {
            r.running = true;
        } else if (key == "frames") {
            // The report counts as found only when its frame count parses; without that,
            // print_summary prints no figures, whatever other lines were read.
            r.found = static_cast<bool>(fields >> r.frames);
        } else if (key == "simulated_seconds") {
            fields >> r.simulated_seconds;
        } else if (key == "ended_at_until") {
            r.ended_at_until = rest() == "1";
        } else if (key == "frames_lost") {
            fields >> r.frames_lost;
        } else if (key == "frame_error") {
            r.frame_error = rest();
        } else if (key == "trace_error") {
            r.trace_error = rest();
        } else if (key == "record_error") {
            r.record_error = rest();
        } else if (key == "warnings_dropped") {
            fields >> r.warnings_dropped;
        } else if (key == "warning") {
            // The one key that may repeat: each line adds a warning in the order read, where a
            // repeated key of another kind overwrites its field.
            r.warnings.push_back(rest());
        }
    }
    return r;
}

// Without a report there is only the wall time to give, and `running` tells a program that ended
// too early from one that never used the board.
void print_summary(const Report &r, double wall_seconds, const std::string &ending) {
    if (!r.found) {
        std::fprintf(stderr,
                     "hatsim: %s after %.3f s wall time; no report from the simulated board%s\n",
                     ending.c_str(), wall_seconds,
                     r.running ? " (the program ended before the board could write it)"
                               : " (the program did not use it)");
        return;
    }
    // Simulated time over wall time: 12 s simulated in 3 s gives 4.0. A wall time of zero gives 0
    // and no division.
    const double ratio = wall_seconds > 0 ? r.simulated_seconds / wall_seconds : 0;
    // Dropped warnings count in the total, though their text is gone: 100 kept and 5 dropped print
    // as 105, then 100 lines and "and 5 more".
    const unsigned long long warnings = r.warnings.size() + r.warnings_dropped;
    std::fprintf(stderr,
                 "hatsim: %s: %llu frame%s, %.6f s simulated in %.3f s wall time "
                 "(%.1f simulated s per wall s), %llu protocol warning%s\n",
                 ending.c_str(), r.frames, r.frames == 1 ? "" : "s", r.simulated_seconds,
                 wall_seconds, ratio, warnings, warnings == 1 ? "" : "s");
    for (const std::string &w : r.warnings) {
        // Each warning line is "TIME TEXT".
        const std::size_t space = w.find(' ');
        // "0.5 late write" splits at the first space into the time 0.5 and the text "late write".
        // With no space, substr takes the whole line as the time and the text stays empty.
        std::fprintf(stderr, "hatsim:   warning at %s s: %s\n", w.substr(0, space).c_str(),
                     space == std::string::npos ? "" : w.substr(space + 1).c_str());
    }
    if (r.warnings_dropped > 0) {
        std::fprintf(stderr, "hatsim:   and %llu more protocol warning%s, counted but not kept\n",
                     r.warnings_dropped, r.warnings_dropped == 1 ? "" : "s");
    }
    if (r.frames_lost > 0) {
        std::fprintf(stderr, "hatsim: lost %llu of %llu frame%s; the first: cannot write %s\n",
                     r.frames_lost, r.frames, r.frames == 1 ? "" : "s", r.frame_error.c_str());
    }
    if (!r.trace_error.empty()) {
        std::fprintf(stderr, "hatsim: the trace is incomplete: cannot write %s\n",
                     r.trace_error.c_str());
    }
    if (!r.record_error.empty()) {
        std::fprintf(stderr,
                     "hatsim: the recording is incomplete: the board could not write its frames: "
                     "%s\n",
                     r.record_error.c_str());
    }
}

}  // namespace hatsim_tool
