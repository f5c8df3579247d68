// The simulated board: lgpio's functions on a model of the board's lines, keys, SPI link,
// clock and panel controller.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

#include "board/lgpio_api.h"
#include "sim/keys.h"
#include "sim/live_link.h"
#include "sim/png.h"
#include "sim/sim.h"
#include "sim/st7789.h"
#include "sim/trace.h"

namespace hatsim {

namespace {

constexpr double forever = std::numeric_limits<double>::infinity();

// The board's wiring.
constexpr int gpio_backlight = 24;
constexpr int gpio_dc = 25;
constexpr int gpio_reset = 27;
constexpr int line_count = 54;  // lines of the header's gpiochip
constexpr int spi_device = 0, spi_channel = 0;
constexpr int i2c_bus = 1;
constexpr int i2c_address_last = 0x7F;

// lgpio's claim flag for the line's pull-up.
constexpr int flag_pull_up = 32;
static_assert(flag_pull_up == LG_SET_PULL_UP);

// spidev's default buffer: a longer transfer fails on a Pi unless the module is told otherwise.
constexpr std::size_t spidev_default_buffer = 4096;
constexpr double bits_per_byte = 8;

constexpr const char *direct_run_notice =
    "lcdhat: no LCD board here: running on the simulated board. To press keys and see the "
    "panel, run it under hatsim (hatsim --help).\n";
constexpr int exit_bad_environment = 2;

enum class HandleKind { chip, spi, i2c };
struct Handle {
    HandleKind kind;
    int speed = 0;  // SPI: bits per second
};

struct Line {
    LineState state;
    double pwm_until = forever;  // a PWM with a cycle count stops then
};

// The key on each line, as an index of the Key enumeration, or -1: a read looks it up at once.
constexpr std::array<int, line_count> key_index_of_lines() {
    std::array<int, line_count> index{};
    index.fill(-1);
    for (const KeyWiring &w : wiring) {
        index[static_cast<std::size_t>(w.gpio)] = static_cast<int>(w.key);
    }
    return index;
}
constexpr std::array<int, line_count> key_of_line = key_index_of_lines();

struct Board {
    BoardConfig config;
    bool configured = false;
    bool realtime = false;
    double sim_time = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    std::vector<Handle> handles;
    std::array<Line, line_count> lines{};
    SpiState spi;
    KeySchedule keys;
    Trace trace;
    St7789 panel;
    bool reset_held = false;

    double stop_time = forever;
    std::function<void()> stop_handler;

    std::string report_path;
    std::string frames_dir;
    bool warned_frames = false;

    double now() const {
        if (!realtime) {
            return sim_time;
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // Time that a call takes: simulated only.
    void cost(double seconds) {
        if (!realtime) {
            sim_time += seconds;
        }
    }
    // Time that passes on the board: simulated, or slept for real.
    void pass(double seconds) {
        if (!realtime) {
            sim_time += seconds;
            return;
        }
        if (!std::isfinite(seconds)) {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::hours(1));
            }
        }
        sleep_watching_link(seconds);
    }

    bool is(int handle, HandleKind kind) const {
        return handle >= 0 && static_cast<std::size_t>(handle) < handles.size() &&
               handles[static_cast<std::size_t>(handle)].kind == kind;
    }
    int open(Handle h) {
        handles.push_back(h);
        return static_cast<int>(handles.size() - 1);
    }
    static bool valid_line(int gpio) { return gpio >= 0 && gpio < line_count; }
    Line &at(int gpio) { return lines[static_cast<std::size_t>(gpio)]; }

    // The level on an input line: a key pulls its line low while down; the pull-up holds it
    // high otherwise; without the pull-up the line floats and reads 0.
    int input_level(int gpio) {
        const Line &l = at(gpio);
        if (!(l.state.flags & flag_pull_up)) {
            return 0;
        }
        const int key = key_of_line[static_cast<std::size_t>(gpio)];
        return key >= 0 && (keys.down(static_cast<Key>(key), now()) ||
                            link_key_held(static_cast<Key>(key)))
                   ? 0
                   : 1;
    }

    // The level on a line as the board's wiring sees it.
    int level(int gpio) {
        const Line &l = at(gpio);
        switch (l.state.mode) {
            case LineMode::output:
                return l.state.level;
            case LineMode::input:
                return input_level(gpio);
            case LineMode::unclaimed:
                break;
        }
        return 0;
    }

