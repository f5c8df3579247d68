// The end of a run: the simulated board's report, read from the file it wrote, and the one
// summary that hatsim prints on standard error.
#pragma once

#include <string>
#include <vector>

namespace hatsim_tool {

// A temporary file for the simulated board's report, removed when hatsim ends.
class ReportFile {
public:
    ReportFile();
    ~ReportFile();
    ReportFile(const ReportFile &) = delete;
    ReportFile &operator=(const ReportFile &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

struct Report {
    bool found = false;
    unsigned long long frames = 0;
    double simulated_seconds = 0;
    std::vector<std::string> warnings;  // "T TEXT"
};

Report read_report(const std::string &path);

// "hatsim: ENDING: N frames, ..." and the warnings, one a line.
void print_summary(const Report &r, double wall_seconds, const std::string &ending);

}  // namespace hatsim_tool
