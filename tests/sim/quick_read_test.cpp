// Reads of a polling loop, counted instead of carried out one by one: the clock moved by many
// equal steps at once, and a board without a trace (whose reads go the quick way) against one
// that keeps every call (whose reads all go the full way).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "sim/clock_steps.h"
#include "sim_test_support.h"

namespace {

using namespace simtest;

// As a limit it lies past every time on the clock, and with its sign turned it lies before every
// one; std::nextafter also takes it as the direction to move in.
constexpr double inf = std::numeric_limits<double>::infinity();

// `t += step`, n times: what the closed forms must give.
double added(double t, double step, std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
        t += step;
    }
    return t;
}

struct StepCase {
    const char *name;
    double t, step;
};
// gtest finds this by the type of its argument, so it has to stay in StepCase's namespace. Without
// it a failure would print the case as raw bytes.
void PrintTo(const StepCase &c, std::ostream *os) {
    *os << c.name;
}

class ClockSteps : public testing::TestWithParam<StepCase> {};

// Loops of this many additions at most; longer runs are checked at their start.
constexpr std::uint64_t looped = 200'000;

// Compares the closed form with the loop at the start, within and at the end of a run of equal
// steps. The fixed count of 2 needs each case to have a run of at least two steps.
TEST_P(ClockSteps, ManyStepsAtOnceAreTheStepsOneByOne) {
    const auto [name, t, step] = GetParam();
    const std::uint64_t even = hatsim::even_steps(t, step);
    // Must hold before going on: with no even steps, checked - 1 below would wrap round to a huge
    // count and the loop would not end in any useful time.
    ASSERT_GT(even, 0U);
    const std::uint64_t checked = std::min(even, looped);
    for (const std::uint64_t n : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2}, checked / 3,
                                  checked - 1, checked}) {
        // The bit patterns are compared, so that a difference in the last place fails and is not
        // lost in a rounded printout.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(hatsim::after_steps(t, step, n)),
                  std::bit_cast<std::uint64_t>(added(t, step, n)))
            << n << " steps";
    }
    // Only a run short enough to loop over is followed to its end. From 5e-6 the next power of two
    // is 2^-17, about 7.63e-6: the additions give 6e-6, 7e-6, then 8e-6, so even must be at least
    // 2.
    if (even <= looped) {
        // The run ends where the next step leaves the binade: it is not cut short.
        EXPECT_GE(added(t, step, even + 1), std::exp2(std::floor(std::log2(t)) + 1));
    }
}

// A step counts if the clock stands strictly before the limit when it begins, even if it ends past
// it. So a limit of t gives 0 steps, and the next double above t gives at least one.
TEST_P(ClockSteps, TheBudgetIsTheStepsThatBeginBeforeTheLimit) {
    const auto [name, t, step] = GetParam();
    // The cap also bounds the counting loop below, which for an infinite limit, or a step too
    // small to move the clock, stops only at n.
    const std::uint64_t n = std::min(hatsim::even_steps(t, step), looped);
    const double end = added(t, step, n);
    const double middle = added(t, step, n / 2);
    // Limits exactly on a step's start and one double to either side of it catch a count that is
    // off by one; end + 1 and infinity must give all n, minus infinity none.
    for (const double limit : {t, std::nextafter(t, inf), middle, std::nextafter(middle, inf),
                               std::nextafter(middle, -inf), end, end + 1, inf, -inf}) {
        std::uint64_t expected = 0;
        for (double x = t; expected < n && x < limit; x += step) {
            ++expected;
        }
        EXPECT_EQ(hatsim::steps_before(t, step, limit, n), expected) << "limit " << limit;
    }
}

