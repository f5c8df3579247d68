// lgpio's C functions on the simulated board: each enters the board, and is traced and timed.
#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "board/lgpio_api.h"
#include "sim/alerts.h"
#include "sim/board.h"
#include "sim/lgpio_table.h"
#include "sim/lgpio_types.h"
#include "sim/live_link.h"
#include "sim/pictures.h"
#include "sim/program_clock.h"
#include "sim/report.h"
#include "sim/sim.h"

namespace hatsim {

namespace {

using Args = std::array<double, 6>;

// One lgpio call, from its start to its end, with the board held (BoardTurn, sim/board.h): the
// calls of a program's threads take turns, as lgpio's take each handle's lock. Starting makes
// sure that the board is configured (from the environment, at the first call), stops the run
// when its time has come, reads the clock, brings the lines' PWM up to it and turns what the
// alert lines did since the last call into reports; finishing records the call in the trace and
// charges its simulated cost. The reports go to the program's callbacks as the call ends, with
// the board let go.
class Entry {
public:
    // `reads_follow`: the call is a read, which a program that polls makes again and again: the
    // quick reads are opened where it ends. Every other call closes them, so that a run of
    // calls that are not reads (a frame's SPI transfers) does not prepare them after each one.
    explicit Entry(bool reads_follow = false)
        : board_(enter()), time_(board_.now()), reads_follow_(reads_follow) {
        board_.in_call = true;
        board_.run_pwm(time_);
        alerts().advance(board_, time_);
        pictures().before_call(board_, time_);
    }
    ~Entry() {
        pictures().after_call(board_, time_);
        board_.in_call = false;
        Alerts &a = alerts();
        // While alert lines are watched every read goes the full way, which turns the keys'
        // events into reports as they come.
        if (reads_follow_ && !a.watching()) {
            board_.open_quick_reads();
        } else {
            quick.budget.store(0, std::memory_order_relaxed);
        }
        const bool deliver = a.pending();
        turn_.give();
        if (deliver) {
            a.deliver();
        }
    }
    Entry(const Entry &) = delete;
    Entry &operator=(const Entry &) = delete;

    Board &board() { return board_; }
    double time() const { return time_; }
    // The board let go and taken again within the call, around a wait for the alert thread,
    // whose callbacks call lgpio in their turn.
    void let_go() {
        board_.in_call = false;
        turn_.give();
    }
    void take_again() {
        turn_.take();
        board_.in_call = true;
    }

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

