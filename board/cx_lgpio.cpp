// Board access on lgpio: the model check, the GPIO chip, pins, PWM, SPI, I2C and delay.
#include "board/cx_lgpio.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "board/lgpio_api.h"

int Gpio_handle = 0;
int SPI_handle = 0;
int I2C_handle = 0;

namespace {

// The header's GPIO controller, by model: the chip tried first, its label, and the lines that
// say what came of it.
struct ModelChip {
    int number;  // a Pi 5 has had its header on gpiochip4, every earlier model on gpiochip0
    const char *opened;
    const char *failed;
    std::array<std::string_view, 2> labels;  // the header controller's labels (empty: none)
    // Whether a chip whose label cannot be read is refused. On a Pi 5 it is: there the other
    // chips are the SoC's own GPIO blocks, whose lines are not the header's.
    bool label_needed;
    const char *controller;  // the labels as a line names them
};
constexpr ModelChip chip_pi5{
    4, "open pi 5 gpiochip", "gpiochip4 open failed", {"pinctrl-rp1", ""}, true, "pinctrl-rp1"};
constexpr ModelChip chip_other{0,
                               "open pi gpiochip",
                               "gpiochip0 open failed",
                               {"pinctrl-bcm2711", "pinctrl-bcm2835"},
                               false,
                               "pinctrl-bcm2711 or pinctrl-bcm2835"};
constexpr const char *model_check = "cat /proc/cpuinfo | grep 'Pi 5'";

// Chips looked at where the first is not the header's: 0 to 31. A deliberate limit: the Pi's
// kernels number their chips below 16 (a Pi 5's SoC blocks are 10 to 13).
constexpr int chips_looked_at = 32;
constexpr int no_header_chip = LG_CANNOT_OPEN_CHIP;  // Gpio_handle where none was found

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

std::string chip_name(int number) {
    return "gpiochip" + std::to_string(number);
}

// An open chip as it tells of itself: its label, or why there is none.
struct ChipLabel {
    bool known = false;
    std::string text;  // the label, or lgpio's reason
};

ChipLabel label_of(int handle) {
    lgChipInfo_t info{};
    const int status = lgGpioGetChipInfo(handle, &info);
    if (status < 0) {
        return {false, lguErrorText(status)};
    }
    // lgpio copies the label with strncpy: a label of the field's full size has no terminator.
    return {true, std::string(info.label, strnlen(info.label, sizeof info.label))};
}

bool is_header(const ModelChip &chip, const ChipLabel &label) {
    if (!label.known) {
        return !chip.label_needed;
    }
    return !label.text.empty() &&
           std::find(chip.labels.begin(), chip.labels.end(), label.text) != chip.labels.end();
}

// What came of opening one chip: the handle where it is the header's controller; otherwise the
// chip has been closed again (or never opened).
struct Tried {
    int number;
    int handle = -1;     // the header's controller, open
    int open_error = 0;  // lgpio's error where the chip could not be opened
    ChipLabel label;     // where it opened
};

Tried try_chip(const ModelChip &chip, int number) {
    Tried t{number, -1, 0, {}};
    const int handle = lgGpiochipOpen(number);
    if (handle < 0) {
        t.open_error = handle;
        return t;
    }
    t.label = label_of(handle);
    if (is_header(chip, t.label)) {
        t.handle = handle;
    } else {
        lgGpiochipClose(handle);
    }
    return t;
}

// "gpiochip10 (gpio-brcmstb@107d508500)"
std::string described(const Tried &t) {
    return chip_name(t.number) + " (" +
           (t.label.known ? t.label.text : "no label: " + t.label.text) + ")";
}

// Why the chip tried first was not taken.
std::string not_taken(const ModelChip &chip, const Tried &t) {
    if (t.open_error < 0) {
        return chip_name(t.number) + " cannot be opened (" + lguErrorText(t.open_error) + ")";
    }
    if (!t.label.known) {
        return chip_name(t.number) + " has no label (" + t.label.text + ")";
    }
    return chip_name(t.number) + " is " + t.label.text + ", not the header's " + chip.controller;
}

}  // namespace

