// What lcdhat-x needs of the board: a panel that takes frames and a backlight, and the keys as
// changes of state. The X side speaks only to these two interfaces; board_adapter.cpp is the
// one file that puts them on the library.
//
// Frames are the panel's raster (lcdhat/geometry.h): 240 x 240 RGB565 values in the machine's
// own byte order, row by row from the raster's first pixel.
//
// Thread-safety: an object of these interfaces is used from one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "lcdhat/error.h"
#include "lcdhat/geometry.h"

namespace lcdx {

class Panel_sink {
public:
    virtual ~Panel_sink() = default;
    // Shows the frame. `area` holds every pixel that may differ from the frame flushed before
    // (the whole raster the first time); pixels outside it are as they were. Returns once the
    // pixels are on their way to the panel: the link is free again.
    virtual lcdhat::Result<void> flush(std::span<const std::uint16_t> frame, lcdhat::Rect area) = 0;
    virtual void set_backlight(int percent) = 0;  // 0 (off) to 100
    virtual void blank() = 0;                     // the whole panel black
};

// The board's keys, in the order of their lines on the board.
enum class Board_key { K1, K2, K3, K4, L, R, UP, DOWN, LEFT, RIGHT, Center };
inline constexpr std::size_t board_key_count = 11;
inline constexpr std::array<std::string_view, board_key_count> board_key_names{
    "K1", "K2", "K3", "K4", "L", "R", "UP", "DOWN", "LEFT", "RIGHT", "Center"};

struct Key_change {
    Board_key key;
    bool down;  // true: pressed (after the debounce); false: let go
};

class Key_source {
public:
    virtual ~Key_source() = default;
    // The next change, without waiting: none when no key went down or up since the last look.
    virtual std::optional<Key_change> next() = 0;
    // Whether some key is down or settling now, when the keys must be looked at more often.
    virtual bool busy() const = 0;
};

// The board through the library (board_adapter.cpp). The panel at `spi_hz`, its backlight at
// `backlight_percent`; an Error that says what is missing where the board cannot be opened.
lcdhat::Result<std::unique_ptr<Panel_sink>> open_board_panel(int spi_hz, int backlight_percent);
std::unique_ptr<Key_source> open_board_keys();
// Whether the board's clock ran far ahead of real time while the panel was brought up: the
// simulated board on its simulated clock (hatsim without --realtime, --window or --terminal),
// where an X server's real time and the board's time part ways.
bool board_clock_is_simulated();

}  // namespace lcdx
