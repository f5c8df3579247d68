// The board's panel: an ST7789 on SPI with data/command, reset and backlight lines, over a
// Board. Brings the controller up from the bring-up table (lcdhat/st7789_bringup.h), sends
// frames (one rectangle, or whatever differs from what the panel holds), fills, sleeps and
// wakes, and sets the backlight.
//
//   auto board = lcdhat::Board::open_shared();
//   auto panel = lcdhat::Panel::open(*board);      // Result<Panel>
//   panel->write(canvas.pixels(), canvas.take_damage());
//
// A frame is std::span<const std::uint16_t> of panel_pixels RGB565 values, the raster row by
// row in the machine's byte order (lcdhat/geometry.h); the Panel turns each pixel high byte
// first on the way out, and keeps its own copy of what the panel holds, so that write_changes
// sends only what differs. Pixels go in transfers of at most max_transfer bytes (rows of a
// window gathered together).
//
// Lifetime: a Panel shares its Board (std::shared_ptr): the Board lives at least as long as the
// Panel. It claims the reset and DC lines, starts the backlight's PWM and opens SPI on that
// Board; they are given back when the Board closes. A Panel moves, it does not copy.
//
// Thread-safety: one mutex per Panel, held through each call, so that a window's commands and
// its pixels go out together; calls on one Panel may come from any thread. Two Panels on one
// Board would share its lines and SPI: there is one panel on the board, open one Panel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "board/export.h"
#include "lcdhat/board.h"
#include "lcdhat/error.h"
#include "lcdhat/geometry.h"

namespace lcdhat {

// The link's fixed costs, on top of 8 bits a byte at the SPI clock: what the change planner
// weighs a window's set-up against the pixels it would resend. Until Panel::measure_link has
// timed the board at hand, these defaults.
struct LinkCosts {
    double transfer_s = 10e-6;  // one SPI transfer's fixed cost (an ioctl on spidev)
    double call_s = 1e-6;       // one GPIO call (the DC line's write)
};

// The panel's settings as the board runs them unless told otherwise: the one home of these
// values, for PanelOptions' defaults, the Panel's bounds, the programs' own defaults and the
// compatibility layer's driver (legacy/lcd_1inch3.h).
namespace panel_defaults {
inline constexpr int spi_hz = 8'000'000;
// The SPI clock's bounds: the ST7789's fastest write clock is 62.5 MHz (16 ns a cycle).
inline constexpr int spi_hz_min = 1'000;
inline constexpr int spi_hz_max = 62'500'000;
// Linux's spidev refuses transfers beyond its buffer, 4096 bytes unless its module's bufsiz
// says more.
inline constexpr std::size_t max_transfer = 4096;
inline constexpr int backlight_percent = 90;
inline constexpr double backlight_pwm_hz = 1000.0;
}  // namespace panel_defaults

struct PanelOptions {
    // The SPI clock: spi_hz_min to spi_hz_max (1 kHz to 62.5 MHz).
    int spi_hz = panel_defaults::spi_hz;
    // Bytes in one SPI transfer at the most: 1 to 65536.
    std::size_t max_transfer = panel_defaults::max_transfer;
    int backlight_percent = panel_defaults::backlight_percent;  // 0 to 100
    LinkCosts costs{};
};

class LCDHAT_API Panel {
public:
    static constexpr int spi_hz_min = panel_defaults::spi_hz_min;
    static constexpr int spi_hz_max = panel_defaults::spi_hz_max;
    static constexpr std::size_t max_transfer_limit = std::size_t{1} << 16;
    static constexpr double backlight_pwm_hz = panel_defaults::backlight_pwm_hz;

    // Claims the reset and DC lines, starts the backlight, opens SPI, resets the controller and
    // sends the bring-up (1.52 s of waits on the board's clock). out_of_range for options
    // beyond their bounds; kernel_driver, with the way back, where the kernel's display driver
    // has the panel (the Board's refusal, lcdhat/board.h).
    static Result<Panel> open(std::shared_ptr<Board> board, const PanelOptions &options = {});

    Panel(Panel &&other) noexcept;
    Panel &operator=(Panel &&other) noexcept;
    Panel(const Panel &) = delete;
    Panel &operator=(const Panel &) = delete;
    ~Panel();

    // The pixels of `area` (clipped to the panel; an empty area sends nothing) of a whole frame.
    // An area that covers the panel sends the frame as one window, and what the panel holds is
    // known from then on.
    Result<void> write(std::span<const std::uint16_t> frame, Rect area);
    // Whatever differs from what the panel holds, in the windows that cost the least link time
    // (nothing where nothing differs); the whole frame where the panel's contents are not known
    // (after open, reset or wake). A frame of which at most 1/64 of the pixels (900) are what
    // the panel holds is sent whole, as write() of the whole panel sends it, without planning:
    // no plan could save more than those pixels' share of the link time. The count stops at the
    // first row that passes 900, so a small change costs a few rows of it.
    Result<void> write_changes(std::span<const std::uint16_t> frame);
    // The whole panel in one colour (RGB565).
    Result<void> fill(std::uint16_t color);

    // Reset pulse and the bring-up again: what the panel held is lost.
    Result<void> reset();
    // Display off, sleep in and backlight off; wake brings them back (the panel's contents
    // are kept by the controller, but a wake sends the whole frame at the next write_changes).
    Result<void> sleep();
    Result<void> wake();
    bool asleep() const;

    // 0 (off) to 100 (full) percent of the backlight's PWM.
    Result<void> set_backlight(int percent);
    int backlight() const;

    int spi_hz() const;
    std::size_t max_transfer() const;
    // Bytes in one transfer from now on, 1 to max_transfer_limit.
    Result<void> set_max_transfer(std::size_t bytes);

    LinkCosts link_costs() const;
    // Times the link on the board's clock (DC writes, and one-byte NOP commands, which the
    // controller ignores) and plans with what it found from then on.
    Result<LinkCosts> measure_link();

    const std::shared_ptr<Board> &board() const;

private:
    struct State;
    explicit Panel(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace lcdhat
