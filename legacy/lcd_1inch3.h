// The demo's driver of the board's 1.3-inch 240 x 240 panel (ST7789 controller on SPI, with
// separate data/command, reset and backlight lines), in the compatibility layer: its byte
// protocol (a DC write and a transfer for every command and parameter byte), its windows and its
// messages as the demo has always had them. It reaches the hardware only through the layer's
// board access (legacy/cx_lgpio.h, over lcdhat::Board); programs written afresh use
// lcdhat::Panel (lcdhat/panel.h). Single-threaded, like the rest of the layer.
//
// Positions given to Set_Window, Set_Cursor, Draw_Point and Display_Window are the controller's
// own column and row addresses, which are the frame buffer's physical raster positions (column
// X, row Y of the pixel array): no rotation applies, and only Display_Window tests the range.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/export.h"
#include "lcdhat/geometry.h"
#include "lcdhat/panel.h"
#include "lcdhat/wiring.h"

namespace lcd {
// Wiring of the board (lcdhat/wiring.h).
inline constexpr int pin_reset = lcdhat::wiring::pin_reset;
inline constexpr int pin_dc = lcdhat::wiring::pin_dc;
inline constexpr int pin_backlight = lcdhat::wiring::pin_backlight;
inline constexpr int spi_device = lcdhat::wiring::spi_device;
inline constexpr int spi_channel = lcdhat::wiring::spi_channel;
// The link's and the backlight's settings: the core's (lcdhat::panel_defaults, lcdhat/panel.h).
inline constexpr float backlight_pwm_hz =
    static_cast<float>(lcdhat::panel_defaults::backlight_pwm_hz);
inline constexpr float backlight_duty_percent =
    static_cast<float>(lcdhat::panel_defaults::backlight_percent);
inline constexpr int spi_speed_hz = lcdhat::panel_defaults::spi_hz;  // unless Lcd_Set_Spi_Speed
// Link clocks that Lcd_Set_Spi_Speed accepts.
inline constexpr int spi_speed_min_hz = lcdhat::panel_defaults::spi_hz_min;
inline constexpr int spi_speed_max_hz = lcdhat::panel_defaults::spi_hz_max;
// One SPI transfer carries at most this many bytes.
inline constexpr std::size_t spi_max_transfer = lcdhat::panel_defaults::max_transfer;

// Panel format: RGB565, every 16-bit quantity high byte first on the wire.
inline constexpr std::uint16_t width = lcdhat::panel_width;
inline constexpr std::uint16_t height = lcdhat::panel_height;
inline constexpr std::size_t bytes_per_pixel = 2;
inline constexpr std::size_t row_bytes = width * bytes_per_pixel;  // 480
inline constexpr std::size_t frame_bytes = row_bytes * height;     // 115,200
}  // namespace lcd

// Sets the link's clock for the next Lcd_Init (or Lcd_Gpio_Init), which opens SPI; 8 MHz by
// default. A speed outside spi_speed_min_hz .. spi_speed_max_hz is refused with a message and
// the speed stays as it was.
LCDHAT_API void Lcd_Set_Spi_Speed(int hz);

LCDHAT_API void Lcd_Init();       // pins, backlight, SPI, reset and the initialisation sequence
LCDHAT_API void Lcd_Gpio_Init();  // claims reset and DC, starts the backlight, opens SPI
LCDHAT_API void Lcd_Reset();      // reset pulse, 300 ms in all

LCDHAT_API void Spi_write_cmd(std::uint8_t command);
LCDHAT_API void Spi_write_data(std::uint8_t value);
LCDHAT_API void Spi_write_word(std::uint16_t value);  // high byte first

// Address window from (xs, ys) to one before (xe, ye), then a memory write is opened. Pixels
// that a caller sends after it (or after Set_Cursor or Draw_Point) are not known to the
// driver: the next Display_Changes sends the whole frame.
LCDHAT_API void Set_Window(std::uint16_t xs, std::uint16_t ys, std::uint16_t xe, std::uint16_t ye);
// One-pixel window at (x, y), then a memory write is opened.
LCDHAT_API void Set_Cursor(std::uint16_t x, std::uint16_t y);

LCDHAT_API void Lcd_Clear(std::uint16_t color);  // fills the panel straight, frame buffer untouched
// Sends a whole frame of lcd::frame_bytes in wire order (the frame buffer's pixel array).
LCDHAT_API void Display(const std::uint16_t *frame);
LCDHAT_API void Draw_Point(std::uint16_t x, std::uint16_t y, std::uint16_t color);

// Partial updates. Which to use:
//   Display          the whole frame, 240 transfers of a row: 115.2 ms at 8 MHz whatever
//                    changed; for a screen that changes as a whole.
//   Display_Window   one rectangle of the frame that the caller knows has changed, in as few
//                    transfers as spi_max_transfer allows.
//   Display_Changes  whatever differs from what the panel was last sent, in the windows that
//                    cost the least link time; nothing when nothing changed. For a screen
//                    redrawn often in small parts (a clock, a key's mark).
// The driver remembers what the panel was sent by Display, Display_Window, Lcd_Clear and
// Display_Changes; after Lcd_Init, Set_Window, Set_Cursor or Draw_Point it no longer knows, and
// the next Display_Changes sends the whole frame.

// Sends the rectangle from (xs, ys) to one before (xe, ye) of a frame of lcd::frame_bytes,
// positions as Set_Window takes them. An empty rectangle, or one that reaches beyond the
// 240 x 240 raster, sends nothing and prints a message.
LCDHAT_API void Display_Window(const std::uint16_t *frame, std::uint16_t xs, std::uint16_t ys,
                               std::uint16_t xe, std::uint16_t ye);
// Sends the parts of a frame of lcd::frame_bytes that differ from what the panel was last sent.
LCDHAT_API void Display_Changes(const std::uint16_t *frame);
