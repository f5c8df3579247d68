// The board's lgpio calls answer as lgpio 0.2.2 does: each row is one call on a prepared board,
// with the result and the line it leaves as lgpio's source gives them (the function named in
// the row's comment; where lgpio hands the request to the kernel, the kernel's answer).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sim_test_support.h"

namespace {

using namespace simtest;

constexpr int line = 16;       // no key on it
constexpr int key_line = 17;   // K1
constexpr int past_chip = 54;  // the chip's line count
constexpr int rising_edge = 1, active_low = 4, open_drain = 8, pull_down = 64;
constexpr int pwm_claim = open_drain;  // the flags of lgpio's own claim for PWM
constexpr int unchecked = -2;
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

// The handles of the prepared board: its chip and SPI device; `other` is a second handle on
// the same chip where a row opens one.
struct Handles {
    int chip, spi;
    int other = -1;
};

struct After {
    LineMode mode;
    int level = unchecked;  // driven level; unchecked where a PWM's phase decides it
    int flags = unchecked;
    bool pwm = false;
};

struct CallCase {
    const char *name;
    std::function<void(Handles &)> before;
    std::function<int(const Handles &)> call;
    int result;
    std::optional<After> after = std::nullopt;  // of `line` (or the line the call names)
    int gpio = line;
    int sent = unchecked;  // lgSpiWrite: the bytes it put on the link
};
void PrintTo(const CallCase &c, std::ostream *os) {
    *os << c.name;
}

// The set-ups are lambdas, not functions: a std::function made from a function binds a
// reference to it, which UBSan reports as misaligned where code addresses carry the Thumb bit.
const auto nothing = [](Handles &) {};
const auto claim_input = [](Handles &h) { lgGpioClaimInput(h.chip, pull_up, line); };
const auto claim_output_low = [](Handles &h) { lgGpioClaimOutput(h.chip, 0, line, 0); };
const auto start_pwm = [](Handles &h) { lgTxPwm(h.chip, line, 1000.0f, 50.0f, 0, 0); };
// A second handle on the chip, and the line claimed through the first.
const auto line_of_the_first_handle = [](Handles &h) {
    lgGpioClaimOutput(h.chip, 0, line, 1);
    h.other = lgGpiochipOpen(0);
};
// Every handle slot taken.
const auto no_free_handle = [](Handles &) {
    while (lgGpiochipOpen(0) >= 0) {
    }
};
std::function<void(Handles &)> pwm_and_queued(int queued) {
    return [queued](Handles &h) {
        start_pwm(h);
        for (int i = 0; i < queued; ++i) {
            lgTxPwm(h.chip, line, 500.0f, 50.0f, 0, 5);
        }
    };
}
std::function<int(const Handles &)> pwm(float frequency, float duty, int cycles = 0) {
    return [=](const Handles &h) { return lgTxPwm(h.chip, line, frequency, duty, 0, cycles); };
}
std::function<int(const Handles &)> spi_write(int count) {
    return [count](const Handles &h) {
        const std::vector<char> bytes(static_cast<std::size_t>(std::max(count, 0)), 0x5A);
        return lgSpiWrite(h.spi, bytes.data(), count);
    };
}

class LgpioCalls : public testing::TestWithParam<CallCase> {};

TEST_P(LgpioCalls, AnswerAsLgpioDoes) {
    const CallCase &c = GetParam();
    hatsim::reset();
    Handles h{lgGpiochipOpen(0), lgSpiOpen(0, 0, 8'000'000, 0)};
    ASSERT_EQ(h.chip, 0);
    ASSERT_EQ(h.spi, 1);
    c.before(h);
    EXPECT_EQ(c.call(h), c.result);
    if (c.after) {
        const hatsim::LineState s = hatsim::line(c.gpio);
        EXPECT_EQ(s.mode, c.after->mode);
        if (c.after->level != unchecked) {
            EXPECT_EQ(s.level, c.after->level);
        }
        if (c.after->flags != unchecked) {
            EXPECT_EQ(s.flags, c.after->flags);
        }
        EXPECT_EQ(s.pwm, c.after->pwm);
    }
    if (c.sent != unchecked) {
        const auto t = hatsim::trace();
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(t.back().bytes.size(), static_cast<std::size_t>(c.sent));
    }
}

const LineMode unclaimed = LineMode::unclaimed, input = LineMode::input, output = LineMode::output;

INSTANTIATE_TEST_SUITE_P(
    Lgpio022, LgpioCalls,
    testing::Values(
        // lgGpiochipOpen: a negative chip is refused before any device is opened.
        CallCase{"ChipNegative", nothing, [](auto &) { return lgGpiochipOpen(-1); },
                 error::bad_gpiochip},
        // lgGpiochipOpen: open("/dev/gpiochip4") fails.
        CallCase{"ChipMissing", nothing, [](auto &) { return lgGpiochipOpen(4); },
                 error::cannot_open_chip},
        // lgHdlAlloc: the first free slot of all kinds (0 the chip, 1 the SPI device).
        CallCase{"ChipAgain", nothing, [](auto &) { return lgGpiochipOpen(0); }, 2},
        // lgGpiochipOpen: lgHdlAlloc finds none of its LG_HDL_SLOTS free.
        CallCase{"ChipNoFreeHandle", no_free_handle, [](auto &) { return lgGpiochipOpen(0); },
                 error::not_enough_memory},

        // xClaim: (unsigned)gpio > chip->lines.
        CallCase{"ClaimPastTheChip", nothing,
                 [](auto &h) { return lgGpioClaimInput(h.chip, 0, past_chip + 1); },
                 error::not_permitted},
        CallCase{"ClaimNegative", nothing,
                 [](auto &h) { return lgGpioClaimOutput(h.chip, 0, -1, 0); },
                 error::not_permitted},
        // xClaim lets gpio == chip->lines through; the kernel's line request refuses the
        // offset (EINVAL), which xGpioHandleRequest gives as LG_UNEGPECTED_ERROR.
        CallCase{"ClaimAtTheLineCount", nothing,
                 [](auto &h) { return lgGpioClaimInput(h.chip, 0, past_chip); },
                 error::unexpected_error},
        // The kernel's gpio_v2_line_flags_validate refuses these flags (EINVAL).
        CallCase{"ClaimTwoBiases", nothing,
                 [](auto &h) { return lgGpioClaimInput(h.chip, pull_up | pull_down, line); },
                 error::unexpected_error, After{unclaimed}},
        CallCase{"ClaimOutputWithEdges", nothing,
                 [](auto &h) { return lgGpioClaimOutput(h.chip, rising_edge, line, 0); },
                 error::unexpected_error, After{unclaimed}},
        CallCase{"ClaimInputOpenDrain", nothing,
                 [](auto &h) { return lgGpioClaimInput(h.chip, open_drain, line); },
                 error::unexpected_error, After{unclaimed}},
        CallCase{"ClaimOutputOpenDrain", nothing,
                 [](auto &h) { return lgGpioClaimOutput(h.chip, open_drain, line, 1); }, 0,
                 After{output, 1, open_drain}},
        // xSetAsInput: already an input, nothing to do: the first claim's flags stay.
        CallCase{"ClaimInputAgain", claim_input,
                 [](auto &h) { return lgGpioClaimInput(h.chip, 0, line); }, 0,
                 After{input, unchecked, pull_up}},
        // xSetAsOutput: already an output, nothing to do: the level is not written.
        CallCase{"ClaimOutputAgain", claim_output_low,
                 [](auto &h) { return lgGpioClaimOutput(h.chip, 0, line, 1); }, 0,
                 After{output, 0, 0}},
        // xSetAsOutput: a singleton input is freed, then claimed as an output.
        CallCase{"ClaimOutputOfAnInput", claim_input,
                 [](auto &h) { return lgGpioClaimOutput(h.chip, 0, line, 1); }, 0,
                 After{output, 1, 0}},
        // xSetAsFree (from xSetAsInput) sets the line's PWM inactive.
        CallCase{"ClaimInputOfAPwmLine", start_pwm,
                 [](auto &h) { return lgGpioClaimInput(h.chip, 0, line); }, 0,
                 After{input, unchecked, 0, false}},
        // xSetAsOutput frees the singleton first; the claim that then fails leaves it free.
        CallCase{"FailedClaimLeavesTheLineFree", claim_input,
                 [](auto &h) { return lgGpioClaimOutput(h.chip, rising_edge, line, 0); },
                 error::unexpected_error, After{unclaimed}},
        // Active low: the kernel inverts the level given.
        CallCase{"ClaimOutputActiveLow", nothing,
                 [](auto &h) { return lgGpioClaimOutput(h.chip, active_low, line, 1); }, 0,
                 After{output, 0, active_low}},
        // Another handle's table has the line unclaimed; the kernel has it requested (EBUSY).
        CallCase{"ClaimOfAnotherHandlesLine", line_of_the_first_handle,
                 [](auto &h) { return lgGpioClaimInput(h.other, 0, line); }, error::gpio_busy,
                 After{output, 1, 0}},

        // lgGpioRead: an unclaimed line is claimed with xSetAsInput(chip, 0, ...), then read.
        CallCase{"ReadUnclaimed", nothing, [](auto &h) { return lgGpioRead(h.chip, line); }, 0,
                 After{input, unchecked, 0}},
        CallCase{"ReadAKeyAtRest",
                 [](auto &h) { lgGpioClaimInput(h.chip, pull_up, key_line); },
                 [](auto &h) { return lgGpioRead(h.chip, key_line); }, 1},
        CallCase{"ReadActiveLow",
                 [](auto &h) { lgGpioClaimInput(h.chip, pull_up | active_low, key_line); },
                 [](auto &h) { return lgGpioRead(h.chip, key_line); }, 0},
        CallCase{"ReadAnOutput", [](auto &h) { lgGpioClaimOutput(h.chip, 0, line, 1); },
                 [](auto &h) { return lgGpioRead(h.chip, line); }, 1},
        // lgGpioRead: gpio < chip->lines, compared unsigned.
        CallCase{"ReadPastTheChip", nothing,
                 [](auto &h) { return lgGpioRead(h.chip, past_chip); }, error::bad_gpio_number},
        CallCase{"ReadNegative", nothing, [](auto &h) { return lgGpioRead(h.chip, -1); },
                 error::bad_gpio_number},
        CallCase{"ReadBadHandle", nothing, [](auto &h) { return lgGpioRead(h.spi, line); },
                 error::bad_handle, After{unclaimed}},
        // lgGpioRead: the claim fails (busy), so the mode stays unknown.
        CallCase{"ReadOfAnotherHandlesLine", line_of_the_first_handle,
                 [](auto &h) { return lgGpioRead(h.other, line); }, error::gpio_not_allocated},

        // lgGpioWrite: a line that is not an output is claimed with xSetAsOutput(chip, 0, ...).
        CallCase{"WriteUnclaimed", nothing, [](auto &h) { return lgGpioWrite(h.chip, line, 1); },
                 0, After{output, 1, 0}},
        CallCase{"WriteAnInput", claim_input,
                 [](auto &h) { return lgGpioWrite(h.chip, line, 0); }, 0, After{output, 0, 0}},
        CallCase{"WriteAnyLevelButZeroIsHigh", claim_output_low,
                 [](auto &h) { return lgGpioWrite(h.chip, line, 5); }, 0, After{output, 1, 0}},
        CallCase{"WriteActiveLow",
                 [](auto &h) { lgGpioClaimOutput(h.chip, active_low, line, 0); },
                 [](auto &h) { return lgGpioWrite(h.chip, line, 1); }, 0,
                 After{output, 0, active_low}},
        CallCase{"WritePastTheChip", nothing,
                 [](auto &h) { return lgGpioWrite(h.chip, past_chip, 1); },
                 error::bad_gpio_number},
        CallCase{"WriteNegative", nothing, [](auto &h) { return lgGpioWrite(h.chip, -1, 1); },
                 error::bad_gpio_number},
        CallCase{"WriteOfAnotherHandlesLine", line_of_the_first_handle,
                 [](auto &h) { return lgGpioWrite(h.other, line, 0); }, error::gpio_busy,
                 After{output, 1, 0}},

        // xSetAsPwm claims the line as an output, low, with GPIO_V2_LINE_FLAG_OUTPUT as its
        // lgpio flags (open drain); lgGpioCreateTxRec: LG_TX_BUF - 1.
        CallCase{"PwmOnUnclaimed", nothing, pwm(1000, 90), 9, After{output, unchecked, pwm_claim, true}},
        CallCase{"PwmOnAnInput", claim_input, pwm(1000, 90), 9,
                 After{output, unchecked, pwm_claim, true}},
        CallCase{"PwmOnAnOutput", claim_output_low, pwm(1000, 90), 9,
                 After{output, unchecked, 0, true}},
        // xSetAsPwm with a PWM active: queued, LG_TX_BUF - entries; a queued endless setting
        // is replaced.
        CallCase{"PwmWhileRunning", start_pwm, pwm(2000, 10), 8},
        CallCase{"PwmReplacesAQueuedEndlessOne", pwm_and_queued(0),
                 [](auto &h) {
                     lgTxPwm(h.chip, line, 2000.0f, 10.0f, 0, 0);
                     return lgTxPwm(h.chip, line, 3000.0f, 10.0f, 0, 0);
                 },
                 8},
        CallCase{"PwmQueuedBehindCycles", pwm_and_queued(1), pwm(2000, 10, 3), 7},
        CallCase{"PwmQueueFills", pwm_and_queued(8), pwm(2000, 10, 3), 0},
        CallCase{"PwmQueueFull", pwm_and_queued(9), pwm(2000, 10, 3), error::tx_queue_full},
        // lgTxPwm: frequency 0 is lgTxPulse(..., 0, 0, 0, 0): a running PWM is set inactive.
        CallCase{"PwmStop", start_pwm, pwm(0, 0), 0, After{output, unchecked, pwm_claim, false}},
        // With none running, 0 + 0 is not above lgMinTxDelay; the line was claimed already.
        CallCase{"PwmStopWithNoneRunning", nothing, pwm(0, 0), error::bad_pwm_micros,
                 After{output, 0, pwm_claim, false}},
        // lgTxPwm checks frequency and duty first, whatever the handle and line.
        CallCase{"PwmFrequencyTooLow", nothing, pwm(0.05f, 50), error::bad_pwm_freq,
                 After{unclaimed}},
        CallCase{"PwmFrequencyTooHigh", nothing, pwm(10001, 50), error::bad_pwm_freq},
        CallCase{"PwmLowestFrequency", nothing, pwm(0.1f, 50), 9},
        CallCase{"PwmHighestFrequency", nothing, pwm(10000, 50), 9},
        CallCase{"PwmDutyNegative", nothing, pwm(1000, -1), error::bad_pwm_duty},
        CallCase{"PwmDutyAboveHundred", nothing, pwm(1000, 100.5f), error::bad_pwm_duty},
        CallCase{"PwmDutyZero", nothing, pwm(1000, 0), 9},
        CallCase{"PwmDutyHundred", nothing, pwm(1000, 100), 9},
        CallCase{"PwmFrequencyBeforeHandle", nothing,
                 [](auto &) { return lgTxPwm(99, past_chip, 0.05f, 50.0f, 0, 0); },
                 error::bad_pwm_freq},
        // NaN passes lgpio's comparisons into an undefined conversion: refused here instead.
        CallCase{"PwmFrequencyNaN", nothing, pwm(nan_f, 50), error::bad_pwm_freq},
        CallCase{"PwmDutyNaN", nothing, pwm(1000, nan_f), error::bad_pwm_duty},
        // lgTxPulse: the handle, then gpio < chip->lines (unsigned).
        CallCase{"PwmBadHandle", nothing,
                 [](auto &h) { return lgTxPwm(h.spi, line, 1000.0f, 50.0f, 0, 0); },
                 error::bad_handle},
        CallCase{"PwmPastTheChip", nothing,
                 [](auto &h) { return lgTxPwm(h.chip, past_chip, 1000.0f, 50.0f, 0, 0); },
                 error::bad_gpio_number},
        CallCase{"PwmNegative", nothing,
                 [](auto &h) { return lgTxPwm(h.chip, -1, 1000.0f, 50.0f, 0, 0); },
                 error::bad_gpio_number},
        // xSetAsPwm: the claim fails (busy), so the line is not an output of this handle.
        CallCase{"PwmOfAnotherHandlesLine", line_of_the_first_handle,
                 [](auto &h) { return lgTxPwm(h.other, line, 1000.0f, 50.0f, 0, 0); },
                 error::gpio_not_an_output},

        // lgSpiOpen: open("/dev/spidevD.C") fails for a device the board does not have.
        CallCase{"SpiOtherDevice", nothing, [](auto &) { return lgSpiOpen(1, 0, 8'000'000, 0); },
                 error::spi_open_failed},
        CallCase{"SpiOtherChannel", nothing,
                 [](auto &) { return lgSpiOpen(0, 1, 8'000'000, 0); }, error::spi_open_failed},
        // lgSpiOpen: SPI_IOC_WR_MAX_SPEED_HZ, which spidev refuses for 0 (EINVAL).
        CallCase{"SpiNoSpeed", nothing, [](auto &) { return lgSpiOpen(0, 0, 0, 0); },
                 error::spi_ioctl_failed},
        CallCase{"SpiAgain", nothing, [](auto &) { return lgSpiOpen(0, 0, 1'000'000, 3); }, 2},
        CallCase{"SpiNoFreeHandle", no_free_handle,
                 [](auto &) { return lgSpiOpen(0, 0, 8'000'000, 0); }, error::no_handle},
        // lgSpiWrite: the count is checked first: 0 or above LG_MAX_SPI_DEVICE_COUNT.
        CallCase{"SpiWriteNothing", nothing, spi_write(0), error::bad_spi_count, {}, line, 0},
        CallCase{"SpiWriteNegativeCount", nothing, spi_write(-1), error::bad_spi_count},
        CallCase{"SpiWriteBeyondTheMaximum", nothing, spi_write((1 << 16) + 1),
                 error::bad_spi_count},
        CallCase{"SpiWriteCountBeforeHandle", nothing,
                 [](auto &h) { return lgSpiWrite(h.chip, nullptr, 0); }, error::bad_spi_count},
        CallCase{"SpiWriteBadHandle", nothing,
                 [](auto &h) {
                     const char byte = 0;
                     return lgSpiWrite(h.chip, &byte, 1);
                 },
                 error::bad_handle},
        // xSpiXfer: exactly `count` bytes from the buffer.
        CallCase{"SpiWriteThreeBytes", nothing, spi_write(3), 3, {}, line, 3},
        // spidev takes a transfer up to its buffer (4096 bytes by default), refuses a longer
        // one (EMSGSIZE), which xSpiXfer gives as LG_SPI_XFER_FAILED ...
        CallCase{"SpiWriteSpidevsBuffer", nothing, spi_write(4096), 4096, {}, line, 4096},
        CallCase{"SpiWriteBeyondSpidevsBuffer", nothing, spi_write(4097), error::spi_xfer_failed,
                 {}, line, 0},
        // ... and without a buffer needs none of its own: the controller sends zeros.
        CallCase{"SpiWriteWithoutABuffer", nothing,
                 [](auto &h) { return lgSpiWrite(h.spi, nullptr, 1 << 16); }, 1 << 16, {}, line,
                 1 << 16},

        // lgI2cOpen: the address, then the flags, then open("/dev/i2c-N").
        CallCase{"I2cOpens", nothing, [](auto &) { return lgI2cOpen(1, 0x3C, 0); }, 2},
        CallCase{"I2cAddressTooHigh", nothing, [](auto &) { return lgI2cOpen(1, 0x80, 0); },
                 error::bad_i2c_addr},
        CallCase{"I2cAddressNegative", nothing, [](auto &) { return lgI2cOpen(1, -1, 0); },
                 error::bad_i2c_addr},
        CallCase{"I2cFlags", nothing, [](auto &) { return lgI2cOpen(1, 0x3C, 1); },
                 error::bad_i2c_flags},
        CallCase{"I2cMissingBus", nothing, [](auto &) { return lgI2cOpen(0, 0x3C, 0); },
                 error::bad_i2c_bus},
        CallCase{"I2cAddressBeforeBus", nothing, [](auto &) { return lgI2cOpen(0, 0x80, 0); },
                 error::bad_i2c_addr},
        CallCase{"I2cFlagsBeforeBus", nothing, [](auto &) { return lgI2cOpen(0, 0x3C, 1); },
                 error::bad_i2c_flags},
        CallCase{"I2cNoFreeHandle", no_free_handle, [](auto &) { return lgI2cOpen(1, 0x3C, 0); },
                 error::no_memory}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
