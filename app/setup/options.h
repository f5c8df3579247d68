// lcdhat-setup's command line.
//
//   lcdhat-setup kernel [--rotation 0|90|180|270] [--speed HZ] [--keys MAP] [--force] [--dry-run]
//   lcdhat-setup library [--force] [--dry-run]
//   lcdhat-setup status
// and with any of them --root DIR, --config PATH, --firmware-dir DIR.
//
// Thread-safety: plain values and a function of its arguments.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/setup/config_block.h"
#include "lcdhat/error.h"

namespace lcdhat::setup {

enum class Command { kernel, library, status, help };

struct Options {
    Command command = Command::help;
    KernelSettings settings;
    bool force = false;
    bool dry_run = false;
    std::string root = "/";
    std::string config;  // empty: found under root (lcdhat/kernel_route.h)
    std::string firmware_dir = "/lib/firmware";
};

// The options of the arguments after the program's name; invalid_argument with one line that
// says what is wrong.
Result<Options> parse_options(std::span<const std::string_view> args);

// The usage text, several lines, each ending in a line end.
std::string usage();

}  // namespace lcdhat::setup
