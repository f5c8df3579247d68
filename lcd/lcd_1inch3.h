// Driver of the board's 1.3-inch 240 x 240 panel (ST7789 controller on SPI, with separate
// data/command, reset and backlight lines). Reaches the hardware only through board/.
//
// Positions given to Set_Window, Set_Cursor and Draw_Point are the controller's own column and
// row addresses: no rotation and no range test apply.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lcd {
// Wiring of the board.
inline constexpr int pin_reset = 27;      // low resets the controller
inline constexpr int pin_dc = 25;         // low: command byte, high: parameters and pixels
inline constexpr int pin_backlight = 24;  // software PWM
inline constexpr float backlight_pwm_hz = 1000.0f;
inline constexpr float backlight_duty_percent = 90.0f;
inline constexpr int spi_device = 0;
inline constexpr int spi_channel = 0;
inline constexpr int spi_speed_hz = 8'000'000;

// Panel format: RGB565, every 16-bit quantity high byte first on the wire.
inline constexpr std::uint16_t width = 240;
inline constexpr std::uint16_t height = 240;
inline constexpr std::size_t bytes_per_pixel = 2;
inline constexpr std::size_t row_bytes = width * bytes_per_pixel;  // 480
inline constexpr std::size_t frame_bytes = row_bytes * height;     // 115,200
}  // namespace lcd

void Lcd_Init();       // pins, backlight, SPI, reset and the initialisation sequence
void Lcd_Gpio_Init();  // claims reset and DC, starts the backlight, opens SPI
void Lcd_Reset();      // reset pulse, 300 ms in all

void Spi_write_cmd(std::uint8_t command);
void Spi_write_data(std::uint8_t value);
void Spi_write_word(std::uint16_t value);  // high byte first

// Address window from (xs, ys) to one before (xe, ye), then a memory write is opened.
void Set_Window(std::uint16_t xs, std::uint16_t ys, std::uint16_t xe, std::uint16_t ye);
// One-pixel window at (x, y), then a memory write is opened.
void Set_Cursor(std::uint16_t x, std::uint16_t y);

void Lcd_Clear(std::uint16_t color);  // fills the panel straight, frame buffer untouched
// Sends a whole frame of lcd::frame_bytes in wire order (the frame buffer's pixel array).
void Display(const std::uint16_t *frame);
void Draw_Point(std::uint16_t x, std::uint16_t y, std::uint16_t color);
