// lgpio's C functions on the simulated board: each enters the board, and is traced and timed.
#include <cmath>
#include <cstdint>
#include <span>

#include "board/lgpio_api.h"
#include "sim/board.h"
#include "sim/live_link.h"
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
    Entry() : board_(enter()), time_(board_.now()) {
        board_.run_pwm(time_);
        board_.in_call = true;
    }
    ~Entry() {
        board_.in_call = false;
        board_.quick_until = board_.quick_limit();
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
        if (b.now() >= b.stop_time) {
            b.stop();
        }
        end_run_if_link_asks();
        return b;
    }

    Board &board_;
    const double time_;
};

// lgGpioRead of a line that the handle has claimed, at a call where nothing else is due
// (Board::quick_until): the board configured, no stop, no window, no PWM edge or key event, no
// trace to keep. This is what a program polling its keys does millions of times a simulated
// minute, and the whole of it is here: the clock read and tested, the level, the call counted
// and its cost charged. Any other read goes through Entry; not_quick then, before anything has
// changed.
constexpr int not_quick = -1;

inline int quick_read(int handle, int gpio) {
    Board *const board = powered_board;
    if (!board) {
        return not_quick;
    }
    Board &b = *board;
    const double t = b.sim_time;
    if (t >= b.quick_until || t >= b.keys.next() || !Board::valid_line(gpio)) {
        return not_quick;
    }
    // A line has an owner only through a claim, and every claim checks first that the handle
    // is an open chip's (lgpio's handles stay open here): the owner is one.
    const Line &l = b.at(gpio);
    if (l.owner != handle || l.mode == LineMode::unclaimed) {
        return not_quick;
    }
    const int level = b.level_between_key_events(gpio) ^ l.active_low();
    b.trace.count();
    b.sim_time = t + call_cost;
    return level;
}

// Any other read. Kept out of lgGpioRead so that the quick read is not made to save and
// restore what this one needs.
[[gnu::noinline]] int read_in_full(int handle, int gpio) {
    Entry e;
    const int result = e.board().read(handle, gpio, e.time());
    return e.finish(Call::GpioRead, Args{double(handle), double(gpio)}, result);
}

}  // namespace

}  // namespace hatsim

using hatsim::Args;
using hatsim::Call;
using hatsim::Entry;
using hatsim::LineMode;
using hatsim::not_quick;
using hatsim::quick_read;
using hatsim::read_in_full;

extern "C" {

int lgGpiochipOpen(int gpioDev) {
    Entry e;
    return e.finish(Call::GpiochipOpen, Args{double(gpioDev)}, e.board().open_chip(gpioDev));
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
    const int level = quick_read(handle, gpio);
    return level != not_quick ? level : read_in_full(handle, gpio);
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

void lguSleep(double sleepSecs) {
    Entry e;
    e.finish(Call::Sleep, Args{sleepSecs}, 0, 0);
    e.board().sleep(sleepSecs, e.time());
}

}  // extern "C"