    // Claims a line (again): the mode and flags change, a running PWM stops, and an output
    // takes its initial level. Returns 0 or lgpio's error code.
    int claim(int handle, int gpio, LineMode mode, int flags, int level, double time) {
        if (!is(handle, HandleKind::chip)) {
            return error::bad_handle;
        }
        if (!valid_line(gpio)) {
            return error::gpio_not_allocated;
        }
        LineState &state = at(gpio).state;
        state.mode = mode;
        state.flags = flags;
        if (mode == LineMode::output) {
            state.level = level != 0;
        }
        state.pwm = false;
        update_reset(time);
        return 0;
    }

    // The panel's reset line: held only while driven low (the board pulls it up otherwise).
    void update_reset(double time) {
        const Line &l = at(gpio_reset);
        const bool held = l.state.mode == LineMode::output && l.state.level == 0;
        if (held != reset_held) {
            reset_held = held;
            panel.set_reset(held, time);
        }
    }

    bool backlight_lit() const {
        const LineState &s = lines[gpio_backlight].state;
        if (s.mode != LineMode::output) {
            return false;
        }
        if (s.pwm) {
            return s.pwm_frequency > 0 && s.pwm_duty > 0 && now() < lines[gpio_backlight].pwm_until;
        }
        return s.level != 0;
    }

    void stop() {
        stop_time = forever;
        if (stop_handler) {
            stop_handler();
        } else {
            throw Stopped{now()};
        }
    }

    void power_up(const BoardConfig &c);
};

Board &board() {
    // Never destroyed: programs may call lgpio from their own exit handlers.
    static Board *const b = new Board;
    return *b;
}

void Board::power_up(const BoardConfig &c) {
    config = c;
    realtime = c.clock == ClockMode::realtime;
    sim_time = 0;
    start = std::chrono::steady_clock::now();
    handles.clear();
    lines = {};
    spi = {};
    keys.clear();
    panel.power_on(c.noise_seed);
    reset_held = false;
    stop_time = forever;
    stop_handler = nullptr;
    report_path.clear();
    frames_dir.clear();
    warned_frames = false;
    if (!trace.reset(c.trace_capacity, c.trace_file)) {
        const int e = errno;
        trace.reset(c.trace_capacity, {});
        throw std::system_error(e, std::generic_category(), "trace file " + c.trace_file);
    }
    configured = true;
}

void write_report(const std::string &path) {
    Board &b = board();
    std::FILE *f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "lcdhat: cannot write the report %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return;
    }
    const auto &w = b.panel.warnings();
    std::fprintf(f, "frames %llu\nsimulated_seconds %.6f\n",
                 static_cast<unsigned long long>(b.panel.frames()), b.now());
    if (b.panel.warnings_dropped() > 0) {
        std::fprintf(f, "warnings_dropped %llu\n",
                     static_cast<unsigned long long>(b.panel.warnings_dropped()));
    }
    std::fprintf(f, "warnings %zu\n", w.size());
    for (const Warning &x : w) {
        std::fprintf(f, "warning %.6f %s\n", x.time, x.text.c_str());
    }
    std::fclose(f);
}

void at_exit() {
    Board &b = board();
    b.trace.flush();
    if (!b.report_path.empty()) {
        write_report(b.report_path);
    }
}

void register_exit_handler() {
    static const bool registered = std::atexit(at_exit) == 0;
    (void)registered;
}

[[noreturn]] void bad_environment(const std::string &message) {
    std::fprintf(stderr, "lcdhat: %s\n", message.c_str());
    std::fflush(nullptr);
    _exit(exit_bad_environment);
}

std::string frame_file(const std::string &dir, std::uint64_t frame, double time) {
    char name[64];
    std::snprintf(name, sizeof name, "frame-%04llu-%010.6fs.png",
                  static_cast<unsigned long long>(frame), time);
    return (std::filesystem::path(dir) / name).string();
}

// Makes sure that the board is configured (from the environment, at the first call) and stops
// the run when its time has come.
Board &enter() {
    Board &b = board();
    if (!b.configured) {
        configure_from_environment();
    }
    if (b.now() >= b.stop_time) {
        b.stop();
    }
    end_run_if_link_asks();
    return b;
}

using Args = std::array<double, 6>;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Set-up, clock, stop

void reset(const BoardConfig &config) {
    board().power_up(config);
}

std::optional<double> parse_seconds(std::string_view text) {
    double v = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc{} || ptr != end || !std::isfinite(v) || v < 0) {
        return std::nullopt;
    }
    return v;
}

