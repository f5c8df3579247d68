// Board access on lgpio: the model check, the GPIO chip, pins, PWM, SPI, I2C and delay.
#include "board/cx_lgpio.h"

#include <cstdio>
#include <memory>

#include "board/lgpio_api.h"

int Gpio_handle = 0;
int SPI_handle = 0;
int I2C_handle = 0;

namespace {

// A Pi 5 has its header pins on gpiochip4; every earlier model on gpiochip0.
constexpr int gpiochip_pi5 = 4;
constexpr int gpiochip_other = 0;

// The GPIO chip of each model and the lines that say whether it opened.
struct ModelChip {
    int number;
    const char *opened;
    const char *failed;
};
constexpr ModelChip chip_pi5{gpiochip_pi5, "open pi 5 gpiochip", "gpiochip4 open failed"};
constexpr ModelChip chip_other{gpiochip_other, "open pi gpiochip", "gpiochip0 open failed"};
constexpr const char *model_check = "cat /proc/cpuinfo | grep 'Pi 5'";

constexpr int claim_flags_none = 0;
constexpr int pwm_offset_none = 0;
constexpr int pwm_cycles_endless = 0;
constexpr int spi_flags_none = 0;
constexpr int i2c_bus = 1;
constexpr int i2c_flags_none = 0;
constexpr double milliseconds_per_second = 1000.0;

struct PipeCloser {
    void operator()(std::FILE *pipe) const { pclose(pipe); }
};
using Pipe = std::unique_ptr<std::FILE, PipeCloser>;

// True when the model check printed anything, that is when a line of /proc/cpuinfo names a
// Pi 5. Returns false through *ok when the pipeline could not be started.
//
// Only whether grep printed a line matters, not what it printed: the buffer takes the first
// three characters and nothing reads them. That is on purpose, grep has done the matching.
bool names_pi5(bool *ok) {
    Pipe pipe(popen(model_check, "r"));
    *ok = pipe != nullptr;
    if (!pipe) {
        return false;
    }
    char first[4];
    return std::fgets(first, sizeof first, pipe.get()) != nullptr;
}

}  // namespace

// The five messages below are kept byte for byte, THIS IS ON PURPOSE AND BY DESIGN: "not
// determine" with its grammar, and a bare line feed (puts) where the rest of the system ends
// its lines in CR LF. Users' scripts and logs match these lines as they have always read.
//
// On a Pi 5 whose gpiochip4 cannot be opened there is deliberately no second try on gpiochip0:
// on that model chip 0 has been the processor's own GPIO block rather than the header's (RP1)
// lines, and claiming its lines would drive the wrong pins.
int Lgpio_export() {
    bool ok = false;
    const bool pi5 = names_pi5(&ok);
    if (!ok) {
        std::puts("The Raspberry PI model is not determine!");
        return -1;
    }
    const ModelChip &chip = pi5 ? chip_pi5 : chip_other;
    Gpio_handle = lgGpiochipOpen(chip.number);
    std::puts(Gpio_handle >= 0 ? chip.opened : chip.failed);
    return Gpio_handle >= 0 ? 0 : -1;
}

int Lgpio_set_pinmode(int pin, int mode) {
    if (mode == board::pin_mode_output) {
        lgGpioClaimOutput(Gpio_handle, claim_flags_none, pin, board::level_low);
    } else if (mode == board::pin_mode_input) {
        lgGpioClaimInput(Gpio_handle, LG_SET_PULL_UP, pin);
    }
    return 0;
}

std::uint8_t Lgpio_read_pin(int pin) {
    return static_cast<std::uint8_t>(lgGpioRead(Gpio_handle, pin));
}

void Lgpio_write_pin(int pin, int level) {
    lgGpioWrite(Gpio_handle, pin, level);
}

void LG_PWM(int pin, float frequency, float duty) {
    lgTxPwm(Gpio_handle, pin, frequency, duty, pwm_offset_none, pwm_cycles_endless);
}

void LG_SPI_Init(int device, int channel, int speed) {
    SPI_handle = lgSpiOpen(device, channel, speed, spi_flags_none);
}

void LG_SPI_writebyte(std::uint8_t value) {
    const char byte = static_cast<char>(value);
    lgSpiWrite(SPI_handle, &byte, 1);
}

void LG_SPI_write_bytes(const std::uint8_t *data, int count) {
    lgSpiWrite(SPI_handle, reinterpret_cast<const char *>(data), count);
}

void LG_I2C_Init(std::uint8_t address) {
    I2C_handle = lgI2cOpen(i2c_bus, address, i2c_flags_none);
}

void delay(std::uint32_t milliseconds) {
    lguSleep(static_cast<double>(milliseconds) / milliseconds_per_second);
}

std::uint64_t LG_timestamp_ns() {
    return lguTimestamp();
}
