#include "lcd/lcd_1inch3.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "board/cx_lgpio.h"

namespace {

// ST7789 commands that the driver sends.
namespace cmd {
constexpr std::uint8_t slpout = 0x11;
constexpr std::uint8_t invon = 0x21;
constexpr std::uint8_t dispon = 0x29;
constexpr std::uint8_t caset = 0x2A;
constexpr std::uint8_t raset = 0x2B;
constexpr std::uint8_t ramwr = 0x2C;
constexpr std::uint8_t madctl = 0x36;
constexpr std::uint8_t colmod = 0x3A;
constexpr std::uint8_t porctrl = 0xB2;
constexpr std::uint8_t gctrl = 0xB7;
constexpr std::uint8_t vcoms = 0xBB;
constexpr std::uint8_t lcmctrl = 0xC0;
constexpr std::uint8_t vdvvrhen = 0xC2;
constexpr std::uint8_t vrhs = 0xC3;
constexpr std::uint8_t vdvs = 0xC4;
constexpr std::uint8_t frctrl2 = 0xC6;
constexpr std::uint8_t pwctrl1 = 0xD0;
constexpr std::uint8_t pvgamctrl = 0xE0;
constexpr std::uint8_t nvgamctrl = 0xE1;
}  // namespace cmd

// MADCTL: MX (column address order) and MV (row/column exchange) turn the memory so that the
// frame buffer's raster lands upright as the panel is mounted on the board.
constexpr std::uint8_t madctl_mx = 0x40;
constexpr std::uint8_t madctl_mv = 0x20;
constexpr std::uint8_t colmod_16bit = 0x05;

constexpr std::uint32_t reset_wait_ms = 100;

// One step of the initialisation sequence: a command, its parameters and the wait after it.
struct InitStep {
    std::uint8_t command;
    std::uint8_t count;
    std::array<std::uint8_t, 14> params;
    std::uint32_t wait_ms;
};

constexpr std::array<InitStep, 16> init_sequence{{
    {cmd::slpout, 0, {}, 1000},
    {cmd::madctl, 1, {madctl_mx | madctl_mv}, 50},
    {cmd::colmod, 1, {colmod_16bit}, 0},
    {cmd::porctrl, 5, {0x0C, 0x0C, 0x00, 0x33, 0x33}, 0},
    {cmd::gctrl, 1, {0x35}, 0},
    {cmd::vcoms, 1, {0x37}, 0},
    {cmd::lcmctrl, 1, {0x2C}, 0},
    {cmd::vdvvrhen, 1, {0x01}, 0},
    {cmd::vrhs, 1, {0x12}, 0},
    {cmd::vdvs, 1, {0x20}, 0},
    {cmd::frctrl2, 1, {0x0F}, 0},
    {cmd::pwctrl1, 2, {0xA4, 0xA1}, 0},
    {cmd::pvgamctrl,
     14,
     {0xD0, 0x04, 0x0D, 0x11, 0x13, 0x2B, 0x3F, 0x54, 0x4C, 0x18, 0x0D, 0x0B, 0x1F, 0x23},
     0},
    {cmd::nvgamctrl,
     14,
     {0xD4, 0x04, 0x0C, 0x11, 0x13, 0x2C, 0x3F, 0x44, 0x51, 0x2F, 0x1F, 0x1F, 0x20, 0x23},
     0},
    // The panel is IPS: its colours are right with inversion on.
    {cmd::invon, 0, {}, 120},
    {cmd::dispon, 0, {}, 50},
}};

constexpr std::uint8_t high_byte(std::uint16_t v) {
    return static_cast<std::uint8_t>(v >> 8);
}
constexpr std::uint8_t low_byte(std::uint16_t v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

// A command followed by 16-bit parameters, each sent as two data bytes, high byte first.
void send_command(std::uint8_t command, std::initializer_list<std::uint16_t> words) {
    Spi_write_cmd(command);
    for (const std::uint16_t w : words) {
        Spi_write_data(high_byte(w));
        Spi_write_data(low_byte(w));
    }
}

// Opens the memory write and sends the pixels of a full-screen window: one DC write, then
// one transfer per row.
template <typename RowAt>
void send_full_frame(RowAt row_at) {
    Set_Window(0, 0, lcd::width, lcd::height);
    Lgpio_write_pin(lcd::pin_dc, board::level_high);
    for (std::size_t row = 0; row < lcd::height; ++row) {
        LG_SPI_write_bytes(row_at(row), static_cast<int>(lcd::row_bytes));
    }
}

// Transmit buffer of Display, private to the driver; kept for the process so that a frame
// costs no allocation.
std::array<std::uint8_t, lcd::frame_bytes> tx_frame;

}  // namespace

void Lcd_Gpio_Init() {
    std::printf("Init gpio for lgpio\r\n");
    Lgpio_set_pinmode(lcd::pin_reset, board::pin_mode_output);
    Lgpio_set_pinmode(lcd::pin_dc, board::pin_mode_output);
    LG_PWM(lcd::pin_backlight, lcd::backlight_pwm_hz, lcd::backlight_duty_percent);
    LG_SPI_Init(lcd::spi_device, lcd::spi_channel, lcd::spi_speed_hz);
}

void Lcd_Reset() {
    delay(reset_wait_ms);
    Lgpio_write_pin(lcd::pin_reset, board::level_low);
    delay(reset_wait_ms);
    Lgpio_write_pin(lcd::pin_reset, board::level_high);
    delay(reset_wait_ms);
}

void Lcd_Init() {
    Lcd_Gpio_Init();
    Lcd_Reset();
    for (const InitStep &step : init_sequence) {
        Spi_write_cmd(step.command);
        for (std::size_t i = 0; i < step.count; ++i) {
            Spi_write_data(step.params[i]);
        }
        if (step.wait_ms != 0) {
            delay(step.wait_ms);
        }
    }
}

void Spi_write_cmd(std::uint8_t command) {
    Lgpio_write_pin(lcd::pin_dc, board::level_low);
    LG_SPI_writebyte(command);
}

void Spi_write_data(std::uint8_t value) {
    Lgpio_write_pin(lcd::pin_dc, board::level_high);
    LG_SPI_writebyte(value);
}

void Spi_write_word(std::uint16_t value) {
    Lgpio_write_pin(lcd::pin_dc, board::level_high);
    LG_SPI_writebyte(high_byte(value));
    LG_SPI_writebyte(low_byte(value));
}

void Set_Window(std::uint16_t xs, std::uint16_t ys, std::uint16_t xe, std::uint16_t ye) {
    // Callers give the ends one past the last column and row; the controller wants the last.
    const auto column_end = static_cast<std::uint16_t>(xe - 1);
    const auto row_end = static_cast<std::uint16_t>(ye - 1);
    send_command(cmd::caset, {xs, column_end});
    send_command(cmd::raset, {ys, row_end});
    Spi_write_cmd(cmd::ramwr);
}

void Set_Cursor(std::uint16_t x, std::uint16_t y) {
    send_command(cmd::caset, {x, x});
    send_command(cmd::raset, {y, y});
    Spi_write_cmd(cmd::ramwr);
}

void Draw_Point(std::uint16_t x, std::uint16_t y, std::uint16_t color) {
    Set_Cursor(x, y);
    Spi_write_word(color);
}

void Lcd_Clear(std::uint16_t color) {
    std::array<std::uint8_t, lcd::row_bytes> row;
    for (std::size_t i = 0; i < row.size(); i += lcd::bytes_per_pixel) {
        row[i] = high_byte(color);
        row[i + 1] = low_byte(color);
    }
    send_full_frame([&](std::size_t) { return row.data(); });
}

void Display(const std::uint16_t *frame) {
    std::memcpy(tx_frame.data(), frame, tx_frame.size());
    send_full_frame([](std::size_t r) { return tx_frame.data() + r * lcd::row_bytes; });
}