std::optional<std::vector<int>> parse_chip_list(std::string_view text) {
    constexpr int last_chip = 255;
    std::vector<int> chips;
    if (text == "none") {
        return chips;
    }
    for (;;) {
        const std::size_t comma = text.find(',');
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
        text.remove_prefix(comma + 1);
    }
}

void configure_from_environment() {
    Board &b = board();
    const auto env = [](const char *name) -> const char * {
        const char *v = std::getenv(name);
        return v && *v ? v : nullptr;
    };
    BoardConfig c;
    const char *hatsim = env("HATSIM");
    if (!hatsim || std::strcmp(hatsim, "1") != 0) {
        std::fputs(direct_run_notice, stderr);
        c.clock = ClockMode::realtime;
    }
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
        bad_environment(std::string("cannot write the ") + e.what());
    }
    register_exit_handler();

    if (const char *path = env("HATSIM_KEYS")) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        if (!in) {
            bad_environment(std::string("cannot read the key script ") + path);
        }
        std::vector<KeyEvent> events;
        ScriptError error;
        if (!parse_key_script(text.str(), &events, &error)) {
            bad_environment(std::string(path) + ":" + std::to_string(error.line) + ": " +
                            error.message);
        }
        schedule(events);
    }
    if (const char *dir = env("HATSIM_FRAMES")) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            bad_environment(std::string("cannot make the frames folder ") + dir + ": " +
                            ec.message());
        }
        b.frames_dir = dir;
        on_frame([](std::uint64_t frame, double time) {
            Board &board_now = board();
            const std::string file = frame_file(board_now.frames_dir, frame, time);
            if (!write_view_png(file) && !board_now.warned_frames) {
                std::fprintf(stderr, "lcdhat: cannot write %s\n", file.c_str());
                board_now.warned_frames = true;
            }
        });
    }
    connect_link_from_environment();
    if (const char *path = env("HATSIM_REPORT")) {
        b.report_path = path;
    }
    if (const char *v = env("HATSIM_UNTIL")) {
        const auto until = parse_seconds(v);
        if (!until) {
            bad_environment(std::string("bad HATSIM_UNTIL '") + v + "' (seconds)");
        }
        stop_at(*until);
        set_stop_handler([] {
            Board &board_now = board();
            if (!board_now.report_path.empty()) {
                write_report(board_now.report_path);
            }
            board_now.trace.flush();
            std::fflush(nullptr);
            _exit(0);
        });
    }
}

double now() {
    return board().now();
}

void stop_at(double time) {
    board().stop_time = time;
}

void set_stop_handler(std::function<void()> handler) {
    board().stop_handler = std::move(handler);
}

// ---------------------------------------------------------------------------------------------
// Keys

void press(Key key, double at) {
    board().keys.add(key, at, true);
}
void release(Key key, double at) {
    board().keys.add(key, at, false);
}
void glitch(Key key, double at, double duration) {
    press(key, at);
    release(key, at + duration);
}
bool key_down(Key key) {
    Board &b = board();
    return b.keys.down(key, b.now());
}
void schedule(const std::vector<KeyEvent> &events) {
    for (const KeyEvent &e : events) {
        board().keys.add(e.key, e.time, e.down);
    }
}

// ---------------------------------------------------------------------------------------------
// State seen from outside

LineState line(int gpio) {
    Board &b = board();
    return Board::valid_line(gpio) ? b.at(gpio).state : LineState{};
}
SpiState spi() {
    return board().spi;
}

std::vector<TraceEntry> trace() {
    return board().trace.entries();
}
std::uint64_t trace_total() {
    return board().trace.total();
}
void clear_trace() {
    board().trace.clear();
}

PanelState panel() {
    return board().panel.state();
}
std::vector<RecordedCommand> other_commands() {
    return board().panel.other_commands();
}
std::vector<Warning> warnings() {
    return board().panel.warnings();
}
std::uint64_t frames() {
    return board().panel.frames();
}
void on_frame(std::function<void(std::uint64_t, double)> callback) {
    board().panel.on_frame(std::move(callback));
}

std::uint16_t memory_pixel(int column, int row) {
    if (column < 0 || column >= memory_columns || row < 0 || row >= memory_rows) {
        return 0;
    }
    return board().panel.memory(column, row);
}

std::uint16_t view_pixel(int x, int y) {
    if (x < 0 || x >= view_size || y < 0 || y >= view_size) {
        return 0;
    }
    Board &b = board();
    return b.panel.view_pixel(x, y, b.backlight_lit());
}

