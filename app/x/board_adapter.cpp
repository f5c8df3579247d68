// The board for lcdhat-x on the library's core: the panel's changed pixels by
// lcdhat::Panel::write_changes of the frame as it is (the core's frames are in the machine's
// byte order, as the X side's are), the backlight by Panel::set_backlight, the keys by
// lcdhat::Keys. The only file of lcdhat-x that names the library.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/x/machine_clock.h"
#include "app/x/sink.h"
#include "lcdhat/board.h"
#include "lcdhat/keys.h"
#include "lcdhat/panel.h"
#include "lcdhat/wiring.h"

namespace lcdx {
namespace {

bool clock_simulated = false;
// The board the panel was opened on, for the keys: the panel's sink owns it.
std::weak_ptr<lcdhat::Board> opened_board;

static_assert(board_key_count == lcdhat::key_count);

class Core_sink final : public Panel_sink {
public:
    explicit Core_sink(lcdhat::Panel panel)
        : panel_(std::move(panel)), black_(lcdhat::panel_pixels, 0) {}

    lcdhat::Result<void> flush(std::span<const std::uint16_t> frame, lcdhat::Rect) override {
        // Only the pixels that differ from what the panel shows go out, in the cheapest windows.
        return panel_.write_changes(frame);
    }

    void set_backlight(int percent) override {
        (void)panel_.set_backlight(std::clamp(percent, 0, 100));
    }

    void blank() override { (void)panel_.write_changes(black_); }

private:
    lcdhat::Panel panel_;
    std::vector<std::uint16_t> black_;
};

class Core_keys final : public Key_source {
public:
    explicit Core_keys(std::optional<lcdhat::Keys> keys) : keys_(std::move(keys)) {}

    std::optional<Key_change> next() override {
        if (!keys_) {
            return std::nullopt;
        }
        for (;;) {
            const auto event = keys_->wait(0);
            if (!event || !*event) {
                return std::nullopt;
            }
            const lcdhat::KeyEvent &e = **event;
            const bool down = e.action == lcdhat::KeyAction::press;
            if (!down && e.action != lcdhat::KeyAction::release) {
                continue;
            }
            const auto i = static_cast<std::size_t>(e.key);
            down_[i] = down;
            return Key_change{static_cast<Board_key>(i), down};
        }
    }

    bool busy() const override {
        return std::ranges::any_of(down_, [](bool d) { return d; });
    }

private:
    std::optional<lcdhat::Keys> keys_;
    std::array<bool, board_key_count> down_{};
};

// The machine's time, whatever clock hatsim gives the program.
std::uint64_t real_ns() {
    return static_cast<std::uint64_t>(machine_clock::now().time_since_epoch().count());
}

}  // namespace

lcdhat::Result<std::unique_ptr<Panel_sink>> open_board_panel(int spi_hz, int backlight_percent) {
    auto board = lcdhat::Board::open_shared();
    if (!board) {
        return lcdhat::fail(board.error().code,
                            "cannot open the board's GPIO chip (see \"When the screen stays "
                            "dark\" in the README): " +
                                board.error().message);
    }
    if (spi_hz < lcdhat::Panel::spi_hz_min || spi_hz > lcdhat::Panel::spi_hz_max) {
        return lcdhat::fail(lcdhat::Errc::out_of_range,
                            "SPI speed " + std::to_string(spi_hz) + " Hz out of range");
    }
    lcdhat::PanelOptions options;
    options.spi_hz = spi_hz;
    options.backlight_percent = std::clamp(backlight_percent, 0, 100);
    // The bring-up waits 1.5 s on the board's clock: on a simulated clock that takes next to
    // no real time.
    const std::uint64_t real_start = real_ns();
    const std::uint64_t board_start = (*board)->now_ns();
    auto panel = lcdhat::Panel::open(*board, options);
    const double board_s = static_cast<double>((*board)->now_ns() - board_start) * 1e-9;
    const double real_s = static_cast<double>(real_ns() - real_start) * 1e-9;
    clock_simulated = board_s > 1.0 && real_s < board_s / 2;
    if (!panel) {
        // The backlight may have been lit before the panel failed: left dark.
        (void)(*board)->pwm(lcdhat::wiring::pin_backlight, lcdhat::Panel::backlight_pwm_hz, 0);
        if ((*board)->spi_handle() < 0) {
            return lcdhat::fail(panel.error().code,
                                "cannot open SPI device 0.0 (is SPI enabled? see \"When the "
                                "screen stays dark\" in the README): " +
                                    panel.error().message);
        }
        return std::unexpected(panel.error());
    }
    opened_board = *board;
    return std::unique_ptr<Panel_sink>(std::make_unique<Core_sink>(std::move(*panel)));
}

bool board_clock_is_simulated() {
    return clock_simulated;
}

std::unique_ptr<Key_source> open_board_keys() {
    const std::shared_ptr<lcdhat::Board> board = opened_board.lock();
    if (!board) {
        return std::make_unique<Core_keys>(std::nullopt);
    }
    lcdhat::KeysOptions options;
    // The X server repeats a held key itself; holds mean nothing to X.
    options.timing = {0, 0, 0};
    options.partial = true;
    auto keys = lcdhat::Keys::open(board, std::move(options));
    if (!keys) {
        std::fprintf(stderr, "lcdhat-x: no keys: %s\n", keys.error().message.c_str());
        return std::make_unique<Core_keys>(std::nullopt);
    }
    for (const lcdhat::KeyClaimError &e : keys->claim_errors()) {
        std::fprintf(stderr, "lcdhat-x: key %s: %s\n", std::string(lcdhat::key_name(e.key)).c_str(),
                     e.error.message.c_str());
    }
    return std::make_unique<Core_keys>(std::move(*keys));
}

}  // namespace lcdx
