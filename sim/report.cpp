// The report of a run on the simulated board, written when the run ends.
#include "sim/report.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/board.h"

namespace hatsim {

namespace {

void at_exit() {
    Board &b = board();
    b.trace.flush();
    if (!b.report_path.empty()) {
        write_report(b.report_path);
    }
}

}  // namespace

void write_report(const std::string &path) {
    Board &b = board();
    std::FILE *f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "lcdhat: cannot write the report %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return;
    }
    const auto &w = b.panel.warnings();
    std::fprintf(f, "frames %llu\nsimulated_seconds %.6f\n",
                 static_cast<unsigned long long>(b.panel.frames()), b.now());
    if (b.panel.warnings_dropped() > 0) {
        std::fprintf(f, "warnings_dropped %llu\n",
                     static_cast<unsigned long long>(b.panel.warnings_dropped()));
    }
    std::fprintf(f, "warnings %zu\n", w.size());
    for (const Warning &x : w) {
        std::fprintf(f, "warning %.6f %s\n", x.time, x.text.c_str());
    }
    std::fclose(f);
}

void report_at_exit() {
    static const bool registered = std::atexit(at_exit) == 0;
    (void)registered;
}

void end_run() {
    Board &b = board();
    if (!b.report_path.empty()) {
        write_report(b.report_path);
    }
    b.trace.flush();
    std::fflush(nullptr);
    _exit(0);
}

}  // namespace hatsim