// The five messages below are kept byte for byte, THIS IS ON PURPOSE AND BY DESIGN: "not
// determine" with its grammar, and a bare line feed (puts) where the rest of the system ends
// its lines in CR LF. Users' scripts and logs match these lines as they have always read. The
// lines added after them (which chip was taken instead, or which chips there are) end the same
// way, as the same group.
//
// The chip is the header's GPIO controller, told by its label: on a Pi 5 pinctrl-rp1, which
// kernels before 6.6.45 numbered 4 and later ones 0 (with, on some images, a link from 4 to 0);
// on the kernels between, gpiochip4 was one of the SoC's own blocks, whose lines are not the
// header's, so a chip with another label is never used. Every chip opened and not used is
// closed again.
int Lgpio_export() {
    bool ok = false;
    const bool pi5 = names_pi5(&ok);
    if (!ok) {
        std::puts("The Raspberry PI model is not determine!");
        return -1;
    }
    const ModelChip &chip = pi5 ? chip_pi5 : chip_other;

    const Tried first = try_chip(chip, chip.number);
    if (first.handle >= 0) {
        Gpio_handle = first.handle;
        std::puts(chip.opened);
        return 0;
    }
    std::vector<Tried> others;  // the chips that opened and are not the header's
    if (first.open_error == 0) {
        others.push_back(first);
    }
    for (int number = 0; number < chips_looked_at; ++number) {
        if (number == chip.number) {
            continue;
        }
        const Tried t = try_chip(chip, number);
        if (t.handle >= 0) {
            Gpio_handle = t.handle;
            std::puts(chip.opened);
            std::puts((not_taken(chip, first) + ": using " + chip_name(number) +
                       ", the header's GPIO controller")
                          .c_str());
            return 0;
        }
        if (t.open_error == 0) {
            others.push_back(t);
        }
    }
    std::sort(others.begin(), others.end(),
              [](const Tried &a, const Tried &b) { return a.number < b.number; });
    std::string list;
    for (const Tried &t : others) {
        if (!list.empty()) {
            list += ", ";
        }
        list += described(t);
    }
    Gpio_handle = first.open_error < 0 ? first.open_error : no_header_chip;
    std::puts(chip.failed);
    std::puts((std::string("no gpiochip is the header's ") + chip.controller +
               "; chips found: " + (list.empty() ? "none that could be opened" : list))
                  .c_str());
    return -1;
}

// A claim that fails on an open chip (a line that another program holds, say) is said with
// lgpio's reason; on a chip that did not open, Lgpio_export has said why already.
int Lgpio_set_pinmode(int pin, int mode) {
    int status = 0;
    if (mode == board::pin_mode_output) {
        status = lgGpioClaimOutput(Gpio_handle, claim_flags_none, pin, board::level_low);
    } else if (mode == board::pin_mode_input) {
        status = lgGpioClaimInput(Gpio_handle, LG_SET_PULL_UP, pin);
    }
    if (status < 0 && Gpio_handle >= 0) {
        std::printf("cannot claim GPIO %d as an %s: %s\r\n", pin,
                    mode == board::pin_mode_output ? "output" : "input", lguErrorText(status));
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

// SPI that does not open is said once, with its most common cure: SPI not enabled.
void LG_SPI_Init(int device, int channel, int speed) {
    SPI_handle = lgSpiOpen(device, channel, speed, spi_flags_none);
    if (SPI_handle < 0) {
        std::printf(
            "cannot open SPI /dev/spidev%d.%d: %s; enable SPI with sudo raspi-config "
            "(Interface Options, SPI) or dtparam=spi=on in /boot/firmware/config.txt, "
            "then reboot\r\n",
            device, channel, lguErrorText(SPI_handle));
    }
}

// Nothing is sent on a device that did not open (its failure was said at the open).
void LG_SPI_writebyte(std::uint8_t value) {
    if (SPI_handle < 0) {
        return;
    }
    const char byte = static_cast<char>(value);
    lgSpiWrite(SPI_handle, &byte, 1);
}

void LG_SPI_write_bytes(const std::uint8_t *data, int count) {
    if (SPI_handle < 0) {
        return;
    }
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
