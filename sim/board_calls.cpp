// What each lgpio call does on the board model, from the chip's opening to the SPI link, at
// the time that the call began.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "sim/board.h"

namespace hatsim {

namespace {

// lgTxPwm's range of frequencies (Hz) and duty cycles (percent).
constexpr double pwm_frequency_min = 0.1, pwm_frequency_max = 1e4;
constexpr double pwm_duty_max = 100;
constexpr double us_per_second = 1e6;

// What lgSpiWrite sends without a buffer: the controller shifts out zeros.
constexpr std::array<std::uint8_t, spi_count_max> no_buffer{};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The calls

int Board::open_chip(int chip) {
    if (chip < 0) {
        return error::bad_gpiochip;
    }
    const auto &chips = config.gpiochips;
    if (std::find(chips.begin(), chips.end(), chip) == chips.end()) {
        return error::cannot_open_chip;
    }
    const int handle = open({HandleKind::chip, 0, chip});
    return handle >= 0 ? handle : error::not_enough_memory;
}

// lgGpiochipClose: the handle's lines are given up (their PWM stops) and the handle is free for
// the next open.
int Board::close_chip(int handle, double t) {
    if (!is(handle, HandleKind::chip)) {
        return error::bad_handle;
    }
    for (int gpio = 0; gpio < line_count; ++gpio) {
        free(handle, gpio, t);
    }
    handles[static_cast<std::size_t>(handle)] = {HandleKind::closed};
    pass(chip_close_wait);
    return 0;
}

// lgGpioGetChipInfo: what the kernel's GPIO_GET_CHIPINFO_IOCTL tells. Through a compatibility
// link the device is the linked chip, with its name.
int Board::chip_info(int handle, std::uint32_t *lines, std::string *name,
                     std::string *label) const {
    if (!is(handle, HandleKind::chip)) {
        return error::bad_handle;
    }
    GpioChip chip = described_chip(handles[static_cast<std::size_t>(handle)].chip);
    if (chip.same_as >= 0) {
        chip = described_chip(chip.same_as);
    }
    *lines = static_cast<std::uint32_t>(chip.lines);
    *name = "gpiochip" + std::to_string(chip.number);
    *label = chip.label;
    return 0;
}

GpioChip Board::described_chip(int number) const {
    for (const GpioChip &c : config.chip_labels) {
        if (c.number == number) {
            return c;
        }
    }
    return default_chip(number);
}

int Board::claim(int handle, int gpio, LineMode mode, int flags, int level, double t) {
    if (!is(handle, HandleKind::chip)) {
        return error::bad_handle;
    }
    return set_as(handle, gpio, mode, flags, level, t);
}

// lgGpioRead: a line not claimed for the handle is claimed as an input (no flags) first.
int Board::read(int handle, int gpio, double t) {
    if (!is(handle, HandleKind::chip)) {
        return error::bad_handle;
    }
    if (!valid_line(gpio)) {
        return error::bad_gpio_number;
    }
    if (mode_for(handle, gpio) == LineMode::unclaimed) {
        set_as(handle, gpio, LineMode::input, 0, 0, t);
    }
    if (mode_for(handle, gpio) == LineMode::unclaimed) {
        return error::gpio_not_allocated;
    }
    return level(gpio) ^ at(gpio).active_low();
}

// lgGpioWrite: a line not an output of the handle is claimed as one (no flags), at the level.
int Board::write(int handle, int gpio, int level, double t) {
    if (!is(handle, HandleKind::chip)) {
        return error::bad_handle;
    }
    if (!valid_line(gpio)) {
        return error::bad_gpio_number;
    }
    if (mode_for(handle, gpio) != LineMode::output) {
        // Only a line claimed alone (or not at all) is made an output by a write.
        if (at(gpio).owner == handle && at(gpio).in_group()) {
            return error::gpio_not_an_output;
        }
        return set_as(handle, gpio, LineMode::output, 0, level, t);
    }
    drive(gpio, (level != 0 ? 1 : 0) ^ at(gpio).active_low(), t);
    return 0;
}

// lgTxPwm: frequency and duty are checked before anything else; frequency 0 stops the PWM.
int Board::tx_pwm(int handle, int gpio, float frequency, float duty, int offset, int cycles,
                  double t) {
    if (frequency == 0) {
        return pulse(handle, gpio, 0, 0, 0, 0, 0, 0, t);
    }
    // Not NaN either: lgpio would convert it to whole microseconds, which C leaves undefined.
    if (!(frequency >= pwm_frequency_min && frequency <= pwm_frequency_max)) {
        return error::bad_pwm_freq;
    }
    if (!(duty >= 0 && duty <= pwm_duty_max)) {
        return error::bad_pwm_duty;
    }
    const int micros = static_cast<int>(us_per_second / frequency + 0.5);
    const int micros_on = static_cast<int>(duty / pwm_duty_max * micros + 0.5);
    return pulse(handle, gpio, micros_on, micros - micros_on, offset, cycles, frequency, duty, t);
}

// lgSpiOpen: the device must exist and take the speed (the kernel refuses a speed of 0).
int Board::open_spi(int device, int channel, int speed, int flags) {
    if (!config.spi_present || device != spi_device || channel != spi_channel) {
        return error::spi_open_failed;
    }
    if (speed == 0) {
        return error::spi_ioctl_failed;
    }
    // spidev reads the speed as unsigned.
    const int handle = open({HandleKind::spi, static_cast<double>(static_cast<unsigned>(speed))});
    if (handle < 0) {
        return error::no_handle;
    }
    spi = {true, device, channel, speed, flags};
    panel.link_clock(speed, now());
    return handle;
}

// lgSpiWrite: the count first, then the handle; spidev refuses a buffer longer than its own.
SpiTransfer Board::check_spi_write(int handle, const char *buffer, int count, double t) {
    if (count <= 0 || count > spi_count_max) {
        panel.warn(t, "lgSpiWrite with a count of " + std::to_string(count));
        return {error::bad_spi_count, {}};
    }
    if (!is(handle, HandleKind::spi)) {
        panel.warn(t, "lgSpiWrite on handle " + std::to_string(handle) +
                          ", which is not an open SPI device");
        return {error::bad_handle, {}};
    }
    const auto size = static_cast<std::size_t>(count);
    if (!buffer) {
        panel.warn(t, "lgSpiWrite of " + std::to_string(count) + " bytes with no buffer: zeros");
        return {count, std::span(no_buffer).first(size), level(gpio_dc)};
    }
    if (size > spidev_default_buffer) {
        panel.warn(t, "SPI transfer of " + std::to_string(count) +
                          " bytes: more than spidev's default buffer of 4096 bytes, refused");
        return {error::spi_xfer_failed, {}};
    }
    return {count, std::span(reinterpret_cast<const std::uint8_t *>(buffer), size), level(gpio_dc)};
}

void Board::send(int handle, const SpiTransfer &transfer, double t) {
    if (at(gpio_dc).mode != LineMode::output) {
        panel.warn(t, "SPI transfer while the DC line (GPIO 25) is not driven");
    }
    const double link = bits_per_byte * static_cast<double>(transfer.bytes.size()) /
                        handles[static_cast<std::size_t>(handle)].speed;
    pass(link);
    cost(spi_overhead);
    panel.write(transfer.bytes, transfer.dc != 0, now());
}

// lgI2cOpen: the address, then the flags, then the bus.
int Board::open_i2c(int bus, int address, int flags) {
    if (address < 0 || address > i2c_address_max) {
        return error::bad_i2c_addr;
    }
    if (flags != 0) {
        return error::bad_i2c_flags;
    }
    if (bus != i2c_bus) {
        return error::bad_i2c_bus;
    }
    const int handle = open({HandleKind::i2c});
    return handle >= 0 ? handle : error::no_memory;
}

void Board::sleep(double seconds, double t) {
    if (!(seconds > 0)) {
        return;  // negative, zero or NaN: no time passes
    }
    if (t + seconds > stop_time) {
        if (realtime) {
            pass(stop_time - t);
        } else {
            sim_time = stop_time;  // exactly, whatever the rounding of t + seconds
        }
        stop();
        return;
    }
    pass(seconds);
}

}  // namespace hatsim
