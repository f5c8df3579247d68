// The board brought up once per process for the Python module, and its failures as texts.
#include "python/board_up.h"

#include <array>
#include <string_view>

#include "board/cx_lgpio.h"
#include "board/lgpio_api.h"
#include "lcd/lcd_1inch3.h"
#include "lcdhat/kernel_route.h"

namespace lcdhat_py {

namespace {

bool chip_open = false;
int panel_hz = 0;

#if __has_include(<lgpio.h>) && !defined(LCDHAT_FORCE_SIM)
// Built against the real lgpio: its own texts.
std::string_view lgpio_text(int code) {
    return lguErrorText(code);
}
#else
// Built on the simulated board, which has no lguErrorText: the codes that bringing the board
// up can meet, named as lgpio.h names them. Any other code is given by its number alone.
struct ErrorText {
    int code;
    std::string_view text;
};
constexpr std::array<ErrorText, 8> error_texts{{
    {-4, "LG_NO_HANDLE: no handle available"},
    {-5, "LG_BAD_HANDLE: unknown handle"},
    {-7, "LG_NOT_PERMITTED: not permitted"},
    {-28, "LG_SPI_OPEN_FAILED: cannot open the SPI device"},
    {-78, "LG_CANNOT_OPEN_CHIP: cannot open the GPIO chip"},
    {-79, "LG_GPIO_BUSY: the GPIO is in use"},
    {-89, "LG_BAD_GPIOCHIP: not a GPIO chip"},
    {-104, "LG_GPIO_NOT_AN_OUTPUT: the GPIO is not an output"},
}};
std::string_view lgpio_text(int code) {
    for (const ErrorText &e : error_texts) {
        if (e.code == code) {
            return e.text;
        }
    }
    return "unknown error";
}
#endif

}  // namespace

std::string lgpio_reason(int code) {
    return "lgpio error " + std::to_string(code) + ", " + std::string(lgpio_text(code));
}

std::optional<std::string> open_chip() {
    if (chip_open) {
        return std::nullopt;
    }
    // Lgpio_export prints what it did ("open pi gpiochip", "gpiochip0 open failed"), as the
    // C++ programs show it; the exception repeats the failure with lgpio's reason.
    if (Lgpio_export() == 0) {
        chip_open = true;
        return std::nullopt;
    }
    if (Gpio_handle < 0) {
        return "the GPIO chip cannot be opened (" + lgpio_reason(Gpio_handle) +
               "): is this a Raspberry Pi, and may this user open /dev/gpiochip*?";
    }
    return "The Raspberry PI model is not determine! (the model check through /proc/cpuinfo "
           "could not be run)";
}

std::optional<std::string> bring_panel_up(int spi_hz) {
    if (panel_hz != 0) {
        if (spi_hz != panel_hz) {
            return "the panel is up already with the link at " + std::to_string(panel_hz) +
                   " Hz; its clock is set once in a process, so spi_hz=" + std::to_string(spi_hz) +
                   " cannot take effect";
        }
        return std::nullopt;
    }
    if (auto failed = open_chip()) {
        return failed;
    }
    Lcd_Set_Spi_Speed(spi_hz);
    Lcd_Init();
    if (SPI_handle < 0) {
        if (const auto kernel = lcdhat::kernel_driver_error()) {
            return "SPI device 0.0 cannot be opened: " + kernel->message;
        }
        return "SPI device " + std::to_string(lcd::spi_device) + "." +
               std::to_string(lcd::spi_channel) + " cannot be opened (" + lgpio_reason(SPI_handle) +
               "): enable SPI (sudo raspi-config, Interface Options, SPI) and make sure this "
               "user may open /dev/spidev0.0";
    }
    panel_hz = spi_hz;
    return std::nullopt;
}

int panel_spi_hz() {
    return panel_hz;
}

void forget_board() {
    chip_open = false;
    panel_hz = 0;
}

}  // namespace lcdhat_py
