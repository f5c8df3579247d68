// The end of a run: the simulated board's report, read from the file it wrote, and the one
// summary that hatsim prints on standard error.
#include "tools/hatsim/summary.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace hatsim_tool {

namespace fs = std::filesystem;

ReportFile::ReportFile() {
    std::error_code ec;
    fs::path dir = fs::temp_directory_path(ec);
    if (ec) {
        dir = "/tmp";
    }
    std::string name = (dir / "hatsim-report-XXXXXX").string();
    const int fd = mkstemp(name.data());
    if (fd >= 0) {
        close(fd);
        path_ = name;
    }
}

ReportFile::~ReportFile() {
    if (!path_.empty()) {
        std::error_code ec;
        fs::remove(path_, ec);
    }
}

Report read_report(const std::string &path) {
    Report r;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "frames") {
            r.found = static_cast<bool>(fields >> r.frames);
        } else if (key == "simulated_seconds") {
            fields >> r.simulated_seconds;
        } else if (key == "warning") {
            std::string rest;
            std::getline(fields >> std::ws, rest);
            r.warnings.push_back(rest);
        }
    }
    return r;
}

void print_summary(const Report &r, double wall_seconds, const std::string &ending) {
    if (!r.found) {
        std::fprintf(stderr,
                     "hatsim: %s after %.3f s wall time; no report from the simulated board"
                     " (the program did not use it)\n",
                     ending.c_str(), wall_seconds);
        return;
    }
    const double ratio = wall_seconds > 0 ? r.simulated_seconds / wall_seconds : 0;
    std::fprintf(stderr,
                 "hatsim: %s: %llu frame%s, %.6f s simulated in %.3f s wall time "
                 "(%.1f simulated s per wall s), %zu protocol warning%s\n",
                 ending.c_str(), r.frames, r.frames == 1 ? "" : "s", r.simulated_seconds,
                 wall_seconds, ratio, r.warnings.size(), r.warnings.size() == 1 ? "" : "s");
    for (const std::string &w : r.warnings) {
        // Each warning line is "TIME TEXT".
        const std::size_t space = w.find(' ');
        std::fprintf(stderr, "hatsim:   warning at %s s: %s\n", w.substr(0, space).c_str(),
                     space == std::string::npos ? "" : w.substr(space + 1).c_str());
    }
}

}  // namespace hatsim_tool
