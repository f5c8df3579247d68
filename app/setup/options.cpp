// lcdhat-setup's command line, read into Options.
#include "app/setup/options.h"

#include <charconv>

namespace lcdhat::setup {

namespace {

// Accepts a whole decimal integer that fits an int, with an optional minus sign. from_chars skips
// no spaces and takes no plus sign. Ranges are not judged here, so "-90" passes.
Result<int> number(std::string_view option, std::string_view text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use and still reports success, so `end`
    // must be compared too: "90x" yields 90 with `end` at the x. A value too large for an int is
    // caught through `ec`.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) {
        return fail(Errc::invalid_argument,
                    std::string(option) + " takes a number, not '" + std::string(text) + "'");
    }
    return value;
}

}  // namespace

// Defaults and limits are spelled out as plain text, not taken from Options or the settings, so a
// change to one of them has to be made here as well.
std::string usage() {
    return "usage: lcdhat-setup kernel [--rotation 0|90|180|270] [--speed HZ] [--keys MAP] "
           "[--force] [--dry-run]\n"
           "       lcdhat-setup library [--force] [--dry-run]\n"
           "       lcdhat-setup status\n"
           "  kernel   the panel and the keys on the kernel's drivers from the next boot: the\n"
           "           firmware file lcdhat.bin and a block of overlay lines in config.txt\n"
           "  library  the block and the firmware file taken out again: the board is the\n"
           "           library's after the next boot\n"
           "  status   what the board is set up for, and on a running Pi what drives it now\n"
           "  --rotation DEG  the picture turned clockwise from upright (default 0)\n"
           "  --speed HZ      SPI clock of the pixels (default 32000000, at most 62500000)\n"
           "  --keys MAP      e.g. K1=KEY_ESC,L=KEY_VOLUMEDOWN+repeat,R=none (names from\n"
           "                  linux/input-event-codes.h; +repeat repeats while held, none\n"
           "                  leaves the key to programs)\n"
           "  --force         replace or remove a block that was edited by hand\n"
           "  --dry-run       show what would change (a diff of config.txt, the firmware's\n"
           "                  commands) and change nothing\n"
           "  --root DIR      every path under DIR (an SD card mounted elsewhere)\n"
           "  --config PATH   config.txt (default /boot/firmware/config.txt, else "
           "/boot/config.txt)\n"
           "  --firmware-dir DIR  where lcdhat.bin goes (default /lib/firmware)\n";
}

// The first argument picks the command, and the rest are read against it, so options cannot come
// before it. Reading stops at the first error, and settings are checked together once all options
// are in.
Result<Options> parse_options(std::span<const std::string_view> args) {
    Options o;
    if (args.empty()) {
        return fail(Errc::invalid_argument, "name what to do: kernel, library or status");
    }
    const std::string_view what = args[0];
    if (what == "kernel") {
        o.command = Command::kernel;
    } else if (what == "library") {
        o.command = Command::library;
    } else if (what == "status") {
        o.command = Command::status;
    } else if (what == "--help" || what == "-h" || what == "help") {
        o.command = Command::help;
        // Returns at once, so anything after a request for help is neither read nor checked.
        return o;
    } else {
        return fail(Errc::invalid_argument,
                    "unknown command '" + std::string(what) + "' (kernel, library or status)");
    }
    // Only --keys is guarded against repetition. For the other options that take a value, the last
    // one given wins.
    bool keys_given = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view a = args[i];
        // Every option whose branch below reads args[++i] must be listed here, since the check
        // that follows is what keeps that index inside `args`.
        const bool takes_value = a == "--rotation" || a == "--speed" || a == "--keys" ||
                                 a == "--root" || a == "--config" || a == "--firmware-dir";
        // The value is whatever argument comes next, even one that starts with dashes: "--speed
        // --force" hands "--force" to number(), which refuses it.
        if (takes_value && i + 1 >= args.size()) {
            return fail(Errc::invalid_argument, std::string(a) + " needs a value");
        }
        const bool kernel_only = a == "--rotation" || a == "--speed" || a == "--keys";
        // Refused here, before the value is consumed, so library and status go on with default
        // settings. An option that is not known at all passes this test and is caught by the last
        // branch below.
        if ((kernel_only && o.command != Command::kernel) ||
            ((a == "--force" || a == "--dry-run") && o.command == Command::status)) {
            return fail(Errc::invalid_argument,
                        std::string(a) + " is not an option of " + std::string(what));
        }
        if (a == "--rotation") {
            // The increment steps over the value, so the loop does not take it for an option: in
            // "kernel --speed 1000000" the option is at 1, its value at 2, and the loop ends at 3.
            auto v = number(a, args[++i]);
            if (!v) {
                return std::unexpected(v.error());
            }
            o.settings.rotation = *v;
        } else if (a == "--speed") {
            auto v = number(a, args[++i]);
            if (!v) {
                return std::unexpected(v.error());
            }
            o.settings.speed_hz = *v;
        } else if (a == "--keys") {
            // Each --keys starts again from the default map, so a second one would silently drop
            // the changes of the first.
            if (keys_given) {
                return fail(Errc::invalid_argument, "--keys given twice: name every key in one");
            }
            keys_given = true;
            // Starting from the defaults means that "K1=KEY_A" changes K1 alone and the other keys
            // keep their usual codes.
            auto keys = apply_key_map(default_key_map(), args[++i]);
            if (!keys) {
                return std::unexpected(keys.error());
            }
            o.settings.keys = std::move(*keys);
        } else if (a == "--root") {
            o.root = std::string(args[++i]);
        } else if (a == "--config") {
            o.config = std::string(args[++i]);
        } else if (a == "--firmware-dir") {
            o.firmware_dir = std::string(args[++i]);
        } else if (a == "--force") {
            o.force = true;
        } else if (a == "--dry-run") {
            o.dry_run = true;
        } else {
            return fail(Errc::invalid_argument, "unknown option '" + std::string(a) + "'");
        }
    }
    // Done after the loop, so the result does not depend on the order of the options. It runs for
    // library and status too, where the settings are still the defaults.
    if (auto ok = check_settings(o.settings); !ok) {
        return std::unexpected(ok.error());
    }
    return o;
}

}  // namespace lcdhat::setup
