// hatsim's command line: the options of a run, read and checked, and the help text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hatsim_tool {

inline constexpr int exit_misuse = 2;

// --until as given, for the board and the summary, and as parsed.
struct Until {
    std::string text;
    double seconds;
};

struct Options {
    std::optional<std::filesystem::path> keys;
    std::optional<std::filesystem::path> frames;
    bool frames_every_window = false;  // --frames: a PNG after every window, not every picture
    std::optional<Until> until;
    bool realtime = false;
    std::optional<std::filesystem::path> trace;
    std::optional<std::string> chips;
    std::optional<std::string> pi;  // the modelled Raspberry Pi (hatsim::find_pi_model)
    bool spi = true;
    std::optional<std::filesystem::path> record;
    int scale = 2;
    bool window = false;
    bool terminal = false;
    std::optional<std::filesystem::path> log;  // --terminal: the program's output kept here
    std::vector<std::string> command;          // PROGRAM and its arguments; empty: the demo
};

// A misuse of hatsim: the message with a hint at the usage, and exit status 2.
[[noreturn]] void fail_misuse(const std::string &message);

// The options of the command line; --help prints the help and exits, a bad option is a misuse.
Options parse_options(int argc, char **argv);

}  // namespace hatsim_tool
