// lcdhat-status's command line: the options, their checks, the help and the version.
#pragma once

#include <filesystem>
#include <span>
#include <string>

namespace status {

// Limits of the options' values.
inline constexpr double interval_min_s = 0.1;  // ten refreshes a second at the most
inline constexpr double interval_max_s = 3600;
inline constexpr double sleep_after_max_s = 7 * 24 * 3600.0;  // a week

struct Options {
    double interval_s = 1;  // --interval: seconds between refreshes
    double sleep_after_s =
        0;  // --sleep-after: backlight off after this long without a key; 0 never
    std::filesystem::path root = "/";  // --root: where /proc, /sys and the root file system are
};

enum class Action { run, help, version, fail };

struct Command_Line {
    Action action = Action::run;
    Options options;
    std::string message;  // for fail: the one line that says what is wrong (no newline)
};

// args: argv without the program's name.
Command_Line parse_options(std::span<const char *const> args);

// The texts of --help and --version, each ending in a newline.
std::string help_text();
std::string version_text();

// Exit statuses.
inline constexpr int exit_ok = 0;         // ended by SIGTERM or SIGINT, or --help, --version
inline constexpr int exit_no_board = 1;   // the board or the font could not be opened
inline constexpr int exit_bad_usage = 2;  // a bad option or value

}  // namespace status
