// The board for lcdhat-x through the library's demo-compatible calls: the panel's changed
// pixels by Display_Changes, the backlight by its PWM line, the keys by Keys_wait. The only file
// of lcdhat-x that names the library: on the core's objects, Panel_sink::flush is
// Panel::write_changes of the frame as it is (the core's frames are in the machine's byte
// order, so the turn into wire order below goes), set_backlight and blank the Panel's own,
// and Key_source the Keys' events.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/x/sink.h"
#include "board/cx_lgpio.h"
#include "keys/keys.h"
#include "lcd/lcd_1inch3.h"

namespace lcdx {
namespace {

bool clock_simulated = false;

static_assert(lcd::width == lcdhat::panel_width && lcd::height == lcdhat::panel_height);

// The library's frames hold each value high byte first in memory.
constexpr std::uint16_t wire_order(std::uint16_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<std::uint16_t>((v << 8) | (v >> 8));
    }
    return v;
}

class Lcd_sink final : public Panel_sink {
public:
    Lcd_sink() : wire_(lcdhat::panel_pixels, 0) {}

    lcdhat::Result<void> flush(std::span<const std::uint16_t> frame, lcdhat::Rect area) override {
        if (frame.size() != lcdhat::panel_pixels) {
            return lcdhat::fail(lcdhat::Errc::invalid_argument, "a frame of the wrong size");
        }
        area = lcdhat::intersect(area, lcdhat::panel_rect);
        for (int y = area.y; y < area.bottom(); ++y) {
            const std::size_t at = static_cast<std::size_t>(y) * lcdhat::panel_width +
                                   static_cast<std::size_t>(area.x);
            std::transform(frame.begin() + static_cast<std::ptrdiff_t>(at),
                           frame.begin() + static_cast<std::ptrdiff_t>(at) + area.w,
                           wire_.begin() + static_cast<std::ptrdiff_t>(at), wire_order);
        }
        // Only the pixels that differ from what the panel shows go out, in the cheapest windows.
        Display_Changes(wire_.data());
        return {};
    }

    void set_backlight(int percent) override {
        LG_PWM(lcd::pin_backlight, lcd::backlight_pwm_hz,
               static_cast<float>(std::clamp(percent, 0, 100)));
    }

    void blank() override {
        std::fill(wire_.begin(), wire_.end(), 0);
        Display_Changes(wire_.data());
    }

private:
    std::vector<std::uint16_t> wire_;
};

class Board_keys final : public Key_source {
public:
    Board_keys() {
        Keys_Init();
        // The X server repeats a held key itself; holds mean nothing to X.
        Keys_set_timing(0, 0, 0);
    }

    std::optional<Key_change> next() override {
        Key_Event e{};
        while (Keys_wait(e, 0)) {
            const bool down = e.action == Key_Action::press;
            if (!down && e.action != Key_Action::release) {
                continue;
            }
            const auto i = static_cast<std::size_t>(e.key);
            down_[i] = down;
            return Key_change{static_cast<Board_key>(i), down};
        }
        return std::nullopt;
    }

    bool busy() const override {
        return std::ranges::any_of(down_, [](bool d) { return d; });
    }

private:
    std::array<bool, board_key_count> down_{};
};

}  // namespace

lcdhat::Result<std::unique_ptr<Panel_sink>> open_board_panel(int spi_hz, int backlight_percent) {
    if (Lgpio_export() != 0) {
        return lcdhat::fail(lcdhat::Errc::not_found,
                            "cannot open the board's GPIO chip (see \"When the screen stays "
                            "dark\" in the README)");
    }
    if (spi_hz < lcd::spi_speed_min_hz || spi_hz > lcd::spi_speed_max_hz) {
        return lcdhat::fail(lcdhat::Errc::out_of_range,
                            "SPI speed " + std::to_string(spi_hz) + " Hz out of range");
    }
    Lcd_Set_Spi_Speed(spi_hz);
    // The bring-up waits 1.5 s on the board's clock: on a simulated clock that takes next to
    // no real time.
    const auto real_start = std::chrono::steady_clock::now();
    const std::uint64_t board_start = LG_timestamp_ns();
    Lcd_Init();
    const double board_s = static_cast<double>(LG_timestamp_ns() - board_start) * 1e-9;
    const double real_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - real_start).count();
    clock_simulated = board_s > 1.0 && real_s < board_s / 2;
    auto sink = std::make_unique<Lcd_sink>();
    if (SPI_handle < 0) {
        sink->set_backlight(0);
        return lcdhat::fail(lcdhat::Errc::not_found,
                            "cannot open SPI device 0.0 (is SPI enabled? see \"When the screen "
                            "stays dark\" in the README)");
    }
    sink->set_backlight(backlight_percent);
    return std::unique_ptr<Panel_sink>(std::move(sink));
}

bool board_clock_is_simulated() {
    return clock_simulated;
}

std::unique_ptr<Key_source> open_board_keys() {
    return std::make_unique<Board_keys>();
}

}  // namespace lcdx
