// lcdhat-x's command line: the options, their checks and the help.
//
// Thread-safety: plain values and functions of them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/x/keymap.h"
#include "lcdhat/geometry.h"
#include "lcdhat/panel.h"

namespace lcdx {

struct Options {
    double fps = 0;                    // --fps: panel updates a second at the most; 0: no cap
    Key_map keys = default_key_map();  // --keys
    bool pointer = false;              // --pointer: the joystick moves the pointer, Center clicks
    std::string display;               // --display: an X display to show; empty: an Xvfb of our own
    std::optional<lcdhat::Rect> region;  // --region: the part of the display's screen shown
    int backlight = lcdhat::panel_defaults::backlight_percent;  // --backlight: percent
    int spi_hz = lcdhat::panel_defaults::spi_hz;                // --spi-speed: the link's clock
    std::vector<std::string> program;                           // PROGRAM and its arguments
};

enum class Action { run, help, fail };

struct Command_Line {
    Action action = Action::run;
    Options options;
    std::string message;  // for fail: what is wrong, one line
};

// args: argv without the program's name.
Command_Line parse_options(std::span<const char *const> args);

// "WxH+X+Y" as a rectangle, none where the text is not one (or has no pixel).
std::optional<lcdhat::Rect> parse_geometry(std::string_view text);

std::string help_text();  // ends in a newline

inline constexpr int exit_failed = 1;       // the board, the X server or the display failed
inline constexpr int exit_bad_usage = 2;    // a bad option or value
inline constexpr int exit_not_found = 127;  // PROGRAM not found

}  // namespace lcdx
