// The panel driver: wiring, byte protocol, bring-up, address windows, and the transfers of a
// frame: whole, one window of it, or only what changed since the panel was last sent one.
#include "legacy/lcd_1inch3.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <span>

#include "lcdhat/st7789_bringup.h"
#include "legacy/change_plan.h"
#include "legacy/cx_lgpio.h"

namespace {

namespace st7789 = lcdhat::st7789;
namespace cmd = st7789::cmd;
using st7789::init_sequence;
using st7789::InitStep;
using st7789::no_wait;
using st7789::reset_wait_ms;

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

constexpr std::size_t frame_pixels = std::size_t{lcd::width} * lcd::height;

// Transmit buffer of Display, private to the driver; kept for the process so that a frame
// costs no allocation. It is also the driver's record of what the panel holds: every transfer
// of pixels goes out of it, and Display_Changes compares a new frame with it.
//
// THE COPY INTO IT IS ON PURPOSE AND BY DESIGN, although Display could send the rows straight
// from the caller's frame. The copy is the driver's record of what the panel holds, which
// Display_Changes compares the next frame with; and the caller's memory is read once, at the
// call, and never while the transfer goes. The 115,200 bytes copy in a few microseconds, next
// to the 115 ms that the link needs for them at 8 MHz.
std::array<std::uint16_t, frame_pixels> tx_frame;
// Whether tx_frame holds exactly what the panel's 240 x 240 memory shows.
bool tx_frame_on_panel = false;

// The link's clock: the one asked for, and the one SPI was opened with.
int spi_speed = lcd::spi_speed_hz;
int spi_open_speed = lcd::spi_speed_hz;
bool spi_opened = false;

const std::uint8_t *tx_bytes(std::size_t pixel) {
    return reinterpret_cast<const std::uint8_t *>(tx_frame.data() + pixel);
}

// The address window, without the bookkeeping of the public Set_Window.
void open_window(std::uint16_t xs, std::uint16_t ys, std::uint16_t xe, std::uint16_t ye) {
    // Callers give the ends one past the last column and row; the controller wants the last.
    const auto column_end = static_cast<std::uint16_t>(xe - 1);
    const auto row_end = static_cast<std::uint16_t>(ye - 1);
    send_command(cmd::caset, {xs, column_end});
    send_command(cmd::raset, {ys, row_end});
    Spi_write_cmd(cmd::ramwr);
}

// Opens the memory write and sends the pixels of a full-screen window: one DC write, then
// one transfer per row.
template <typename RowAt>
void send_full_frame(RowAt row_at) {
    open_window(0, 0, lcd::width, lcd::height);
    Lgpio_write_pin(lcd::pin_dc, board::level_high);
    for (std::size_t row = 0; row < lcd::height; ++row) {
        LG_SPI_write_bytes(row_at(row), static_cast<int>(lcd::row_bytes));
    }
}

// Sends a window of tx_frame: its rows one after the other, gathered into transfers of
// spi_max_transfer bytes (the last one shorter).
void send_window(const lcd::plan::Window &w) {
    open_window(w.xs, w.ys, w.xe, w.ye);
    Lgpio_write_pin(lcd::pin_dc, board::level_high);
    const std::size_t row_bytes = w.columns() * lcd::bytes_per_pixel;
    if (w.xs == 0 && w.xe == lcd::width) {
        // Whole rows lie one after the other in the buffer: no gathering.
        const std::size_t total = row_bytes * w.rows();
        const std::uint8_t *from = tx_bytes(std::size_t{w.ys} * lcd::width);
        for (std::size_t sent = 0; sent < total; sent += lcd::spi_max_transfer) {
            LG_SPI_write_bytes(from + sent,
                               static_cast<int>(std::min(lcd::spi_max_transfer, total - sent)));
        }
        return;
    }
    std::array<std::uint8_t, lcd::spi_max_transfer> chunk;
    std::size_t filled = 0;
    for (std::size_t y = w.ys; y < w.ye; ++y) {
        const std::uint8_t *row = tx_bytes(y * lcd::width + w.xs);
        for (std::size_t done = 0; done < row_bytes;) {
            const std::size_t take = std::min(row_bytes - done, chunk.size() - filled);
            std::memcpy(chunk.data() + filled, row + done, take);
            filled += take;
            done += take;
            if (filled == chunk.size()) {
                LG_SPI_write_bytes(chunk.data(), static_cast<int>(filled));
                filled = 0;
            }
        }
    }
    if (filled != 0) {
        LG_SPI_write_bytes(chunk.data(), static_cast<int>(filled));
    }
}

// Copies the window's pixels of a frame into tx_frame.
void take_window(const std::uint16_t *frame, const lcd::plan::Window &w) {
    for (std::size_t y = w.ys; y < w.ye; ++y) {
        const std::size_t at = y * lcd::width + w.xs;
        std::memcpy(tx_frame.data() + at, frame + at, w.columns() * sizeof *frame);
    }
}

constexpr lcd::plan::Window whole_frame{0, 0, lcd::width, lcd::height};

}  // namespace