// The names become parts of the test names, so each must be unique and hold only letters, digits
// or underscores. The times run from a run of a few steps to ones far longer than the loop limit.
INSTANTIATE_TEST_SUITE_P(
    Times, ClockSteps,
    testing::Values(StepCase{"FiveMicroseconds", 5e-6, 1e-6}, StepCase{"TenthOfASecond", 0.1, 1e-6},
                    StepCase{"JustBeforeOneSecond", 1.0 - 20e-6, 1e-6},
                    StepCase{"TenMinutes", 600.0, 1e-6}, StepCase{"AnSpiTransfer", 3.7, 5e-6},
                    StepCase{"AWeek", 604800.25, 1e-6},
                    // A step just above half a unit of 1.0: one unit an addition.
                    StepCase{"JustAboveHalfAUnit", 1.0, std::ldexp(0.75, -52)},
                    StepCase{"BelowHalfAUnit", 1.0, std::ldexp(1.0, -54)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ClockStepsRefused, WhereTheAmountWouldDependOnTheTimeEachStepIsAlone) {
    struct Case {
        const char *name;
        double t, step;
    };
    // With one and a half units a tie is again rounded to even: from 1.0 the clock moves two
    // units, but from one unit above 1.0 it would move only one. No single amount fits both, so
    // the answer must be 0 steps.
    for (const Case c : {Case{"zero", 0.0, 1e-6}, Case{"negative", -1.0, 1e-6},
                         Case{"subnormal", std::numeric_limits<double>::denorm_min(), 1e-6},
                         Case{"infinite", inf, 1e-6}, Case{"NaN", std::nan(""), 1e-6},
                         Case{"no step", 1.0, 0.0}, Case{"negative step", 1.0, -1e-6},
                         // Exactly half a unit of 1.0: rounded to even, so by t's last bit.
                         Case{"half a unit", 1.0, std::ldexp(1.0, -53)},
                         Case{"one and a half units", 1.0, std::ldexp(1.5, -52)}}) {
        EXPECT_EQ(hatsim::even_steps(c.t, c.step), 0U) << c.name;
    }
}

TEST(ClockStepsUnbounded, AStepBelowHalfAUnitNeverMovesTheClock) {
    const double step = std::ldexp(1.0, -54);
    EXPECT_EQ(hatsim::even_steps(1.0, step), hatsim::unbounded_steps);
    EXPECT_EQ(hatsim::after_steps(1.0, step, 1'000'000), 1.0);
    EXPECT_EQ(1.0 + step, 1.0);
    // The clock stays at 1.0 and never reaches 2.0, so the last argument alone bounds the count.
    EXPECT_EQ(hatsim::steps_before(1.0, step, 2.0, 1'000'000), 1'000'000U);
}

// ---------------------------------------------------------------------------------------------
// The board's quick reads against the full ones

// What a polling program saw: each read's result and the clock after it, bit for bit.
struct Seen {
    std::vector<int> levels;
    std::vector<std::uint64_t> clock;
    // Compared as well, so calls must be counted the same whether or not a trace is kept.
    std::uint64_t calls = 0;
    // Stays at -1 when the program returns by itself; the board's clock starts at 0, so no stop
    // time looks like it.
    double stopped_at = -1;
    // Compares every member, so a field added here becomes part of the check by itself.
    bool operator==(const Seen &) const = default;
};
void PrintTo(const Seen &s, std::ostream *os) {
    *os << s.levels.size() << " reads, " << s.calls << " calls, stopped at " << s.stopped_at;
}

// Runs `program` on a fresh board that keeps no trace (its reads may go the quick way) or that
// keeps every call (each read goes the full way), recording what each read gave.
Seen run_polling(bool keep_trace, const std::function<void(int chip, Seen &)> &program) {
    hatsim::BoardConfig config;
    // Room for far more calls than any of the programs below makes, so that the full run drops
    // none.
    config.trace_capacity = keep_trace ? 1'000'000 : 0;
    // Sets the clock back and clears the board, so that the second run does not start with the
    // keys, claims or PWM of the first.
    hatsim::reset(config);
    Seen seen;
    const int chip = lgGpiochipOpen(0);
    // Programs that loop for ever leave through this exception. What they recorded before it is
    // kept, since seen lives outside the try block.
    try {
        program(chip, seen);
    } catch (const hatsim::Stopped &s) {
        seen.stopped_at = s.time;
    }
    seen.calls = hatsim::trace_total();
    return seen;
}

// The clock is taken after the read, so it includes the read's cost. A negative error code is
// recorded like a level, and a read that throws records nothing.
void read_into(Seen &seen, int handle, int gpio) {
    seen.levels.push_back(lgGpioRead(handle, gpio));
    seen.clock.push_back(std::bit_cast<std::uint64_t>(hatsim::now()));
}

struct PollCase {
    const char *name;
    std::function<void(int chip, Seen &)> program;
};
void PrintTo(const PollCase &c, std::ostream *os) {
    *os << c.name;
}

class QuickReads : public testing::TestWithParam<PollCase> {};

TEST_P(QuickReads, GiveWhatFullReadsGive) {
    const Seen full = run_polling(true, GetParam().program);
    const Seen quick = run_polling(false, GetParam().program);
    // Two empty recordings would compare equal and prove nothing.
    ASSERT_FALSE(full.levels.empty());
    EXPECT_EQ(quick, full);
}

constexpr int up = 13, k1 = 17, center = 6;
constexpr int backlight = 24;
constexpr int active_low = 4;  // lgpio's LG_SET_ACTIVE_LOW

INSTANTIATE_TEST_SUITE_P(
    Programs, QuickReads,
    testing::Values(PollCase{"KeysScheduledAhead",
                             [](int chip, Seen &seen) {
                                 lgGpioClaimInput(chip, LG_SET_PULL_UP, up);
                                 lgGpioClaimInput(chip, LG_SET_PULL_UP, k1);
                                 hatsim::press(Key::UP, 0.0015);
                                 hatsim::release(Key::UP, 0.004);
                                 // A pulse of 2 microseconds, so that which read sees it, if any,
                                 // hangs on the exact clock.
                                 hatsim::glitch(Key::K1, 0.003, 2e-6);
                                 for (int i = 0; i < 3000; ++i) {
                                     read_into(seen, chip, i % 3 == 0 ? k1 : up);
                                 }
                             }},
                    PollCase{"KeysScheduledBetweenReads",
                             [](int chip, Seen &seen) {
                                 lgGpioClaimInput(chip, LG_SET_PULL_UP, up);
                                 for (int i = 0; i < 2000; ++i) {
                                     // After reads 0 to 249, and then every 500, the schedule
                                     // changes under a running poll, so anything worked out ahead
                                     // from the old schedule no longer holds.
                                     if (i % 500 == 250) {
                                         // In the past, now, and one read ahead.
                                         hatsim::press(Key::UP, hatsim::now() - 1e-3);
                                         hatsim::release(Key::UP,
                                                         hatsim::now() + hatsim::call_cost);
                                     }
                                     read_into(seen, chip, up);
                                 }
                             }},
                    PollCase{"AcrossOneSecond",
                             [](int chip, Seen &seen) {
                                 lgGpioClaimInput(chip, LG_SET_PULL_UP, up);
                                 // Doubles lie twice as far apart from 1.0 on, so the amount that
                                 // a read adds to the clock can change there. The sleep ends
                                 // shortly before, and the reads cross it.
                                 lguSleep(1.0 - 500e-6);
                                 for (int i = 0; i < 2000; ++i) {
                                     read_into(seen, chip, up);
                                 }
                             }},
                    PollCase{"BacklightPwmEdges",
                             [](int chip, Seen &seen) {
                                 // A period of 1 ms with 300 microseconds of it high: the line
                                 // polled changes by itself, with no call in between.
                                 lgTxPwm(chip, backlight, 1000, 30, 0, 0);
                                 for (int i = 0; i < 5000; ++i) {
                                     read_into(seen, chip, backlight);
                                 }
                             }},
                    PollCase{"KeysWhileThePwmRuns",
                             [](int chip, Seen &seen) {
                                 lgGpioClaimInput(chip, LG_SET_PULL_UP, up);
                                 lgTxPwm(chip, backlight, 2000, 25, 0, 0);
                                 hatsim::glitch(Key::UP, 0.0012, 0.0007);
                                 for (int i = 0; i < 6000; ++i) {
                                     // Mostly the key is read, and the PWM line once in 50, so its
                                     // edges pass between reads of another line.
                                     read_into(seen, chip, i % 50 == 0 ? backlight : up);
                                     if (i == 3000) {
                                         lgTxPwm(chip, backlight, 0, 0, 0,
                                                 0);  // stopped, held where it is
                                     }
                                 }
                             }},
                    PollCase{"PwmWithFewCycles",
                             [](int chip, Seen &seen) {
                                 lgGpioClaimInput(chip, LG_SET_PULL_UP, up);
                                 // Three cycles of 200 microseconds: the edges end after 0.6 ms,
                                 // while the polling goes on.
                                 lgTxPwm(chip, backlight, 5000, 50, 0, 3);
                                 for (int i = 0; i < 3000; ++i) {
                                     read_into(seen, chip, i % 7 == 0 ? backlight : up);
                                 }
                             }},
                    PollCase{"OutputsInputsAndStrangers",
                             [](int chip, Seen &seen) {
                                 lgGpioClaimOutput(chip, 0, 25, 1);
                                 lgGpioClaimInput(chip, LG_SET_PULL_UP | active_low, up);
                                 lgGpioClaimInput(chip, 0, center);  // no pull-up: floats low
                                 const int other = lgGpiochipOpen(0);
                                 for (int i = 0; i < 1000; ++i) {
                                     read_into(seen, chip, 25);
                                     read_into(seen, chip, up);
                                     read_into(seen, chip, center);
                                     read_into(seen, other, up);  // claimed by the first handle
                                     read_into(seen, chip, 60);   // no such line
                                     // A handle that no open gives, on a line nobody claimed.
                                     read_into(seen, std::numeric_limits<int>::min(), k1);
                                     if (i == 500) {
                                         lgGpioWrite(chip, 25, 0);
                                     }
                                 }
                             }},
                    PollCase{"StopTimeSetBetweenReads",
                             [](int chip, Seen &seen) {
                                 lgGpioClaimInput(chip, LG_SET_PULL_UP, up);
                                 for (int i = 0; i < 100; ++i) {
                                     read_into(seen, chip, up);
                                 }
                                 // The half step puts the stop time midway between two reads,
                                 // where rounding of the clock cannot decide which read it falls
                                 // on.
                                 hatsim::stop_at(hatsim::now() + 40.5 * hatsim::call_cost);
                                 for (;;) {
                                     read_into(seen, chip, up);
                                 }
                             }},
                    PollCase{"StopTimeAhead",
                             [](int chip, Seen &seen) {
                                 lgGpioClaimInput(chip, LG_SET_PULL_UP, up);
                                 hatsim::stop_at(0.002);
                                 // No exit of its own: the loop ends when the board throws
                                 // Stopped, which run_polling catches.
                                 for (;;) {
                                     read_into(seen, chip, up);
                                 }
                             }}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
