// lgpio's C functions on the simulated board: each enters the board, and is traced and timed.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "board/lgpio_api.h"
#include "sim/board.h"
#include "sim/live_link.h"
#include "sim/report.h"
#include "sim/sim.h"

namespace hatsim {

namespace {

using Args = std::array<double, 6>;

// One lgpio call, from its start to its end. Starting makes sure that the board is configured
// (from the environment, at the first call), stops the run when its time has come, reads the
// clock and brings the lines' PWM up to it; finishing records the call in the trace and charges
// its simulated cost.
class Entry {
public:
    // `reads_follow`: the call is a read, which a program that polls makes again and again: the
    // quick reads are opened where it ends. Every other call closes them, so that a run of
    // calls that are not reads (a frame's SPI transfers) does not prepare them after each one.
    explicit Entry(bool reads_follow = false)
        : board_(enter()), time_(board_.now()), reads_follow_(reads_follow) {
        board_.in_call.store(true);
        // The watcher may have taken the board just before: nothing changes under its report.
        if (watcher_took_board()) {
            wait_for_the_end();
        }
        board_.run_pwm(time_);
    }
    ~Entry() {
        board_.in_call = false;
        if (reads_follow_) {
            board_.open_quick_reads();
        } else {
            board_.quick_budget = 0;
        }
    }
    Entry(const Entry &) = delete;
    Entry &operator=(const Entry &) = delete;

    Board &board() { return board_; }
    double time() const { return time_; }

    int finish(Call call, const Args &args, int result, double cost = call_cost,
               std::span<const std::uint8_t> bytes = {}, int dc = -1,
               std::span<const int> gpios = {}, std::uint64_t bits = 0) {
        board_.trace.record(time_, call, args, result, bytes, dc, gpios, bits);
        board_.cost(cost);
        return result;
    }

private:
    static Board &enter() {
        Board &b = hatsim::board();
        if (!b.configured) {
            configure_from_environment();
        }
        b.settle();
        if (b.now() >= b.stop_time) {
            b.stop();
        }
        end_run_if_link_asks();
        return b;
    }

