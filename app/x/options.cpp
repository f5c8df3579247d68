// lcdhat-x's command line.
#include "app/x/options.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace lcdx {
namespace {

// Walks the arguments once from left to right, storing each checked option in a Command_Line,
// until `--` or the first word that does not start with two dashes; what remains is the program
// and its arguments. Option values go through number, which must use up the whole text, or through
// parse_geometry, which takes its numbers off the front one by one with leading. Rules that tie
// one option to another wait until the walk is over, so the order of options does not matter to
// them. A bad argument ends the walk at once and comes back as Action::fail with a message.
template <typename T>
std::optional<T> number(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// A non-negative int read from the front of `text`; the rest stays in `text`.
std::optional<int> leading(std::string_view &text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts a minus sign, so a negative number is refused here. On failure `text` is
    // left as it was.
    if (ec != std::errc{} || end == text.data() || value < 0) {
        return std::nullopt;
    }
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

}  // namespace

// Each number is followed by a check of its separator, which is then dropped. "480x320+10+20"
// gives 480, then 'x', 320, '+', 10, '+' and 20.
std::optional<lcdhat::Rect> parse_geometry(std::string_view text) {
    lcdhat::Rect r;
    const auto w = leading(text);
    if (!w || text.empty() || text.front() != 'x') {
        return std::nullopt;
    }
    text.remove_prefix(1);
    const auto h = leading(text);
    if (!h || text.empty() || text.front() != '+') {
        return std::nullopt;
    }
    text.remove_prefix(1);
    const auto x = leading(text);
    if (!x || text.empty() || text.front() != '+') {
        return std::nullopt;
    }
    text.remove_prefix(1);
    const auto y = leading(text);
    // Nothing may follow the last number, so "480x480+0+0 " with its trailing space is refused.
    // Zero is a valid offset but not a valid size.
    if (!y || !text.empty() || *w == 0 || *h == 0) {
        return std::nullopt;
    }
    // The text names the size first, the rectangle the position first.
    r = {*x, *y, *w, *h};
    return r;
}

Command_Line parse_options(std::span<const char *const> args) {
    Command_Line c;
    // Takes only the bare complaint and adds the program's name and the hint. It returns a copy of
    // `c`, so options accepted before the failure are still in it.
    auto fail = [&c](std::string message) {
        c.action = Action::fail;
        c.message = "lcdhat-x: " + std::move(message) + " (see lcdhat-x --help)";
        return c;
    };
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--") {
            // Steps over the `--` itself so that it does not become the program's name.
            ++i;
            break;
        }
        // Later arguments are not looked at, but a bad option before this one has already failed.
        if (arg == "--help" || arg == "-h") {
            c.action = Action::help;
            return c;
        }
        // Matched as a whole word, so `--pointer=1` falls through to the table below and is an
        // unknown option.
        if (arg == "--pointer") {
            c.options.pointer = true;
            continue;
        }
        if (!arg.starts_with("--")) {
            break;  // PROGRAM itself
        }
        std::string_view name = arg, value;
        bool has_value = false;
        // Splits at the first '=' only: `--keys=UP=Up` has the name `--keys` and the value
        // `UP=Up`.
        if (const std::size_t eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            has_value = true;
        }
        // Keep in step with the branches below: a name listed here without a branch would take its
        // value and do nothing with it.
        static constexpr std::string_view with_value[] = {"--fps",    "--keys",      "--display",
                                                          "--region", "--backlight", "--spi-speed"};
        bool known = false;
        for (const std::string_view n : with_value) {
            known = known || n == name;
        }
        if (!known) {
            return fail("unknown option " + std::string(arg));
        }
        if (!has_value) {
            // The next argument is the value whatever it looks like, so `--fps --help` is a bad
            // rate, not a call for help.
            if (i + 1 >= args.size()) {
                return fail(std::string(name) + " needs a value");
            }
            value = args[++i];
        }
        if (name == "--fps") {
            const auto v = number<double>(value);
            // from_chars can yield NaN, which passes both range comparisons because they are false
            // for it; isfinite stops it. Zero is refused, so "no cap" is had only by leaving the
            // option out.
            if (!v || !std::isfinite(*v) || *v <= 0 || *v > 1000) {
                return fail("--fps takes updates a second, more than 0 and at most 1000");
            }
            c.options.fps = *v;
        } else if (name == "--keys") {
            auto map = parse_key_map(value);
            if (!map) {
                return fail(map.error().message);
            }
            c.options.keys = *map;
        } else if (name == "--display") {
            // The emptiness test comes first because front() and substr(1) need a character. The
            // number must reach the end of the text, so ":1.0" is refused, as is ":-1" by its
            // sign.
            if (value.empty() || value.front() != ':' || !number<int>(value.substr(1)) ||
                *number<int>(value.substr(1)) < 0) {
                return fail("--display takes a display as :N");
            }
            c.options.display = value;
        } else if (name == "--region") {
            const auto r = parse_geometry(value);
            if (!r) {
                return fail("--region takes WxH+X+Y, such as 480x480+0+0");
            }
            c.options.region = r;
        } else if (name == "--backlight") {
            const auto v = number<int>(value);
            if (!v || *v < 0 || *v > 100) {
                return fail("--backlight takes a percentage, 0 to 100");
            }
            c.options.backlight = *v;
        } else if (name == "--spi-speed") {
            const auto v = number<int>(value);
            if (!v || *v < 1'000 || *v > 62'500'000) {
                return fail("--spi-speed takes Hz, 1000 to 62500000");
            }
            c.options.spi_hz = *v;
        }
    }
    // `i` stands just past `--` or on the program's name. From here on arguments are copied
    // unread, so the program's own dashes are left alone.
    for (; i < args.size(); ++i) {
        c.options.program.emplace_back(args[i]);
    }
    // Checked after the walk so that `--region` may come before `--display`.
    if (c.options.region && c.options.display.empty()) {
        return fail("--region needs --display");
    }
    if (c.options.program.empty() && c.options.display.empty()) {
        return fail("no PROGRAM to run");
    }
    return c;
}

// The defaults here are typed in by hand, so a change to panel_defaults or default_key_map() needs
// the same change in this text.
std::string help_text() {
    return "usage: lcdhat-x [options] -- PROGRAM [ARGS...]\n"
           "       lcdhat-x --display :N [options] [-- PROGRAM [ARGS...]]\n"
           "Runs PROGRAM on an X server of its own (Xvfb, one 240 x 240 screen) and shows that\n"
           "screen on the panel, sending only what changed; the board's keys are its keyboard.\n"
           "Ends with PROGRAM's exit status.\n"
           "\n"
           "  --fps N            at most N panel updates a second (default: as the link allows)\n"
           "  --keys MAP         which X key each board key sends, KEY=KEYSYM separated by\n"
           "                     commas; by default UP=Up,DOWN=Down,LEFT=Left,RIGHT=Right,\n"
           "                     Center=Return,K1=Escape,K2=Tab,K3=space,K4=BackSpace,\n"
           "                     L=Prior,R=Next (Prior and Next: Page Up and Page Down)\n"
           "  --pointer          the joystick moves the pointer and Center clicks\n"
           "  --display :N       show an existing X display, its screen fitted to the panel\n"
           "  --region WxH+X+Y   with --display: that part of its screen\n"
           "  --backlight PERCENT  the backlight, 0 to 100 (default 90)\n"
           "  --spi-speed HZ     the link's clock (default 8000000)\n"
           "  --help             this text\n"
           "\n"
           "SIGTERM or SIGINT ends PROGRAM, blanks the panel and turns the backlight off.\n";
}

}  // namespace lcdx
