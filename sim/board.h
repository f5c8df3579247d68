// The board model behind lgpio's functions: its handles, lines and claims, keys, SPI link and
// clock, and what each lgpio call does to them.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "sim/keys.h"
#include "sim/sim.h"
#include "sim/st7789.h"
#include "sim/trace.h"

namespace hatsim {

inline constexpr double forever = std::numeric_limits<double>::infinity();

// The board's wiring.
inline constexpr int gpio_backlight = 24;
inline constexpr int gpio_dc = 25;
inline constexpr int gpio_reset = 27;
inline constexpr int line_count = 54;  // lines of the header's gpiochip
inline constexpr int spi_device = 0, spi_channel = 0;
inline constexpr int i2c_bus = 1;
inline constexpr int i2c_address_last = 0x7F;

// spidev's default buffer: a longer transfer fails on a Pi unless the module is told otherwise.
inline constexpr std::size_t spidev_default_buffer = 4096;
inline constexpr double bits_per_byte = 8;

enum class HandleKind { chip, spi, i2c };
struct Handle {
    HandleKind kind;
    int speed = 0;  // SPI: bits per second
};

struct Line {
    LineState state;
    double pwm_until = forever;  // a PWM with a cycle count stops then
};

// An SPI transfer that lgSpiWrite accepted: its bytes and the DC line's level as it began.
struct SpiTransfer {
    int result;  // the byte count, or lgpio's error code (then nothing is sent)
    std::span<const std::uint8_t> bytes;
    int dc = -1;
};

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

    // Powers the board up afresh with `c` (see reset()). Throws std::system_error when the
    // trace file cannot be opened.
    void power_up(const BoardConfig &c);

    double now() const;
    // Time that a call takes: simulated only.
    void cost(double seconds);
    // Time that passes on the board: simulated, or slept for real.
    void pass(double seconds);
    // Calls the stop handler, or throws Stopped; the stop time is cleared first.
    void stop();

    bool is(int handle, HandleKind kind) const;
    static bool valid_line(int gpio) { return gpio >= 0 && gpio < line_count; }
    Line &at(int gpio) { return lines[static_cast<std::size_t>(gpio)]; }
    // The level on a line as the board's wiring sees it.
    int level(int gpio);
    bool backlight_lit() const;

    // What each lgpio call does, at the time `t` that it began; each returns the call's result.
    int open_chip(int chip);
    int claim(int handle, int gpio, LineMode mode, int flags, int level, double t);
    int read(int handle, int gpio);
    int write(int handle, int gpio, int level, double t);
    int tx_pwm(int handle, int gpio, float frequency, float duty, int cycles, double t);
    int open_spi(int device, int channel, int speed, int flags);
    // lgSpiWrite in two steps: the checks (a refused transfer is reported as a warning), then,
    // after the call has been traced, the bytes on the link.
    SpiTransfer check_spi_write(int handle, const char *buffer, int count, double t);
    void send(int handle, const SpiTransfer &transfer, double t);
    int open_i2c(int bus, int address);
    void sleep(double seconds, double t);

private:
    int open(Handle h);
    int input_level(int gpio);
    void update_reset(double time);
};

// The one board. Never destroyed: programs may call lgpio from their own exit handlers.
Board &board();

}  // namespace hatsim
