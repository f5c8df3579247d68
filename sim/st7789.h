// A model of the ST7789 panel controller as this board uses it: 4-line SPI with a separate
// data/command line, a reset line, 240 x 320 frame memory of RGB565 and the commands that
// matter for a picture. It takes bytes as they arrive, with the DC level and the time, and
// keeps what a person would see, the commands it does not decode and the protocol faults it
// noticed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "sim/sim.h"

namespace hatsim {

// Command bytes of the ST7789 command set that the model decodes.
namespace st7789 {
inline constexpr std::uint8_t swreset = 0x01;
inline constexpr std::uint8_t slpin = 0x10;
inline constexpr std::uint8_t slpout = 0x11;
inline constexpr std::uint8_t invoff = 0x20;
inline constexpr std::uint8_t invon = 0x21;
inline constexpr std::uint8_t dispoff = 0x28;
inline constexpr std::uint8_t dispon = 0x29;
inline constexpr std::uint8_t caset = 0x2A;
inline constexpr std::uint8_t raset = 0x2B;
inline constexpr std::uint8_t ramwr = 0x2C;
inline constexpr std::uint8_t madctl = 0x36;
inline constexpr std::uint8_t colmod = 0x3A;

// MADCTL bits.
inline constexpr std::uint8_t madctl_my = 0x80;   // row address order
inline constexpr std::uint8_t madctl_mx = 0x40;   // column address order
inline constexpr std::uint8_t madctl_mv = 0x20;   // row / column exchange
inline constexpr std::uint8_t madctl_bgr = 0x08;  // blue and red exchanged on the glass

// COLMOD: the low three bits give the interface format; 0b101 is 16 bits per pixel.
inline constexpr std::uint8_t colmod_format_mask = 0x07;
inline constexpr std::uint8_t colmod_16bit = 0x05;
inline constexpr std::uint8_t colmod_default = 0x66;

// Waits that the controller needs.
inline constexpr double reset_wait = 5e-3;           // after reset (hardware or SWRESET) ends
inline constexpr double slpout_wait = 5e-3;          // after SLPOUT, before the next command
inline constexpr double sleep_toggle_wait = 120e-3;  // between SLPOUT and SLPIN, either way

// Fastest serial clock for writes: a write cycle of 16 ns at the least.
inline constexpr double max_write_clock = 62.5e6;
}  // namespace st7789

// A command that the model does not decode, with its parameters.
struct RecordedCommand {
    double time;
    std::uint8_t command;
    std::vector<std::uint8_t> params;
};

class St7789 {
public:
    using FrameCallback = std::function<void(std::uint64_t frame, double time)>;

    // Kept lists stop growing at these sizes (a run of hours must not exhaust memory).
    static constexpr std::size_t max_warnings = 10000;
    static constexpr std::size_t max_recorded_commands = 10000;
    static constexpr std::size_t max_recorded_params = 4096;

    explicit St7789(std::uint32_t noise_seed = 0x5EED);

    // Power-on: frame memory filled with noise from the seed, registers at their defaults, no
    // warnings, no recorded commands, no frames, no frame callbacks.
    void power_on(std::uint32_t noise_seed);

    // The reset line: held low (true) resets the controller and keeps it at its defaults;
    // released, the controller starts and needs a few milliseconds before the first command.
    void set_reset(bool held, double time);

    // One transfer of bytes with the DC line at `dc` (false: command bytes; true: parameters or
    // pixel data), all arrived at `time`.
    void write(std::span<const std::uint8_t> bytes, bool dc, double time);

    // A warning from outside the controller (the board's wiring), kept with the controller's.
    void warn(double time, std::string text);

    // The clock of the SPI link that the controller's bytes come over, set when the link is
    // opened: a clock beyond max_write_clock is warned of.
    void link_clock(double hz, double time);

    void on_frame(FrameCallback callback) { frame_callbacks_.push_back(std::move(callback)); }

    PanelState state() const;
    std::uint16_t memory(int column, int row) const {
        return memory_[static_cast<std::size_t>(row) * memory_columns +
                       static_cast<std::size_t>(column)];
    }
    // View pixel (x, y) as mounted on the board: memory row 239 - x, memory column y; dark
    // unless awake, the display on and `lit` (the backlight); colours inverted unless INVON.
    std::uint16_t view_pixel(int x, int y, bool lit) const;
    // Every view pixel, row by row (view_size x view_size of them in `out`), as view_pixel
    // gives them: a frame's picture at once.
    void view(std::span<std::uint16_t> out, bool lit) const;

    // The commands not decoded, in order: the first max_recorded_commands, with up to
    // max_recorded_params parameter bytes each.
    const std::vector<RecordedCommand> &other_commands() const { return recorded_; }
    const std::vector<Warning> &warnings() const { return warnings_; }
    std::uint64_t warnings_dropped() const { return warnings_dropped_; }
    std::uint64_t frames() const { return frames_; }
    // Transfers received and changes of the reset line since power-on: what may have changed
    // the picture (a count that moves whenever it may have).
    std::uint64_t changes() const { return changes_; }
    // The pixels of the last window written whole (0 before the first).
    std::size_t last_window_pixels() const { return last_window_pixels_; }

private:
    enum class Expect { nothing, params, pixels, recorded };

    void defaults();
    void command(std::uint8_t byte, double time);
    void end_command(double time);
    void params(std::span<const std::uint8_t> bytes, double time);
    void pixels(std::span<const std::uint8_t> bytes, double time);
    void apply_params(double time);
    void open_stream();
    void store_checked(int column_counter, int row_counter, std::uint16_t pixel, double time);
    void advance_row(double time);
    void check_wait(double since, bool *reported, double wait, const char *after, double time);

    std::array<std::uint16_t, static_cast<std::size_t>(memory_columns) * memory_rows> memory_{};

    // Registers.
    bool in_reset_ = false;
    bool asleep_ = true;
    bool display_on_ = false;
    bool inverted_ = false;
    std::uint8_t madctl_ = 0;
    std::uint8_t colmod_ = st7789::colmod_default;
    std::uint16_t xs_ = 0, xe_ = memory_columns - 1, ys_ = 0, ye_ = memory_rows - 1;

    // The command being received.
    std::uint8_t command_ = 0;
    bool have_command_ = false;
    Expect expect_ = Expect::nothing;
    std::array<std::uint8_t, 4> param_bytes_{};
    std::size_t params_needed_ = 0, params_got_ = 0;

    // The RAMWR stream: counters, the window as the stream sees it, and how a step of the
    // column counter moves through memory.
    int column_counter_ = 0, row_counter_ = 0;
    int column_first_ = 0, column_last_ = 0, row_first_ = 0, row_last_ = 0;
    bool window_fits_ = true;
    std::ptrdiff_t column_step_ = 1;
    bool half_pixel_ = false;
    std::uint8_t high_byte_ = 0;
    bool warned_format_ = false, warned_outside_ = false;

    // Times for the waits the controller needs; each wait is reported once.
    double reset_end_ = -1e300, slpout_at_ = -1e300, slpin_at_ = -1e300;
    bool reset_wait_reported_ = true, slpout_wait_reported_ = true;

    std::uint64_t frames_ = 0;
    std::uint64_t changes_ = 0;
    std::size_t last_window_pixels_ = 0;
    std::vector<FrameCallback> frame_callbacks_;
    std::vector<RecordedCommand> recorded_;
    bool recording_ = false, warned_recorded_ = false;
    std::vector<Warning> warnings_;
    std::uint64_t warnings_dropped_ = 0;
};

}  // namespace hatsim
