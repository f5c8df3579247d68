// The demo's board access over lcdhat::Board: the model check, the GPIO chip, pins, PWM, SPI,
// I2C and delay, with the messages and results the demo has always had.
#include "legacy/cx_lgpio.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "lcdhat/board.h"

int Gpio_handle = 0;
int SPI_handle = 0;
int I2C_handle = 0;

namespace {

// What the demo's functions say of a model, as they have always said it.
struct ModelChip {
    lcdhat::PiFamily family;
    const char *opened;
    const char *failed;
};
constexpr ModelChip chip_pi5{lcdhat::PiFamily::pi5, "open pi 5 gpiochip", "gpiochip4 open failed"};
constexpr ModelChip chip_other{lcdhat::PiFamily::earlier, "open pi gpiochip",
                               "gpiochip0 open failed"};
constexpr const char *model_check = "cat /proc/cpuinfo | grep 'Pi 5'";

constexpr int i2c_bus = 1;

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

// The layer's Board: one over whatever Gpio_handle and SPI_handle hold at the call (a program
// may set them itself), not closing them, so that every handle stays open until the process
// ends. Each Board that Lgpio_export opened is kept for the process too, and never closed: a
// chip number that an earlier call opened may be a later call's chip (a simulated board powered
// up afresh in between), which closing the earlier Board would close.
struct Layer {
    lcdhat::Board board = lcdhat::Board::attach(0, 0);
    int chip = 0;
    int spi = 0;
    std::vector<lcdhat::Board> opened;  // the chips Lgpio_export found
};

// Never destroyed: programs call the layer from their exit handlers. Made when the library is
// loaded, in storage of its own, so that a call (a key loop makes millions) finds it at a fixed
// address with no guard of a local static to test.
alignas(Layer) unsigned char layer_storage[sizeof(Layer)];
[[maybe_unused]] const Layer *const layer_made = new (layer_storage) Layer;

Layer &layer() {
    return *std::launder(reinterpret_cast<Layer *>(layer_storage));
}

lcdhat::Board &layer_board() {
    Layer &l = layer();
    if (l.chip != Gpio_handle || l.spi != SPI_handle) {
        l.board = lcdhat::Board::attach(Gpio_handle, SPI_handle);
        l.chip = Gpio_handle;
        l.spi = SPI_handle;
    }
    return l.board;
}

// lgpio's code where the Board refused, for the layer's results that pass it on.
int code_of(const lcdhat::Error &e) {
    return e.lgpio;
}

}  // namespace

// The five messages below are kept byte for byte, THIS IS ON PURPOSE AND BY DESIGN: "not
// determine" with its grammar, and a bare line feed (puts) where the rest of the system ends
// its lines in CR LF. Users' scripts and logs match these lines as they have always read. The
// lines added after them (which chip was taken instead, or which chips there are) end the same
// way, as the same group.
//
// The model comes from the shell pipeline, as the demo has always found it; the chip is the
// header's GPIO controller, found by the Board by its label (lcdhat/board.h): on a Pi 5
// pinctrl-rp1, which kernels before 6.6.45 numbered 4 and later ones 0; on other models chip 0
// where it is pinctrl-bcm2711 or pinctrl-bcm2835 or gives no label. Every chip opened and not
// used is closed again.
int Lgpio_export() {
    bool ok = false;
    const bool pi5 = names_pi5(&ok);
    if (!ok) {
        std::puts("The Raspberry PI model is not determine!");
        return -1;
    }
    const ModelChip &chip = pi5 ? chip_pi5 : chip_other;
    lcdhat::BoardOptions options;
    options.family = chip.family;
    auto opened = lcdhat::Board::open(options);
    if (!opened) {
        Gpio_handle = code_of(opened.error());
        std::puts(chip.failed);
        std::puts(opened.error().message.c_str());
        return -1;
    }
    const lcdhat::ChipInfo info = opened->chip();
    Gpio_handle = opened->chip_handle();
    layer().opened.push_back(std::move(*opened));
    std::puts(chip.opened);
    if (!info.passed_over.empty()) {
        std::puts((info.passed_over + ": using gpiochip" + std::to_string(info.number) +
                   ", the header's GPIO controller")
                      .c_str());
    }
    return 0;
}

// A claim that fails on an open chip (a line that another program holds, say) is said with
// lgpio's reason; on a chip that did not open, Lgpio_export has said why already.
int Lgpio_set_pinmode(int pin, int mode) {
    lcdhat::Result<void> claimed;
    if (mode == board::pin_mode_output) {
        claimed = layer_board().claim_output(pin, board::level_low);
    } else if (mode == board::pin_mode_input) {
        claimed = layer_board().claim_input(pin, true);
    }
    if (!claimed && Gpio_handle >= 0) {
        std::printf("cannot claim GPIO %d as an %s: %s\r\n", pin,
                    mode == board::pin_mode_output ? "output" : "input",
                    lcdhat::Board::error_text(code_of(claimed.error())));
    }
    return 0;
}

// The level, or the low 8 bits of lgpio's error: -1 reads as 255. The demo's key loop does
// nothing but these reads: they go to the Board's read on Gpio_handle as it stands, with no
// Board to look through: the simulated board's read is so cheap that every load more shows in
// how fast hatsim runs the demo.
std::uint8_t Lgpio_read_pin(int pin) {
    return static_cast<std::uint8_t>(lcdhat::Board::read_level_on(Gpio_handle, pin));
}

void Lgpio_write_pin(int pin, int level) {
    (void)layer_board().write(pin, level);
}

void LG_PWM(int pin, float frequency, float duty) {
    (void)layer_board().pwm(pin, frequency, duty);
}

// SPI that does not open is said once, with its most common cure: SPI not enabled; or, where
// the kernel's display driver has the panel (lcdhat-setup kernel), with the way back.
void LG_SPI_Init(int device, int channel, int speed) {
    lcdhat::Board &b = layer_board();
    const auto opened = b.open_spi(device, channel, speed);
    SPI_handle = opened ? b.spi_handle() : code_of(opened.error());
    layer().spi = SPI_handle;
    if (!opened && opened.error().code == lcdhat::Errc::kernel_driver) {
        std::printf("cannot open SPI /dev/spidev%d.%d: %s\r\n", device, channel,
                    opened.error().message.c_str());
    } else if (!opened) {
        std::printf(
            "cannot open SPI /dev/spidev%d.%d: %s; enable SPI with sudo raspi-config "
            "(Interface Options, SPI) or dtparam=spi=on in /boot/firmware/config.txt, "
            "then reboot\r\n",
            device, channel, lcdhat::Board::error_text(SPI_handle));
    }
}

// Nothing is sent on a device that did not open (its failure was said at the open).
void LG_SPI_writebyte(std::uint8_t value) {
    const std::uint8_t byte[1]{value};
    (void)layer_board().spi_write(byte);
}

void LG_SPI_write_bytes(const std::uint8_t *data, int count) {
    if (data == nullptr || count <= 0) {
        return;
    }
    (void)layer_board().spi_write(std::span(data, static_cast<std::size_t>(count)));
}

void LG_I2C_Init(std::uint8_t address) {
    const auto opened = layer_board().open_i2c(i2c_bus, address);
    I2C_handle = opened ? *opened : code_of(opened.error());
}

void delay(std::uint32_t milliseconds) {
    layer_board().sleep(std::chrono::milliseconds(milliseconds));
}

std::uint64_t LG_timestamp_ns() {
    return layer_board().now_ns();
}