void Lcd_Set_Spi_Speed(int hz) {
    if (hz < lcd::spi_speed_min_hz || hz > lcd::spi_speed_max_hz) {
        std::printf("ERR:SPI speed %d Hz out of range (%d to %d Hz), it stays %d Hz\r\n", hz,
                    lcd::spi_speed_min_hz, lcd::spi_speed_max_hz, spi_speed);
        return;
    }
    spi_speed = hz;
    if (spi_opened) {
        std::printf("SPI speed %d Hz takes effect at the next Lcd_Init\r\n", hz);
    }
}

void Lcd_Gpio_Init() {
    // Console texts are kept byte for byte, line ending included: users' scripts and logs
    // match them.
    std::printf("Init gpio for lgpio\r\n");
    Lgpio_set_pinmode(lcd::pin_reset, board::pin_mode_output);
    Lgpio_set_pinmode(lcd::pin_dc, board::pin_mode_output);
    LG_PWM(lcd::pin_backlight, lcd::backlight_pwm_hz, lcd::backlight_duty_percent);
    LG_SPI_Init(lcd::spi_device, lcd::spi_channel, spi_speed);
    spi_open_speed = spi_speed;
    spi_opened = true;
}

void Lcd_Reset() {
    tx_frame_on_panel = false;  // the controller's memory is not vouched for after a reset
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
        if (step.wait_ms != no_wait) {
            delay(step.wait_ms);
        }
    }
}

// The DC line is written before every single byte, also when it already has the right level,
// and every byte is a transfer of its own. THIS IS ON PURPOSE: the driver keeps no record of
// the line's level, so each byte is right whatever was sent before it (or whatever a caller did
// to the line), and only the bring-up and the window commands pay the extra GPIO call; pixels
// go in bulk after a single DC write.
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
    tx_frame_on_panel = false;  // the caller's pixels follow
    open_window(xs, ys, xe, ye);
}

void Set_Cursor(std::uint16_t x, std::uint16_t y) {
    tx_frame_on_panel = false;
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
    std::uint16_t wire;
    std::memcpy(&wire, row.data(), sizeof wire);
    tx_frame.fill(wire);
    tx_frame_on_panel = true;
}

void Display(const std::uint16_t *frame) {
    std::memcpy(tx_frame.data(), frame, lcd::frame_bytes);
    send_full_frame([](std::size_t r) { return tx_bytes(r * lcd::width); });
    tx_frame_on_panel = true;
}

void Display_Window(const std::uint16_t *frame, std::uint16_t xs, std::uint16_t ys,
                    std::uint16_t xe, std::uint16_t ye) {
    if (frame == nullptr) {
        std::printf("ERR:Display_Window without a frame!\r\n");
        return;
    }
    if (xe > lcd::width || ye > lcd::height) {
        std::printf("ERR:window out of screen area! xs:%u ys:%u xe:%u ye:%u\r\n", unsigned{xs},
                    unsigned{ys}, unsigned{xe}, unsigned{ye});
        return;
    }
    if (xs >= xe || ys >= ye) {
        std::printf("ERR:window holds no pixel! xs:%u ys:%u xe:%u ye:%u\r\n", unsigned{xs},
                    unsigned{ys}, unsigned{xe}, unsigned{ye});
        return;
    }
    const lcd::plan::Window w{xs, ys, xe, ye};
    take_window(frame, w);
    send_window(w);
    if (w == whole_frame) {
        tx_frame_on_panel = true;
    }
}

void Display_Changes(const std::uint16_t *frame) {
    if (frame == nullptr) {
        std::printf("ERR:Display_Changes without a frame!\r\n");
        return;
    }
    if (!tx_frame_on_panel) {
        std::memcpy(tx_frame.data(), frame, lcd::frame_bytes);
        send_window(whole_frame);
        tx_frame_on_panel = true;
        return;
    }
    std::array<lcd::plan::RowMask, lcd::height> changed;
    for (std::size_t y = 0; y < lcd::height; ++y) {
        const std::size_t at = y * lcd::width;
        if (std::memcmp(tx_frame.data() + at, frame + at, lcd::row_bytes) == 0) {
            continue;
        }
        for (std::size_t x = 0; x < lcd::width; ++x) {
            if (tx_frame[at + x] != frame[at + x]) {
                changed[y].set(x);
            }
        }
    }
    const auto windows = lcd::plan::changed_windows(
        changed, lcd::width, lcd::plan::link_cost(spi_open_speed, lcd::spi_max_transfer));
    std::memcpy(tx_frame.data(), frame, lcd::frame_bytes);
    for (const lcd::plan::Window &w : windows) {
        send_window(w);
    }
}