    Board &board_;
    const double time_;
    const bool reads_follow_;
};

// lgGpioRead of a line that the handle has claimed, at a call where nothing else is due
// (Board::quick_budget): the board configured, no stop, no window, no PWM edge or key event, no
// trace to keep. This is what a program polling its keys does millions of times a simulated
// minute, and the whole of it is here: the budget tested, the level, and the read counted; the
// next full call adds the counted reads' cost to the clock (Board::settle), so that no read
// waits for the one before it to have added to the clock. Any other read goes through Entry;
// quick_read() is false then, before anything has changed.

// lguErrorText's texts (lgErr.c) of the codes that the board returns; any other code reads
// "unknown error" here (a deliberate limit: lgpio knows some 120).
struct ErrorText {
    int code;
    const char *text;
};
constexpr std::array error_texts{
    ErrorText{0, "No error"},
    ErrorText{error::no_handle, "no handle available"},
    ErrorText{error::bad_handle, "unknown handle"},
    ErrorText{error::not_permitted, "GPIO operation not permitted"},
    ErrorText{error::no_memory, "can not allocate temporary memory"},
    ErrorText{error::i2c_open_failed, "can not open I2C device"},
    ErrorText{error::spi_open_failed, "can not open SPI device"},
    ErrorText{error::bad_i2c_bus, "bad I2C bus"},
    ErrorText{error::bad_i2c_addr, "bad I2C address"},
    ErrorText{error::bad_i2c_flags, "bad I2C open flags"},
    ErrorText{error::bad_spi_count, "bad SPI count"},
    ErrorText{error::spi_xfer_failed, "spi xfer/read/write failed"},
    ErrorText{error::bad_gpio_number, "bad GPIO number"},
    ErrorText{error::cannot_open_chip, "can not open gpiochip"},
    ErrorText{error::gpio_busy, "GPIO busy"},
    ErrorText{error::gpio_not_allocated, "GPIO not allocated"},
    ErrorText{error::not_enough_memory, "not enough memory"},
    ErrorText{error::unexpected_error, "unexpected error"},
    ErrorText{error::bad_pwm_micros, "bad PWM micros"},
    ErrorText{error::spi_ioctl_failed, "SPI iOCTL failed"},
    ErrorText{error::bad_gpiochip, "bad gpiochip"},
    ErrorText{error::bad_chipinfo_ioctl, "bad chipinfo IOCTL"},
    ErrorText{error::tx_queue_full, "TX queue full"},
    ErrorText{error::bad_pwm_freq, "bad PWM frequency"},
    ErrorText{error::bad_pwm_duty, "bad PWM dutycycle"},
    ErrorText{error::gpio_not_an_output, "GPIO not set as an output"},
};

// strncpy's copy, as lgpio fills lgChipInfo_t: cut at the field's size, unterminated then.
template <std::size_t N>
void copy_field(char (&field)[N], std::string_view text) {
    const std::size_t n = std::min(text.size(), N);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, N - n);
}

inline bool quick_read(int handle, int gpio, int *level) {
    Board *const board = powered_board;
    if (!board) {
        return false;
    }
    Board &b = *board;
    const std::uint64_t reads = b.quick_reads;
    // After an ending signal every call goes the full way, to the end of the run.
    if (reads >= b.quick_budget || !Board::valid_line(gpio) || pending_signal != 0) {
        return false;
    }
    // A line has an owner only through a claim, and every claim checks first that the handle
    // is an open chip's; closing a chip gives its lines up: the owner is one.
    const Board::QuickLine q = b.quick_lines[static_cast<std::size_t>(gpio)];
    if (q.owner != handle) {
        return false;
    }
    b.quick_reads = reads + 1;
    *level = q.level;
    return true;
}

// Any other read. Kept out of lgGpioRead so that the quick read is not made to save and
// restore what this one needs.
[[gnu::noinline]] int read_in_full(int handle, int gpio) {
    Entry e(true);
    const int result = e.board().read(handle, gpio, e.time());
    return e.finish(Call::GpioRead, Args{double(handle), double(gpio)}, result);
}

}  // namespace

}  // namespace hatsim

using hatsim::Args;
using hatsim::Call;
using hatsim::Entry;
using hatsim::LineMode;
using hatsim::quick_read;
using hatsim::read_in_full;

