// The board's configuration from the HATSIM_* environment, and the parsers of its texts.
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "sim/board.h"
#include "sim/frame_files.h"
#include "sim/live_link.h"
#include "sim/program_clock.h"
#include "sim/report.h"
#include "sim/sim.h"

namespace hatsim {

namespace {

constexpr const char *direct_run_notice =
    "lcdhat: no LCD board here: running on the simulated board. To press keys and see the "
    "panel, run it under hatsim (hatsim --help).\n";
constexpr int exit_bad_environment = 2;

// It never returns, so code after a failed check can use the parsed value without an else branch.
[[noreturn]] void bad_environment(const std::string &message) {
    std::fprintf(stderr, "lcdhat: %s\n", message.c_str());
    // _exit runs no exit handlers or static destructors and flushes no stdio buffers, so all open
    // output streams are flushed here first.
    std::fflush(nullptr);
    _exit(exit_bad_environment);
}

}  // namespace

// The whole text has to be the number: from_chars skips no leading space and stops at the first
// character it cannot use, so "1.5s" leaves ptr short of end and is refused. It does read "inf"
// and "nan", hence the isfinite test.
std::optional<double> parse_seconds(std::string_view text) {
    double v = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc{} || ptr != end || !std::isfinite(v) || v < 0) {
        return std::nullopt;
    }
    return v;
}

// An empty list (from "none") is a valid answer, distinct from nullopt for a bad text. Order and
// repeated numbers are kept as written.
std::optional<std::vector<int>> parse_chip_list(std::string_view text) {
    constexpr int last_chip = 255;
    std::vector<int> chips;
    if (text == "none") {
        return chips;
    }
    for (;;) {
        const std::size_t comma = text.find(',');
        // Without a comma, npos makes this the rest of the text.
        const std::string_view item = text.substr(0, comma);
        int chip = 0;
        const auto [ptr, ec] = std::from_chars(item.data(), item.data() + item.size(), chip);
        if (item.empty() || ec != std::errc{} || ptr != item.data() + item.size() || chip < 0 ||
            chip > last_chip) {
            return std::nullopt;
        }
        chips.push_back(chip);
        if (comma == std::string_view::npos) {
            return chips;
        }
        // "0,4" gives 0 on the first pass and leaves "4" for the second. A trailing comma, as in
        // "0,", leaves an empty item, which the next pass refuses.
        text.remove_prefix(comma + 1);
    }
}

// The configuration is gathered in c first, because power_up takes it whole; keys, frames, link,
// report and stop time are then applied to the powered board. The board stays held throughout,
// while schedule() and stop_at() take a BoardTurn of their own, so turns must nest on one thread.
void configure_from_environment() {
    const BoardTurn held;
    Board &b = board();
    // A variable that is set but empty counts as unset, so it keeps the default instead of being
    // refused.
    const auto env = [](const char *name) -> const char * {
        const char *v = std::getenv(name);
        return v && *v ? v : nullptr;
    };
    BoardConfig c;
    c.trace_capacity = 0;  // only tests read the calls in memory, and they call reset()
    const char *hatsim = env("HATSIM");
    if (!hatsim || std::strcmp(hatsim, "1") != 0) {
        std::fputs(direct_run_notice, stderr);
        c.clock = ClockMode::realtime;
    }
    // Values other than "1" are ignored, and none brings the simulated clock back after a direct
    // run chose real time.
    if (const char *v = env("HATSIM_REALTIME"); v && std::strcmp(v, "1") == 0) {
        c.clock = ClockMode::realtime;
    }
    if (const char *v = env("HATSIM_CHIPS")) {
        const auto chips = parse_chip_list(v);
        if (!chips) {
            bad_environment(std::string("bad HATSIM_CHIPS '") + v +
                            "' (chip numbers separated by commas, or none)");
        }
        c.gpiochips = *chips;
    }
    if (const char *v = env("HATSIM_PI")) {
        const PiModel *model = find_pi_model(v);
        if (!model) {
            std::string names;
            for (const PiModel &m : pi_models()) {
                names += names.empty() ? "" : ", ";
                names += m.name;
            }
            bad_environment(std::string("bad HATSIM_PI '") + v + "' (one of " + names + ")");
        }
        // The model is applied to what has been gathered so far, and the result replaces c.
        // HATSIM_SPI is read afterwards, so it has the last word on spi_present.
        c = with_pi_model(c, *model);
    }
    if (const char *v = env("HATSIM_SPI")) {
        if (std::strcmp(v, "0") != 0 && std::strcmp(v, "1") != 0) {
            bad_environment(std::string("bad HATSIM_SPI '") + v + "' (0 or 1)");
        }
        c.spi_present = *v == '1';
    }
    if (const char *v = env("HATSIM_TRACE")) {
        c.trace_file = v;
    }
    try {
        b.power_up(c);
    } catch (const std::system_error &e) {
        // The exception's text completes this sentence, so it has to start with the name of what
        // could not be written.
        bad_environment(std::string("cannot write the ") + e.what());
    }
    report_at_exit();
    // On the simulated clock the program's own clocks and sleeps follow the board's where hatsim
    // put its clock library in front of the program.
    if (!b.realtime) {
        attach_program_clock();
    }

    if (const char *path = env("HATSIM_KEYS")) {
        const KeyScriptText read = load_key_script(path);
        const KeyScript &script = read.script;
        if (read.too_long) {
            bad_environment(std::string("key script '") + path + "' " + script.error.message);
        }
        if (!script.events) {
            if (script.error.line == 0) {
                bad_environment(std::string("cannot read the key script ") + path + ": " +
                                script.error.message);
            }
            bad_environment(std::string(path) + ":" + std::to_string(script.error.line) + ": " +
                            script.error.message);
        }
        schedule(*script.events);
    }
    if (const char *dir = env("HATSIM_FRAMES")) {
        std::error_code ec;
        // Missing parents are made too, and a folder that already exists is no error.
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            bad_environment(std::string("cannot make the frames folder ") + dir + ": " +
                            ec.message());
        }
        b.frames_dir = dir;
        const char *every = env("HATSIM_FRAMES_EVERY_WINDOW");
        if (every && std::strcmp(every, "0") != 0 && std::strcmp(every, "1") != 0) {
            bad_environment(std::string("bad HATSIM_FRAMES_EVERY_WINDOW '") + every + "' (0 or 1)");
        }
        write_frames_to(dir,
                        every && *every == '1' ? FrameRule::every_window : FrameRule::pictures);
    }
    connect_link_from_environment();
    if (const char *path = env("HATSIM_REPORT")) {
        b.report_path = path;
        begin_report();
    }
    if (const char *v = env("HATSIM_UNTIL")) {
        const auto until = parse_seconds(v);
        if (!until) {
            bad_environment(std::string("bad HATSIM_UNTIL '") + v + "' (seconds)");
        }
        // Zero is a valid stop time.
        stop_at(*until);
        // A lambda, not the function itself: a std::function made from a function binds a
        // reference to it, which UBSan reports as misaligned where code addresses carry the
        // Thumb bit (armhf).
        set_stop_handler([] { end_run(); });
    }
}

}  // namespace hatsim
