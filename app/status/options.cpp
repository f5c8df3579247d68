// lcdhat-status's options: "--name VALUE" or "--name=VALUE", each value checked, the first
// fault said in one line.
#include "app/status/options.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <system_error>

#ifndef LCDHAT_VERSION
// Used where the build passes no version of its own. A replacement must also be a quoted literal,
// because version_text() joins it to the literals beside it.
#define LCDHAT_VERSION "unknown"
#endif

namespace status {

namespace {

constexpr std::string_view program = "lcdhat-status";

// Takes the whole text or nothing: "1.5" gives 1.5, while "1.5s" stops at the "s", short of the
// end, and gives none. Negative numbers get through, so the callers check the range.
std::optional<double> seconds(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan" without an error, hence the test for a finite value.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Gives, for example, "lcdhat-status: --interval: '5x' is not a number of seconds from 0.1 to
// 3600". There is no newline at the end, as main adds it.
std::string fault(std::string_view option, std::string_view value, std::string_view expected) {
    return std::string(program) + ": " + std::string(option) + ": '" + std::string(value) +
           "' is not " + std::string(expected);
}

}  // namespace

// Goes left to right and stops at the first fault, --help or --version: "--help --bogus" shows the
// help, "--bogus --help" fails. A repeated option keeps its last value.
Command_Line parse_options(std::span<const char *const> args) {
    Command_Line c;
    const auto fail = [&c](std::string message) {
        c.action = Action::fail;
        c.message = std::move(message);
        return c;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i] ? args[i] : "";
        if (arg == "--help" || arg == "-h") {
            c.action = Action::help;
            return c;
        }
        if (arg == "--version") {
            c.action = Action::version;
            return c;
        }
        std::string_view name = arg;
        std::optional<std::string_view> value;
        // Splits at the first "=" only, so "--root=/a=b" names the folder "/a=b". "--interval="
        // has an empty value, not a missing one, and does not take the next argument.
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        if (name != "--interval" && name != "--sleep-after" && name != "--root") {
            return fail(std::string(program) + ": unknown option '" + std::string(arg) +
                        "' (see --help)");
        }
        if (!value) {
            if (i + 1 >= args.size() || !args[i + 1]) {
                return fail(std::string(program) + ": " + std::string(name) + " needs a value");
            }
            // Stepping i keeps the value from being read as an option in the next round. Whatever
            // follows is taken, even if it starts with "--".
            value = args[++i];
        }
        if (name == "--interval") {
            const auto s = seconds(*value);
            // Both limits are themselves allowed. The message and help_text() spell them out as
            // digits, so a changed constant needs both texts changed too.
            if (!s || *s < interval_min_s || *s > interval_max_s) {
                return fail(fault(name, *value, "a number of seconds from 0.1 to 3600"));
            }
            c.options.interval_s = *s;
        } else if (name == "--sleep-after") {
            const auto s = seconds(*value);
            // A negative value must stop here, since main converts the seconds to unsigned
            // milliseconds.
            if (!s || *s < 0 || *s > sleep_after_max_s) {
                return fail(fault(name, *value, "a number of seconds from 0 (never) to 604800"));
            }
            c.options.sleep_after_s = *s;
        } else {
            std::error_code error;
            // With the error code given, a path that cannot be examined counts as no folder
            // instead of throwing.
            if (value->empty() || !std::filesystem::is_directory(*value, error)) {
                return fail(fault(name, *value, "a folder"));
            }
            c.options.root = std::string(*value);
        }
    }
    return c;
}

std::string help_text() {
    return "Usage: lcdhat-status [OPTION]...\n"
           "Shows the machine's status on the 1.3-inch LCD board, in four pages: System, CPU,\n"
           "Memory and disk, Network.\n"
           "\n"
           "  --interval SECONDS     refresh every SECONDS, 0.1 to 3600 (default 1)\n"
           "  --sleep-after SECONDS  turn the backlight off after SECONDS without a key\n"
           "                         (default 0: never); any key turns it on again\n"
           "  --root DIR             read /proc, /sys and the root file system under DIR\n"
           "                         (default /)\n"
           "  --help                 show this help and exit\n"
           "  --version              show the version and exit\n"
           "\n"
           "Keys: RIGHT and LEFT turn the pages, K1 to K4 show pages 1 to 4, UP and DOWN set the\n"
           "backlight's brightness, Center turns the backlight off and on. While the backlight\n"
           "is off, a key turns it on and does nothing else.\n"
           "\n"
           "A value that cannot be read is shown as n/a.\n"
           "\n"
           "Exit status: 0 when ended by SIGTERM or SIGINT (the panel is blanked and the\n"
           "backlight turned off first), 1 when the board or the font cannot be opened, 2 for\n"
           "a bad option.\n";
}

std::string version_text() {
    return std::string(program) + " " LCDHAT_VERSION "\n";
}

}  // namespace status
