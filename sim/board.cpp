// The board model behind lgpio's functions: handles, lines and claims, keys, SPI link and clock.
#include "sim/board.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>
#include <system_error>
#include <thread>

#include "board/lgpio_api.h"

namespace hatsim {

namespace {

// lgpio's claim flag for the line's pull-up.
constexpr int flag_pull_up = 32;
static_assert(flag_pull_up == LG_SET_PULL_UP);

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

}  // namespace

Board &board() {
    static Board *const b = new Board;
    return *b;
}

void Board::power_up(const BoardConfig &c) {
    config = c;
    realtime = c.clock == ClockMode::realtime;
    sim_time = 0;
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
    const bool traced = trace.reset(c.trace_capacity, c.trace_file);
    const int trace_error = errno;
    if (!traced) {
        trace.reset(c.trace_capacity, {});
    }
    // The real-time clock starts once the board is up: the power-on work (the panel's noise,
    // the trace file) takes no time on the board.
    start = std::chrono::steady_clock::now();
    if (!traced) {
        throw std::system_error(trace_error, std::generic_category(), "trace file " + c.trace_file);
    }
    configured = true;
}

// ---------------------------------------------------------------------------------------------
// Clock and stop

double Board::now() const {
    if (!realtime) {
        return sim_time;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Board::cost(double seconds) {
    if (!realtime) {
        sim_time += seconds;
    }
}

void Board::pass(double seconds) {
    if (!realtime) {
        sim_time += seconds;
        return;
    }
    if (!std::isfinite(seconds)) {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::hours(1));
        }
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void Board::stop() {
    stop_time = forever;
    if (stop_handler) {
        stop_handler();
    } else {
        throw Stopped{now()};
    }
}

// ---------------------------------------------------------------------------------------------
// Handles and lines

bool Board::is(int handle, HandleKind kind) const {
    return handle >= 0 && static_cast<std::size_t>(handle) < handles.size() &&
           handles[static_cast<std::size_t>(handle)].kind == kind;
}

int Board::open(Handle h) {
    handles.push_back(h);
    return static_cast<int>(handles.size() - 1);
}

// The level on an input line: a key pulls its line low while down; the pull-up holds it high
// otherwise; without the pull-up the line floats and reads 0.
int Board::input_level(int gpio) {
    const Line &l = at(gpio);
    if (!(l.state.flags & flag_pull_up)) {
        return 0;
    }
    const int key = key_of_line[static_cast<std::size_t>(gpio)];
    return key >= 0 && keys.down(static_cast<Key>(key), now()) ? 0 : 1;
}

int Board::level(int gpio) {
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

// The panel's reset line: held only while driven low (the board pulls it up otherwise).
void Board::update_reset(double time) {
    const Line &l = at(gpio_reset);
    const bool held = l.state.mode == LineMode::output && l.state.level == 0;
    if (held != reset_held) {
        reset_held = held;
        panel.set_reset(held, time);
    }
}

bool Board::backlight_lit() const {
    const LineState &s = lines[gpio_backlight].state;
    if (s.mode != LineMode::output) {
        return false;
    }
    if (s.pwm) {
        return s.pwm_frequency > 0 && s.pwm_duty > 0 && now() < lines[gpio_backlight].pwm_until;
    }
    return s.level != 0;
}

// ---------------------------------------------------------------------------------------------
// The calls

int Board::open_chip(int chip) {
    const auto &chips = config.gpiochips;
    const bool present = std::find(chips.begin(), chips.end(), chip) != chips.end();
    return present ? open({HandleKind::chip}) : error::cannot_open_chip;
}

// Claims a line (again): the mode and flags change, a running PWM stops, and an output takes
// its initial level.
int Board::claim(int handle, int gpio, LineMode mode, int flags, int level, double t) {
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
    update_reset(t);
    return 0;
}

int Board::read(int handle, int gpio) {
    if (!is(handle, HandleKind::chip)) {
        return error::bad_handle;
    }
    if (!valid_line(gpio) || at(gpio).state.mode == LineMode::unclaimed) {
        return error::gpio_not_allocated;
    }
    return level(gpio);
}

int Board::write(int handle, int gpio, int level, double t) {
    if (!is(handle, HandleKind::chip)) {
        return error::bad_handle;
    }
    if (!valid_line(gpio) || at(gpio).state.mode == LineMode::unclaimed) {
        return error::gpio_not_allocated;
    }
    if (at(gpio).state.mode != LineMode::output) {
        return error::gpio_not_an_output;
    }
    at(gpio).state.level = level != 0;
    update_reset(t);
    return 0;
}

int Board::tx_pwm(int handle, int gpio, float frequency, float duty, int cycles, double t) {
    if (!is(handle, HandleKind::chip)) {
        return error::bad_handle;
    }
    if (!valid_line(gpio)) {
        return error::gpio_not_allocated;
    }
    if (at(gpio).state.mode == LineMode::input) {
        return error::gpio_not_an_output;
    }
    Line &l = at(gpio);
    if (l.state.mode == LineMode::unclaimed) {
        // lgpio claims the line for output, low, before it starts the PWM.
        l.state.mode = LineMode::output;
        l.state.flags = 0;
        l.state.level = 0;
        update_reset(t);
    }
    l.state.pwm = frequency > 0;
    l.state.pwm_frequency = frequency;
    l.state.pwm_duty = duty;
    l.pwm_until = cycles > 0 && frequency > 0 ? t + cycles / double(frequency) : forever;
    return 0;
}

int Board::open_spi(int device, int channel, int speed, int flags) {
    if (config.spi_present && device == spi_device && channel == spi_channel && speed > 0) {
        const int handle = open({HandleKind::spi, speed});
        spi = {true, device, channel, speed, flags};
        return handle;
    }
    return error::spi_open_failed;
}

SpiTransfer Board::check_spi_write(int handle, const char *buffer, int count, double t) {
    if (!is(handle, HandleKind::spi)) {
        panel.warn(t, "lgSpiWrite on handle " + std::to_string(handle) +
                          ", which is not an open SPI device");
        return {error::bad_handle, {}};
    }
    if (count < 0 || (count > 0 && !buffer)) {
        panel.warn(t, "lgSpiWrite with a count of " + std::to_string(count) +
                          (buffer ? "" : " and no buffer"));
        return {error::bad_spi_count, {}};
    }
    const std::span bytes(reinterpret_cast<const std::uint8_t *>(buffer),
                          static_cast<std::size_t>(count));
    return {count, bytes, level(gpio_dc)};
}

void Board::send(int handle, const SpiTransfer &transfer, double t) {
    if (at(gpio_dc).state.mode != LineMode::output) {
        panel.warn(t, "SPI transfer while the DC line (GPIO 25) is not driven");
    }
    if (transfer.bytes.size() > spidev_default_buffer) {
        panel.warn(t, "SPI transfer of " + std::to_string(transfer.bytes.size()) +
                          " bytes: more than spidev's default buffer of 4096 bytes");
    }
    const double link = bits_per_byte * static_cast<double>(transfer.bytes.size()) /
                        handles[static_cast<std::size_t>(handle)].speed;
    pass(link);
    cost(spi_overhead);
    panel.write(transfer.bytes, transfer.dc != 0, now());
}

int Board::open_i2c(int bus, int address) {
    const bool exists = bus == i2c_bus && address >= 0 && address <= i2c_address_last;
    return exists ? open({HandleKind::i2c}) : error::i2c_open_failed;
}

void Board::sleep(double seconds, double t) {
    if (!(seconds > 0)) {
        return;  // negative, zero or NaN: no time passes
    }
    if (t + seconds > stop_time) {
        if (realtime) {
            pass(stop_time - t);
        } else {
            sim_time = stop_time;  // exactly, whatever the rounding of t + seconds
        }
        stop();
        return;
    }
    pass(seconds);
}

}  // namespace hatsim