std::vector<std::uint16_t> view() {
    Board &b = board();
    const bool lit = b.backlight_lit();
    std::vector<std::uint16_t> out(static_cast<std::size_t>(view_size) * view_size);
    for (int y = 0; y < view_size; ++y) {
        for (int x = 0; x < view_size; ++x) {
            out[static_cast<std::size_t>(y) * view_size + static_cast<std::size_t>(x)] =
                b.panel.view_pixel(x, y, lit);
        }
    }
    return out;
}

bool write_view_png(const std::string &path) {
    return write_png(path, view(), view_size, view_size);
}

}  // namespace hatsim

// -------------------------------------------------------------------------------------------------
// lgpio's functions

using hatsim::Args;
using hatsim::Board;
using hatsim::Call;
using hatsim::enter;
using hatsim::LineMode;
namespace error = hatsim::error;

extern "C" {

int lgGpiochipOpen(int gpioDev) {
    Board &b = enter();
    const double t = b.now();
    const auto &chips = b.config.gpiochips;
    const bool present = std::find(chips.begin(), chips.end(), gpioDev) != chips.end();
    const int result = present ? b.open({hatsim::HandleKind::chip}) : error::cannot_open_chip;
    b.trace.record(t, Call::GpiochipOpen, Args{double(gpioDev)}, result);
    b.cost(hatsim::call_cost);
    return result;
}

int lgGpioClaimInput(int handle, int lFlags, int gpio) {
    Board &b = enter();
    const double t = b.now();
    const int result = b.claim(handle, gpio, LineMode::input, lFlags, 0, t);
    b.trace.record(t, Call::GpioClaimInput, Args{double(handle), double(lFlags), double(gpio)},
                   result);
    b.cost(hatsim::call_cost);
    return result;
}

int lgGpioClaimOutput(int handle, int lFlags, int gpio, int level) {
    Board &b = enter();
    const double t = b.now();
    const int result = b.claim(handle, gpio, LineMode::output, lFlags, level, t);
    b.trace.record(t, Call::GpioClaimOutput,
                   Args{double(handle), double(lFlags), double(gpio), double(level)}, result);
    b.cost(hatsim::call_cost);
    return result;
}

int lgGpioRead(int handle, int gpio) {
    Board &b = enter();
    const double t = b.now();
    int result;
    if (!b.is(handle, hatsim::HandleKind::chip)) {
        result = error::bad_handle;
    } else if (!Board::valid_line(gpio) || b.at(gpio).state.mode == LineMode::unclaimed) {
        result = error::gpio_not_allocated;
    } else {
        result = b.level(gpio);
    }
    b.trace.record(t, Call::GpioRead, Args{double(handle), double(gpio)}, result);
    b.cost(hatsim::call_cost);
    return result;
}

int lgGpioWrite(int handle, int gpio, int level) {
    Board &b = enter();
    const double t = b.now();
    int result = 0;
    if (!b.is(handle, hatsim::HandleKind::chip)) {
        result = error::bad_handle;
    } else if (!Board::valid_line(gpio) || b.at(gpio).state.mode == LineMode::unclaimed) {
        result = error::gpio_not_allocated;
    } else if (b.at(gpio).state.mode != LineMode::output) {
        result = error::gpio_not_an_output;
    } else {
        b.at(gpio).state.level = level != 0;
        b.update_reset(t);
    }
    b.trace.record(t, Call::GpioWrite, Args{double(handle), double(gpio), double(level)}, result);
    b.cost(hatsim::call_cost);
    return result;
}

int lgTxPwm(int handle, int gpio, float pwmFrequency, float pwmDutyCycle, int pwmOffset,
            int pwmCycles) {
    Board &b = enter();
    const double t = b.now();
    int result = 0;
    if (!b.is(handle, hatsim::HandleKind::chip)) {
        result = error::bad_handle;
    } else if (!Board::valid_line(gpio)) {
        result = error::gpio_not_allocated;
    } else if (b.at(gpio).state.mode == LineMode::input) {
        result = error::gpio_not_an_output;
    } else {
        hatsim::Line &l = b.at(gpio);
        if (l.state.mode == LineMode::unclaimed) {
            // lgpio claims the line for output, low, before it starts the PWM.
            l.state.mode = LineMode::output;
            l.state.flags = 0;
            l.state.level = 0;
            b.update_reset(t);
        }
        l.state.pwm = pwmFrequency > 0;
        l.state.pwm_frequency = pwmFrequency;
        l.state.pwm_duty = pwmDutyCycle;
        l.pwm_until = pwmCycles > 0 && pwmFrequency > 0 ? t + pwmCycles / double(pwmFrequency)
                                                        : hatsim::forever;
    }
    b.trace.record(t, Call::TxPwm,
                   Args{double(handle), double(gpio), double(pwmFrequency), double(pwmDutyCycle),
                        double(pwmOffset), double(pwmCycles)},
                   result);
    b.cost(hatsim::call_cost);
    return result;
}

int lgSpiOpen(int spiDev, int spiChan, int spiBaud, int spiFlags) {
    Board &b = enter();
    const double t = b.now();
    int result = error::spi_open_failed;
    if (b.config.spi_present && spiDev == hatsim::spi_device && spiChan == hatsim::spi_channel &&
        spiBaud > 0) {
        result = b.open({hatsim::HandleKind::spi, spiBaud});
        b.spi = {true, spiDev, spiChan, spiBaud, spiFlags};
        b.panel.link_clock(spiBaud, t);
    }
    b.trace.record(t, Call::SpiOpen,
                   Args{double(spiDev), double(spiChan), double(spiBaud), double(spiFlags)},
                   result);
    b.cost(hatsim::call_cost);
    return result;
}

int lgSpiWrite(int handle, const char *txBuf, int count) {
    Board &b = enter();
    const double t = b.now();
    const Args args{double(handle), double(count)};
    if (!b.is(handle, hatsim::HandleKind::spi)) {
        b.panel.warn(t, "lgSpiWrite on handle " + std::to_string(handle) +
                            ", which is not an open SPI device");
        b.trace.record(t, Call::SpiWrite, args, error::bad_handle);
        b.cost(hatsim::call_cost);
        return error::bad_handle;
    }
    if (count < 0 || (count > 0 && !txBuf)) {
        b.panel.warn(t, "lgSpiWrite with a count of " + std::to_string(count) +
                            (txBuf ? "" : " and no buffer"));
        b.trace.record(t, Call::SpiWrite, args, error::bad_spi_count);
        b.cost(hatsim::call_cost);
        return error::bad_spi_count;
    }
    const std::span bytes(reinterpret_cast<const std::uint8_t *>(txBuf),
                          static_cast<std::size_t>(count));
    const int dc = b.level(hatsim::gpio_dc);
    b.trace.record(t, Call::SpiWrite, args, count, bytes, dc);
    if (b.at(hatsim::gpio_dc).state.mode != LineMode::output) {
        b.panel.warn(t, "SPI transfer while the DC line (GPIO 25) is not driven");
    }
    if (bytes.size() > hatsim::spidev_default_buffer) {
        b.panel.warn(t, "SPI transfer of " + std::to_string(count) +
                            " bytes: more than spidev's default buffer of 4096 bytes");
    }
    const double link =
        hatsim::bits_per_byte * count / b.handles[static_cast<std::size_t>(handle)].speed;
    b.pass(link);
    b.cost(hatsim::spi_overhead);
    b.panel.write(bytes, dc != 0, b.now());
    return count;
}

int lgI2cOpen(int i2cDev, int i2cAddr, int i2cFlags) {
    Board &b = enter();
    const double t = b.now();
    const bool exists =
        i2cDev == hatsim::i2c_bus && i2cAddr >= 0 && i2cAddr <= hatsim::i2c_address_last;
    const int result = exists ? b.open({hatsim::HandleKind::i2c}) : error::i2c_open_failed;
    b.trace.record(t, Call::I2cOpen, Args{double(i2cDev), double(i2cAddr), double(i2cFlags)},
                   result);
    b.cost(hatsim::call_cost);
    return result;
}

void lguSleep(double sleepSecs) {
    Board &b = enter();
    const double t = b.now();
    b.trace.record(t, Call::Sleep, Args{sleepSecs}, 0);
    if (!(sleepSecs > 0)) {
        return;  // negative, zero or NaN: no time passes
    }
    if (t + sleepSecs > b.stop_time) {
        if (b.realtime) {
            b.pass(b.stop_time - t);
        } else {
            b.sim_time = b.stop_time;  // exactly, whatever the rounding of t + sleepSecs
        }
        b.stop();
        return;
    }
    b.pass(sleepSecs);
}

}  // extern "C"