extern "C" {

int lgGpiochipOpen(int gpioDev) {
    Entry e;
    return e.finish(Call::GpiochipOpen, Args{double(gpioDev)}, e.board().open_chip(gpioDev));
}

int lgGpiochipClose(int handle) {
    Entry e;
    const int result = e.board().close_chip(handle, e.time());
    return e.finish(Call::GpiochipClose, Args{double(handle)}, result);
}

int lgGpioGetChipInfo(int handle, lgChipInfo_p chipInfo) {
    Entry e;
    std::uint32_t lines = 0;
    std::string name, label;
    int result = e.board().chip_info(handle, &lines, &name, &label);
    if (result == 0 && chipInfo == nullptr) {
        result = hatsim::error::bad_chipinfo_ioctl;  // where lgpio would write through null
    }
    if (result == 0) {
        chipInfo->lines = lines;
        hatsim::copy_field(chipInfo->name, name);
        hatsim::copy_field(chipInfo->label, label);
    }
    // Charged no time: a program that asks a chip what it is keeps the timeline (and so the
    // frames of its runs) it had before the board answered the question.
    return e.finish(Call::GpioGetChipInfo, Args{double(handle)}, result, 0);
}

int lgGpioClaimInput(int handle, int lFlags, int gpio) {
    Entry e;
    const int result = e.board().claim(handle, gpio, LineMode::input, lFlags, 0, e.time());
    return e.finish(Call::GpioClaimInput, Args{double(handle), double(lFlags), double(gpio)},
                    result);
}

int lgGpioClaimOutput(int handle, int lFlags, int gpio, int level) {
    Entry e;
    const int result = e.board().claim(handle, gpio, LineMode::output, lFlags, level, e.time());
    return e.finish(Call::GpioClaimOutput,
                    Args{double(handle), double(lFlags), double(gpio), double(level)}, result);
}

int lgGpioRead(int handle, int gpio) {
    int level;
    return quick_read(handle, gpio, &level) ? level : read_in_full(handle, gpio);
}

int lgGpioWrite(int handle, int gpio, int level) {
    Entry e;
    const int result = e.board().write(handle, gpio, level, e.time());
    return e.finish(Call::GpioWrite, Args{double(handle), double(gpio), double(level)}, result);
}

int lgTxPwm(int handle, int gpio, float pwmFrequency, float pwmDutyCycle, int pwmOffset,
            int pwmCycles) {
    Entry e;
    const int result =
        e.board().tx_pwm(handle, gpio, pwmFrequency, pwmDutyCycle, pwmOffset, pwmCycles, e.time());
    return e.finish(Call::TxPwm,
                    Args{double(handle), double(gpio), double(pwmFrequency), double(pwmDutyCycle),
                         double(pwmOffset), double(pwmCycles)},
                    result);
}

int lgSpiOpen(int spiDev, int spiChan, int spiBaud, int spiFlags) {
    Entry e;
    const int result = e.board().open_spi(spiDev, spiChan, spiBaud, spiFlags);
    return e.finish(Call::SpiOpen,
                    Args{double(spiDev), double(spiChan), double(spiBaud), double(spiFlags)},
                    result);
}

int lgSpiWrite(int handle, const char *txBuf, int count) {
    Entry e;
    const Args args{double(handle), double(count)};
    const hatsim::SpiTransfer transfer = e.board().check_spi_write(handle, txBuf, count, e.time());
    if (transfer.result < 0) {
        return e.finish(Call::SpiWrite, args, transfer.result);
    }
    // The transfer's time is the link's and the driver's, charged as the bytes go.
    e.finish(Call::SpiWrite, args, transfer.result, 0, transfer.bytes, transfer.dc);
    e.board().send(handle, transfer, e.time());
    return transfer.result;
}

int lgI2cOpen(int i2cDev, int i2cAddr, int i2cFlags) {
    Entry e;
    return e.finish(Call::I2cOpen, Args{double(i2cDev), double(i2cAddr), double(i2cFlags)},
                    e.board().open_i2c(i2cDev, i2cAddr, i2cFlags));
}

int lgGroupClaimInput(int handle, int lFlags, int count, const int *gpios) {
    Entry e;
    const int result = e.board().group_claim_input(handle, lFlags, count, gpios, e.time());
    const std::span<const int> asked = gpios && count > 0
                                           ? std::span(gpios, static_cast<std::size_t>(count))
                                           : std::span<const int>();
    return e.finish(Call::GroupClaimInput, Args{double(handle), double(lFlags), double(count)},
                    result, hatsim::call_cost, {}, -1, asked);
}

int lgGroupRead(int handle, int gpio, uint64_t *groupBits) {
    Entry e;
    std::uint64_t bits = 0;
    const int result = e.board().group_read(handle, gpio, groupBits ? &bits : nullptr);
    if (result >= 0) {
        *groupBits = bits;  // as lgpio, only where the read succeeded
    }
    return e.finish(Call::GroupRead, Args{double(handle), double(gpio)}, result, hatsim::call_cost,
                    {}, -1, {}, bits);
}

// The board's clock, simulated or real, in nanoseconds since the board was powered up.
uint64_t lguTimestamp(void) {
    Entry e;
    constexpr double ns_per_second = 1e9;
    const auto ns = static_cast<std::uint64_t>(std::llround(e.time() * ns_per_second));
    e.finish(Call::Timestamp, Args{}, 0, hatsim::call_cost, {}, -1, {}, ns);
    return ns;
}

// Not a call on the board: neither traced nor timed.
const char *lguErrorText(int error) {
    for (const hatsim::ErrorText &t : hatsim::error_texts) {
        if (t.code == error) {
            return t.text;
        }
    }
    return "unknown error";
}

void lguSleep(double sleepSecs) {
    Entry e;
    e.finish(Call::Sleep, Args{sleepSecs}, 0, 0);
    e.board().sleep(sleepSecs, e.time());
}

}  // extern "C"