    BoardTurn turn_;  // first: taken before anything looks at the board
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
    ErrorText{-10, "bad tx type for GPIO and group"},
    ErrorText{-27, "can not open serial device"},
    ErrorText{-39, "bad I2C parameter"},
    ErrorText{-41, "i2c write failed"},
    ErrorText{-42, "i2c read failed"},
    ErrorText{-53, "an I2C transaction segment failed"},
    ErrorText{-72, "bad event request"},
    ErrorText{-77, "bad GPIO write"},
    ErrorText{-92, "bad configuration value"},
    ErrorText{-97, "bad configuration id"},
    ErrorText{-98, "bad debounce microseconds"},
    ErrorText{-99, "bad watchdog microseconds"},
    ErrorText{-105, "can not set a group to alert"},
    ErrorText{-60, "bad pathname"},
};

// strncpy's copy, as lgpio fills lgChipInfo_t: cut at the field's size, unterminated then.
template <std::size_t N>
void copy_field(char (&field)[N], std::string_view text) {
    const std::size_t n = std::min(text.size(), N);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, N - n);
}

inline bool quick_read(int handle, int gpio, int *level) {
    // The quick reads' state lies apart from the board (sim/board.h): no board to look for. The
    // tests are made all at once, with one branch for them (a polling loop is as fast as its
    // branches), and the line looked up within the table whatever the number.
    const std::uint64_t reads = quick.reads.load(std::memory_order_relaxed);
    // No budget before the board is powered up, nor after an ending signal (its handler closes
    // the quick reads, and no full read opens them again): every call goes the full way then,
    // to the end of the run. Only the quick reader's thread: the lines are its own full read's.
    const bool valid = Board::valid_line(gpio);
    const bool open = (reads < quick.budget.load(std::memory_order_relaxed)) & valid &
                      Board::on_quick_thread();
    // A line has an owner only through a claim, and every claim checks first that the handle
    // is an open chip's; closing a chip gives its lines up: the owner is one.
    const std::uint64_t line =
        quick.lines[valid ? static_cast<std::size_t>(gpio) : 0].word.load(std::memory_order_relaxed);
    if (!open | (QuickLine::owner_of(line) != handle)) {
        return false;
    }
    quick.reads.store(reads + 1, std::memory_order_relaxed);
    *level = QuickLine::level_of(line);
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

// lgGpioSetUser's label of each chip handle, lgpio's "lg" from the open on: the user that
// lgGpioGetLineInfo tells of the handle's lines.
constexpr std::string_view default_user_label = "lg";
inline constexpr std::size_t user_label_max = 15;  // lgpio keeps LG_USER_LEN - 1 characters
std::string &user_label(int handle) {
    static std::vector<std::string> *const labels =
        new std::vector<std::string>(handle_slots, std::string(default_user_label));
    return (*labels)[static_cast<std::size_t>(handle)];
}

// A claim of an alert line as an input ends the alert claim first (lgpio's alert mode is not
// an input's, so the line is given up and claimed anew).
void end_alert_claim(Board &b, int handle, int gpio, double t) {
    if (Board::valid_line(gpio) && b.at(gpio).owner == handle && b.at(gpio).edges != 0) {
        b.free_line(handle, gpio, t);
    }
}

// lguSleep while alert lines are watched. On the simulated clock the sleep stops at each time
// at which a report may come, and the reports' callbacks run then; on the real-time clock the
// board's lock is let go while the program sleeps, for the alert thread. `traced`: lguSleep
// itself, not a sleep of the program's own.
void sleep_with_alerts(double seconds, bool traced) {
    double t = 0;
    {
        Entry e;
        if (traced) {
            e.finish(Call::Sleep, Args{seconds}, 0, 0);
        }
        Board &b = e.board();
        t = e.time();
        if (!b.realtime) {
            if (!(seconds > 0)) {
                return;
            }
            constexpr double step_min = 1e-9;  // the clock's nanosecond
            const double end = t + seconds;
            double now = b.now();
            Alerts &a = alerts();
            for (double due = a.next_due(b); a.watching() && due < end; due = a.next_due(b)) {
                const double until = std::min(std::max(due, now + step_min), end);
                b.sleep(until - now, now);
                now = b.now();
                a.advance(b, now);
                if (a.pending()) {
                    e.let_go();
                    a.deliver();
                    e.take_again();
                }
                now = b.now();
            }
            if (end > now) {
                b.sleep(end - now, now);
            }
            return;
        }
    }
    const BoardTurn turn;  // let go for the sleep itself (Board::pass)
    board().sleep(seconds, t);
}

// lguSleep, or the program's own sleep where it is not traced.
void sleep_on_board(double seconds, bool traced) {
    if (!alerts().watching()) {
        Entry e;
        if (traced) {
            e.finish(Call::Sleep, Args{seconds}, 0, 0);
        }
        e.board().sleep(seconds, e.time());
        return;
    }
    sleep_with_alerts(seconds, traced);
}

// Read without the board's lock, and without anything that may take a lock or allocate: the
// program's clock is read from anywhere, the sanitizers' allocator too, with its own locks held,
// and a thread in a call may be waiting for them. The clock's two parts are each read whole.
double program_time() {
    Board &b = board();
    const double t = std::atomic_ref<double>(b.sim_time).load(std::memory_order_relaxed);
    const std::uint64_t reads = quick.reads.load(std::memory_order_relaxed);
    return reads == 0 ? t : after_steps(t, call_cost, reads);
}

void program_sleep(double seconds) {
    sleep_on_board(seconds, false);
}

int refused_call(std::string_view name, int result) {
    Entry e;
    if (first_refusal(name)) {
        e.board().panel.warn(e.time(), std::string(name) + ": not modelled by the simulated board");
    }
    e.board().cost(call_cost);
    return result;
}

namespace {

// The count of lgpio's I2C block calls (1 to 32 bytes), and of its raw transfers.
constexpr int i2c_block_max = 32;
constexpr int i2c_bad_param = -39;   // LG_BAD_I2C_PARAM
constexpr int i2c_write_failed = -41;  // LG_I2C_WRITE_FAILED
constexpr int i2c_read_failed = -42;   // LG_I2C_READ_FAILED
constexpr int i2c_bad_segment = -53;   // LG_BAD_I2C_SEG
constexpr int bad_config_value = -92;  // LG_BAD_CONFIG_VALUE
constexpr int bad_config_id = -97;     // LG_BAD_CONFIG_ID
constexpr int bad_debounce = -98;      // LG_BAD_DEBOUNCE_MICS
constexpr int bad_watchdog = -99;      // LG_BAD_WATCHDOG_MICS
constexpr int max_debounce_us = 5000000, max_watchdog_us = 300000000;

// An I2C call on bus 1, where no device answers: the parameters as lgpio checks them first,
// then the handle, then the transfer fails as the kernel's SMBus call does without a device.
int i2c_call(Call call, const Args &args, int handle, bool params_ok, int failure) {
    Entry e;
    int result = hatsim::error::bad_handle;
    if (!params_ok) {
        result = i2c_bad_param;
    } else if (e.board().is(handle, hatsim::HandleKind::i2c)) {
        result = failure;
    }
    return e.finish(call, args, result);
}

bool byte(int v) {
    return static_cast<unsigned>(v) <= 0xFF;
}
bool word(int v) {
    return static_cast<unsigned>(v) <= 0xFFFF;
}
bool block(int count) {
    return count >= 1 && count <= i2c_block_max;
}

// lgpio's configuration values (lguSetInternal): its debug level and the least delay of its
// transmissions, kept as given.
std::uint64_t debug_level = 0, min_tx_delay = 10;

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
    const int handle = e.board().open_chip(gpioDev);
    if (handle >= 0) {
        hatsim::user_label(handle) = hatsim::default_user_label;
    }
    return e.finish(Call::GpiochipOpen, Args{double(gpioDev)}, handle);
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
    hatsim::end_alert_claim(e.board(), handle, gpio, e.time());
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
    hatsim::sleep_on_board(sleepSecs, true);
}

// ---------------------------------------------------------------------------------------------
// Lines: their modes, users and frees, output groups, pulses

int lgGpioGetMode(int handle, int gpio) {
    Entry e;
    return e.finish(Call::GpioGetMode, Args{double(handle), double(gpio)},
                    e.board().line_mode(handle, gpio), 0);
}

// The line's name is "GPIOn" for the header's lines 0 to 27 and empty beyond (a deliberate
// limit: the kernels' names of the other lines are not modelled); its user is the claiming
// handle's label.
int lgGpioGetLineInfo(int handle, int gpio, lgLineInfo_p lineInfo) {
    Entry e;
    hatsim::Board &b = e.board();
    int result = b.line_mode(handle, gpio);
    if (result >= 0 && lineInfo == nullptr) {
        result = hatsim::error::bad_pointer;  // where lgpio would write through null
    }
    if (result >= 0) {
        constexpr int named_lines = 28;
        lineInfo->offset = static_cast<uint32_t>(gpio);
        lineInfo->lFlags = static_cast<uint32_t>(result);
        hatsim::copy_field(lineInfo->name, gpio < named_lines ? "GPIO" + std::to_string(gpio) : "");
        const int owner = b.at(gpio).owner;
        hatsim::copy_field(lineInfo->user, owner >= 0 ? hatsim::user_label(owner) : "");
        result = 0;
    }
    return e.finish(Call::GpioGetLineInfo, Args{double(handle), double(gpio)}, result, 0);
}

int lgGpioSetUser(int handle, const char *gpiouser) {
    Entry e;
    int result = hatsim::error::bad_handle;
    if (e.board().is(handle, hatsim::HandleKind::chip)) {
        result = 0;
        if (gpiouser) {
            hatsim::user_label(handle) =
                std::string(gpiouser, strnlen(gpiouser, hatsim::user_label_max));
        }
    }
    return e.finish(Call::GpioSetUser, Args{double(handle)}, result);
}

int lgGpioFree(int handle, int gpio) {
    Entry e;
    return e.finish(Call::GpioFree, Args{double(handle), double(gpio)},
                    e.board().free_line(handle, gpio, e.time()));
}

int lgGroupFree(int handle, int gpio) {
    Entry e;
    return e.finish(Call::GroupFree, Args{double(handle), double(gpio)},
                    e.board().free_line(handle, gpio, e.time()));
}

int lgGroupClaimOutput(int handle, int lFlags, int count, const int *gpios, const int *levels) {
    Entry e;
    const int result =
        e.board().group_claim_output(handle, lFlags, count, gpios, levels, e.time());
    return e.finish(Call::GroupClaimOutput, Args{double(handle), double(lFlags), double(count)},
                    result);
}

int lgGroupWrite(int handle, int gpio, uint64_t groupBits, uint64_t groupMask) {
    Entry e;
    const int result = e.board().group_write(handle, gpio, groupBits, groupMask, e.time());
    return e.finish(Call::GroupWrite, Args{double(handle), double(gpio)}, result,
                    hatsim::call_cost, {}, -1, {}, groupBits & groupMask);
}

int lgTxPulse(int handle, int gpio, int pulseOn, int pulseOff, int pulseOffset, int pulseCycles) {
    Entry e;
    const int result =
        e.board().tx_pulse(handle, gpio, pulseOn, pulseOff, pulseOffset, pulseCycles, e.time());
    return e.finish(Call::TxPulse,
                    Args{double(handle), double(gpio), double(pulseOn), double(pulseOff),
                         double(pulseOffset), double(pulseCycles)},
                    result);
}

int lgTxBusy(int handle, int gpio, int kind) {
    Entry e;
    return e.finish(Call::TxBusy, Args{double(handle), double(gpio), double(kind)},
                    e.board().tx_busy(handle, gpio, kind));
}

// ---------------------------------------------------------------------------------------------
// Alerts

int lgGpioClaimAlert(int handle, int lFlags, int eFlags, int gpio, int nfyHandle) {
    Entry e;
    hatsim::Board &b = e.board();
    const int result = b.claim_alert(handle, lFlags, eFlags, gpio, e.time());
    if (result == 0) {
        hatsim::alerts().claimed(b, gpio, b.handles[static_cast<std::size_t>(handle)].chip,
                                 nfyHandle, e.time());
    }
    return e.finish(Call::GpioClaimAlert,
                    Args{double(handle), double(lFlags), double(eFlags), double(gpio),
                         double(nfyHandle)},
                    result);
}

// The line's settings, as lgpio's line table keeps them: for a handle of an open chip and a
// line of the board.
namespace {
int line_setting(hatsim::Board &b, int handle, int gpio) {
    if (!b.is(handle, hatsim::HandleKind::chip)) {
        return hatsim::error::bad_handle;
    }
    return hatsim::Board::valid_line(gpio) ? 0 : hatsim::error::bad_gpio_number;
}
}  // namespace

int lgGpioSetAlertsFunc(int handle, int gpio, lgGpioAlertsFunc_t cbf, void *userdata) {
    Entry e;
    const int result = line_setting(e.board(), handle, gpio);
    if (result == 0) {
        hatsim::alerts().set_function(gpio, cbf, userdata);
    }
    return e.finish(Call::GpioSetAlertsFunc, Args{double(handle), double(gpio)}, result);
}

int lgGpioSetDebounce(int handle, int gpio, int debounce_us) {
    Entry e;
    int result = hatsim::bad_debounce;
    if (debounce_us >= 0 && debounce_us <= hatsim::max_debounce_us) {
        result = line_setting(e.board(), handle, gpio);
    }
    if (result == 0) {
        hatsim::alerts().set_debounce(gpio, debounce_us);
    }
    return e.finish(Call::GpioSetDebounce, Args{double(handle), double(gpio), double(debounce_us)},
                    result);
}

int lgGpioSetWatchdog(int handle, int gpio, int watchdog_us) {
    Entry e;
    int result = hatsim::bad_watchdog;
    if (watchdog_us >= 0 && watchdog_us <= hatsim::max_watchdog_us) {
        result = line_setting(e.board(), handle, gpio);
    }
    if (result == 0) {
        hatsim::alerts().set_watchdog(gpio, watchdog_us);
    }
    return e.finish(Call::GpioSetWatchdog, Args{double(handle), double(gpio), double(watchdog_us)},
                    result);
}

// ---------------------------------------------------------------------------------------------
// SPI: the panel's link is write-only, so what comes back is zeros

int lgSpiClose(int handle) {
    Entry e;
    return e.finish(Call::SpiClose, Args{double(handle)},
                    e.board().close_handle(handle, hatsim::HandleKind::spi));
}

namespace {
// lgSpiRead and lgSpiXfer: the bytes go to the panel as lgSpiWrite sends them (zeros where
// there are none to send), and zeros come back.
int spi_transfer(Call call, int handle, const char *txBuf, char *rxBuf, int count) {
    Entry e;
    const Args args{double(handle), double(count)};
    const hatsim::SpiTransfer transfer = e.board().check_spi_write(handle, txBuf, count, e.time());
    if (transfer.result < 0) {
        return e.finish(call, args, transfer.result);
    }
    if (rxBuf == nullptr) {
        return e.finish(call, args, hatsim::error::bad_pointer);
    }
    e.finish(call, args, transfer.result, 0, transfer.bytes, transfer.dc);
    e.board().send(handle, transfer, e.time());
    std::memset(rxBuf, 0, static_cast<std::size_t>(count));
    return transfer.result;
}
}  // namespace

int lgSpiRead(int handle, char *rxBuf, int count) {
    return spi_transfer(Call::SpiRead, handle, nullptr, rxBuf, count);
}

int lgSpiXfer(int handle, const char *txBuf, char *rxBuf, int count) {
    return spi_transfer(Call::SpiXfer, handle, txBuf, rxBuf, count);
}

// ---------------------------------------------------------------------------------------------
// I2C: bus 1 with no device on it

int lgI2cClose(int handle) {
    Entry e;
    return e.finish(Call::I2cClose, Args{double(handle)},
                    e.board().close_handle(handle, hatsim::HandleKind::i2c));
}
int lgI2cWriteQuick(int handle, int bitVal) {
    return hatsim::i2c_call(Call::I2cWriteQuick, Args{double(handle), double(bitVal)}, handle,
                            static_cast<unsigned>(bitVal) <= 1, hatsim::i2c_write_failed);
}
int lgI2cWriteByte(int handle, int byteVal) {
    return hatsim::i2c_call(Call::I2cWriteByte, Args{double(handle), double(byteVal)}, handle,
                            hatsim::byte(byteVal), hatsim::i2c_write_failed);
}
int lgI2cReadByte(int handle) {
    return hatsim::i2c_call(Call::I2cReadByte, Args{double(handle)}, handle, true,
                            hatsim::i2c_read_failed);
}
int lgI2cWriteByteData(int handle, int i2cReg, int byteVal) {
    return hatsim::i2c_call(Call::I2cWriteByteData,
                            Args{double(handle), double(i2cReg), double(byteVal)}, handle,
                            hatsim::byte(i2cReg) && hatsim::byte(byteVal),
                            hatsim::i2c_write_failed);
}
int lgI2cWriteWordData(int handle, int i2cReg, int wordVal) {
    return hatsim::i2c_call(Call::I2cWriteWordData,
                            Args{double(handle), double(i2cReg), double(wordVal)}, handle,
                            hatsim::byte(i2cReg) && hatsim::word(wordVal),
                            hatsim::i2c_write_failed);
}
int lgI2cReadByteData(int handle, int i2cReg) {
    return hatsim::i2c_call(Call::I2cReadByteData, Args{double(handle), double(i2cReg)}, handle,
                            hatsim::byte(i2cReg), hatsim::i2c_read_failed);
}
int lgI2cReadWordData(int handle, int i2cReg) {
    return hatsim::i2c_call(Call::I2cReadWordData, Args{double(handle), double(i2cReg)}, handle,
                            hatsim::byte(i2cReg), hatsim::i2c_read_failed);
}
int lgI2cProcessCall(int handle, int i2cReg, int wordVal) {
    return hatsim::i2c_call(Call::I2cProcessCall,
                            Args{double(handle), double(i2cReg), double(wordVal)}, handle,
                            hatsim::byte(i2cReg) && hatsim::word(wordVal),
                            hatsim::i2c_write_failed);
}
int lgI2cWriteBlockData(int handle, int i2cReg, const char *txBuf, int count) {
    return hatsim::i2c_call(Call::I2cWriteBlockData,
                            Args{double(handle), double(i2cReg), double(count)}, handle,
                            hatsim::byte(i2cReg) && hatsim::block(count) && txBuf,
                            hatsim::i2c_write_failed);
}
int lgI2cReadBlockData(int handle, int i2cReg, char *rxBuf) {
    return hatsim::i2c_call(Call::I2cReadBlockData, Args{double(handle), double(i2cReg)}, handle,
                            hatsim::byte(i2cReg) && rxBuf, hatsim::i2c_read_failed);
}
int lgI2cBlockProcessCall(int handle, int i2cReg, char *ioBuf, int count) {
    return hatsim::i2c_call(Call::I2cBlockProcessCall,
                            Args{double(handle), double(i2cReg), double(count)}, handle,
                            hatsim::byte(i2cReg) && hatsim::block(count) && ioBuf,
                            hatsim::i2c_write_failed);
}
int lgI2cReadI2CBlockData(int handle, int i2cReg, char *rxBuf, int count) {
    return hatsim::i2c_call(Call::I2cReadI2CBlockData,
                            Args{double(handle), double(i2cReg), double(count)}, handle,
                            hatsim::byte(i2cReg) && hatsim::block(count) && rxBuf,
                            hatsim::i2c_read_failed);
}
int lgI2cWriteI2CBlockData(int handle, int i2cReg, const char *txBuf, int count) {
    return hatsim::i2c_call(Call::I2cWriteI2CBlockData,
                            Args{double(handle), double(i2cReg), double(count)}, handle,
                            hatsim::byte(i2cReg) && hatsim::block(count) && txBuf,
                            hatsim::i2c_write_failed);
}
int lgI2cReadDevice(int handle, char *rxBuf, int count) {
    return hatsim::i2c_call(Call::I2cReadDevice, Args{double(handle), double(count)}, handle,
                            count >= 1 && rxBuf, hatsim::i2c_read_failed);
}
int lgI2cWriteDevice(int handle, const char *txBuf, int count) {
    return hatsim::i2c_call(Call::I2cWriteDevice, Args{double(handle), double(count)}, handle,
                            count >= 1 && txBuf, hatsim::i2c_write_failed);
}
int lgI2cSegments(int handle, lgI2cMsg_t *segs, int count) {
    return hatsim::i2c_call(Call::I2cSegments, Args{double(handle), double(count)}, handle,
                            count >= 1 && segs, hatsim::i2c_bad_segment);
}

// ---------------------------------------------------------------------------------------------
// Threads and utilities

namespace {
// lgThreadStart's thread: the program's function, as lgpio starts it (detached from nothing,
// stopped by lgThreadStop).
constexpr std::size_t thread_stack = 256 * 1024;  // lgpio's STACK_SIZE
}  // namespace

pthread_t *lgThreadStart(lgThreadFunc_t f, void *userdata) {
    Entry e;
    e.finish(Call::ThreadStart, Args{}, 0, 0);
    auto *thread = new pthread_t;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        delete thread;
        return nullptr;
    }
    pthread_attr_setstacksize(&attr, thread_stack);
    const bool started = pthread_create(thread, &attr, f, userdata) == 0;
    pthread_attr_destroy(&attr);
    if (!started) {
        delete thread;
        return nullptr;
    }
    return thread;
}

void lgThreadStop(pthread_t *pth) {
    {
        Entry e;
        e.finish(Call::ThreadStop, Args{}, 0, 0);
    }
    if (pth) {
        pthread_cancel(*pth);
        pthread_join(*pth, nullptr);
        delete pth;
    }
}

// The board's clock in seconds, as lguTimestamp gives it in nanoseconds.
double lguTime(void) {
    Entry e;
    constexpr double ns_per_second = 1e9;
    const double t = e.time();
    e.finish(Call::Time, Args{}, 0, hatsim::call_cost, {}, -1, {},
             static_cast<std::uint64_t>(std::llround(t * ns_per_second)));
    return t;
}

// The host's name, as lgpio answers it.
int lguSbcName(char *rxBuf, int count) {
    Entry e;
    int result = 0;
    if (rxBuf != nullptr && count >= 1) {
        gethostname(rxBuf, static_cast<std::size_t>(count));
        rxBuf[count - 1] = 0;
        result = static_cast<int>(std::strlen(rxBuf)) + 1;
    }
    return e.finish(Call::SbcName, Args{double(count)}, result);
}

int lguVersion(void) {
    Entry e;
    return e.finish(Call::Version, Args{}, LGPIO_VERSION);
}

int lguGetInternal(int cfgId, uint64_t *cfgVal) {
    Entry e;
    int result = 0;
    if (cfgVal == nullptr) {
        result = hatsim::error::bad_pointer;  // where lgpio would write through null
    } else if (cfgId == 0) {
        *cfgVal = hatsim::debug_level;
    } else if (cfgId == 1) {
        *cfgVal = hatsim::min_tx_delay;
    } else {
        result = hatsim::bad_config_id;
    }
    return e.finish(Call::GetInternal, Args{double(cfgId)}, result);
}

int lguSetInternal(int cfgId, uint64_t cfgVal) {
    Entry e;
    constexpr std::uint64_t tx_delay_max = 1000;
    int result = 0;
    if (cfgId == 0) {
        hatsim::debug_level = cfgVal | 1;
    } else if (cfgId == 1) {
        if (cfgVal <= tx_delay_max) {
            hatsim::min_tx_delay = cfgVal;
        } else {
            result = hatsim::bad_config_value;
        }
    } else {
        result = hatsim::bad_config_id;
    }
    return e.finish(Call::SetInternal, Args{double(cfgId), double(cfgVal)}, result);
}

// ---------------------------------------------------------------------------------------------
// Notifications: the alerts' reports in a pipe

int lgNotifyOpen(void) {
    Entry e;
    return e.finish(Call::NotifyOpen, Args{}, hatsim::alerts().open_notify(e.board()));
}
int lgNotifyPause(int handle) {
    Entry e;
    return e.finish(Call::NotifyPause, Args{double(handle)},
                    hatsim::alerts().pause_notify(e.board(), handle, true));
}
int lgNotifyResume(int handle) {
    Entry e;
    return e.finish(Call::NotifyResume, Args{double(handle)},
                    hatsim::alerts().pause_notify(e.board(), handle, false));
}
int lgNotifyClose(int handle) {
    Entry e;
    return e.finish(Call::NotifyClose, Args{double(handle)},
                    hatsim::alerts().close_notify(e.board(), handle));
}

}  // extern "C"
