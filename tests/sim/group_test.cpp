// Groups of lines and the board's clock as lgpio 0.2.2 answers them: lgGroupClaimInput
// (lgGpio.c's xSetAsInput and xClaim, then the kernel's line request, which takes every line
// or none), lgGroupRead (through the group's leader), the single-line calls on a group's lines,
// lguTimestamp, and their trace lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "sim_test_support.h"

namespace {

using namespace simtest;

// Checks group claims and reads mostly through a table: GroupCalls resets the board, opens the
// same three handles, runs a case's preparation, makes one call and compares its result and, where
// listed, the state of the lines afterwards. Separate tests then cover what a bare result cannot
// show: the bits of a group read, the clock's arithmetic and the text of the trace. The board is
// state shared by the whole process, so each test needs a fresh one, and the order of calls
// decides both the handle numbers and the simulated times.
constexpr int k1 = 17, k2 = 18, k3 = 22;  // key lines: at rest they read 1 with the pull-up
constexpr int free_line = 16;
// Lines run from 0 to 53. A claim of 54 therefore gets as far as the kernel's refusal, while 55 is
// already stopped by lgpio's own check, and the two give different errors.
constexpr int past_chip = 54;  // the chip's line count, which lgpio's own check lets pass
// Flag bits that can be combined with pull_up by OR. The first belongs to outputs, so an input
// claim with it is refused.
constexpr int open_drain = 8, active_low = 4;
// The order matters: the first line leads the group, and k1, k2 and k3 become bits 0, 1 and 2 of a
// read.
const std::vector<int> three{k1, k2, k3};

struct Handles {
    int chip;
    // Stands in for a chip handle in the cases that expect bad_handle.
    int spi;
    int other;  // a second handle on the same chip
};

// One row of the table. The preparation's own result is not checked, so a mistake in it shows up
// only through the call that follows.
struct GroupCase {
    const char *name;
    std::function<void(const Handles &)> before;
    std::function<int(const Handles &)> call;
    int result;
    // Where given: each line's leader and group size afterwards (leader -1: unclaimed).
    std::vector<std::pair<int, std::pair<int, int>>> lines = {};
};
void PrintTo(const GroupCase &c, std::ostream *os) {
    *os << c.name;
}

// Builds a claim to be made later. The list is captured by value because the table is built before
// any case runs, when the argument of this function is long gone. The count comes from the list,
// so claim({}) asks for a group of 0 lines.
std::function<int(const Handles &)> claim(std::vector<int> gpios, int flags = pull_up) {
    return [gpios, flags](const Handles &h) {
        return lgGroupClaimInput(h.chip, flags, static_cast<int>(gpios.size()), gpios.data());
    };
}
const auto nothing = [](const Handles &) {};
// Leaves k1 as the leader of a group of 3 on the first chip handle.
const auto group_of_three = [](const Handles &h) {
    lgGroupClaimInput(h.chip, pull_up, 3, three.data());
};
// The claim is made through the other handle, so the line is busy for h.chip although both handles
// are on the same chip.
const auto k2_taken_elsewhere = [](const Handles &h) { lgGpioClaimOutput(h.other, 0, k2, 0); };

class GroupCalls : public testing::TestWithParam<GroupCase> {};

TEST_P(GroupCalls, AnswerAsLgpioDoes) {
    const GroupCase &c = GetParam();
    // Drops the claims and handles of the case before, so that handle numbers start from 0 again.
    hatsim::reset();
    // Braces evaluate their items from left to right, so the handles are opened in this order: the
    // chip gets 0, the SPI device the number between, and the second chip handle 2.
    const Handles h{lgGpiochipOpen(0), lgSpiOpen(0, 0, 8'000'000, 0), lgGpiochipOpen(0)};
    ASSERT_EQ(h.chip, 0);
    ASSERT_EQ(h.other, 2);
    c.before(h);
    EXPECT_EQ(c.call(h), c.result);
    for (const auto &[gpio, group] : c.lines) {
        const hatsim::LineState s = hatsim::line(gpio);
        EXPECT_EQ(s.group_leader, group.first) << "line " << gpio;
        EXPECT_EQ(s.group_size, group.second) << "line " << gpio;
        // The mode and the leader must agree: a line is unclaimed exactly when its expected leader
        // is -1. After a failed claim this shows that no line was left half taken.
        EXPECT_EQ(s.mode == LineMode::unclaimed, group.first < 0) << "line " << gpio;
    }
}

// The cases that could fail for two reasons fix which check comes first. For example {k2, 54} with
// k2 taken gives gpio_busy, while {54, k2} gives unexpected_error.
INSTANTIATE_TEST_SUITE_P(
    Lgpio022, GroupCalls,
    testing::Values(
        // lgGroupClaimInput
        GroupCase{"claims_the_lines_led_by_the_first",
                  nothing,
                  claim(three),
                  0,
                  {{k1, {k1, 3}}, {k2, {k1, 3}}, {k3, {k1, 3}}}},
        GroupCase{"one_line_is_claimed_as_lgGpioClaimInput_does",
                  nothing,
                  claim({free_line}),
                  0,
                  {{free_line, {free_line, 1}}}},
        GroupCase{"no_lines_is_a_bad_group_size", nothing, claim({}), error::bad_group_size},
        GroupCase{"more_than_64_lines_is_a_bad_group_size", nothing,
                  [](const Handles &h) {
                      const std::vector<int> many(65, free_line);
                      return lgGroupClaimInput(h.chip, pull_up, 65, many.data());
                  },
                  error::bad_group_size},
        // A negative count passes lgpio's test (size && size <= 64); the kernel refuses it.
        GroupCase{
            "a_negative_count_is_refused_by_the_kernel", nothing,
            [](const Handles &h) { return lgGroupClaimInput(h.chip, pull_up, -2, three.data()); },
            error::unexpected_error},
        // lgpio reads through the pointer; the board refuses it instead of crashing.
        GroupCase{"no_list_of_lines", nothing,
                  [](const Handles &h) { return lgGroupClaimInput(h.chip, pull_up, 3, nullptr); },
                  error::bad_pointer},
        GroupCase{
            "an_spi_handle_is_no_chip", nothing,
            [](const Handles &h) { return lgGroupClaimInput(h.spi, pull_up, 3, three.data()); },
            error::bad_handle},
        GroupCase{"a_line_past_the_chip_is_not_permitted",
                  nothing,
                  claim({k1, past_chip + 1}),
                  error::not_permitted,
                  {{k1, {-1, 0}}}},
        GroupCase{"a_negative_line_is_not_permitted", nothing, claim({k1, -1}),
                  error::not_permitted},
        GroupCase{"the_chips_line_count_passes_lgpio_and_the_kernel_refuses_it",
                  nothing,
                  claim({k1, past_chip}),
                  error::unexpected_error,
                  {{k1, {-1, 0}}}},
        // lgpio checks every line's range before the kernel looks at the flags.
        GroupCase{"range_before_flags", nothing, claim({k1, past_chip + 1}, open_drain),
                  error::not_permitted},
        GroupCase{"output_flags_on_inputs_are_refused_by_the_kernel", nothing,
                  claim(three, open_drain), error::unexpected_error},
        // The kernel takes every line or none.
        GroupCase{"a_line_taken_elsewhere_makes_the_whole_claim_fail",
                  k2_taken_elsewhere,
                  claim(three),
                  error::gpio_busy,
                  {{k1, {-1, 0}}, {k3, {-1, 0}}}},
        GroupCase{"a_line_twice_is_busy",
                  nothing,
                  claim({k1, k2, k1}),
                  error::gpio_busy,
                  {{k1, {-1, 0}}, {k2, {-1, 0}}}},
        // The kernel goes through the lines in order: the first fault found is the answer.
        GroupCase{"busy_line_before_the_line_past_the_chip", k2_taken_elsewhere,
                  claim({k2, past_chip}), error::gpio_busy},
        GroupCase{"line_past_the_chip_before_the_busy_line", k2_taken_elsewhere,
                  claim({past_chip, k2}), error::unexpected_error},
        // A line claimed on its own is not given up for a group.
        GroupCase{"a_line_of_the_handle_claimed_alone_is_busy",
                  [](const Handles &h) { lgGpioClaimInput(h.chip, pull_up, k2); },
                  claim(three),
                  error::gpio_busy,
                  {{k2, {k2, 1}}}},
        GroupCase{"a_group_claimed_again_is_busy",
                  group_of_three,
                  claim(three),
                  error::gpio_busy,
                  {{k1, {k1, 3}}}},

        // The single-line calls on a group's lines.
        GroupCase{"an_input_of_the_group_stays_claimed_as_it_is",
                  group_of_three,
                  [](const Handles &h) { return lgGpioClaimInput(h.chip, 0, k2); },
                  0,
                  {{k2, {k1, 3}}}},
        GroupCase{"a_line_of_the_group_is_not_given_up_to_become_an_output",
                  group_of_three,
                  [](const Handles &h) { return lgGpioClaimOutput(h.chip, 0, k2, 0); },
                  error::gpio_busy,
                  {{k2, {k1, 3}}}},
        GroupCase{"a_write_does_not_make_a_line_of_the_group_an_output",
                  group_of_three,
                  [](const Handles &h) { return lgGpioWrite(h.chip, k3, 0); },
                  error::gpio_not_an_output,
                  {{k3, {k1, 3}}}},
        GroupCase{"pwm_does_not_take_a_line_of_the_group",
                  group_of_three,
                  [](const Handles &h) { return lgTxPwm(h.chip, k2, 1000.0f, 50.0f, 0, 0); },
                  error::gpio_not_an_output,
                  {{k2, {k1, 3}}}},
        GroupCase{"each_line_of_the_group_reads_alone", group_of_three,
                  [](const Handles &h) { return lgGpioRead(h.chip, k3); }, 1},

        // lgGroupRead
        GroupCase{"the_leader_reads_the_group_and_gives_its_size", group_of_three,
                  [](const Handles &h) {
                      // Only the returned group size is compared in these cases. The bits get a
                      // test of their own further down.
                      std::uint64_t bits = 0;
                      return lgGroupRead(h.chip, k1, &bits);
                  },
                  3},
        GroupCase{"a_line_claimed_alone_leads_a_group_of_one",
                  [](const Handles &h) { lgGpioClaimInput(h.chip, pull_up, free_line); },
                  [](const Handles &h) {
                      std::uint64_t bits = 0;
                      return lgGroupRead(h.chip, free_line, &bits);
                  },
                  1},
        GroupCase{"another_line_of_the_group_is_not_its_leader", group_of_three,
                  [](const Handles &h) {
                      // k2 is claimed by this very handle, so the error differs from the one for
                      // an unclaimed line.
                      std::uint64_t bits = 0;
                      return lgGroupRead(h.chip, k2, &bits);
                  },
                  error::not_group_leader},
        GroupCase{"an_unclaimed_line_is_not_allocated", nothing,
                  [](const Handles &h) {
                      std::uint64_t bits = 0;
                      return lgGroupRead(h.chip, k1, &bits);
                  },
                  error::gpio_not_allocated},
        GroupCase{"another_handles_group_is_not_allocated", group_of_three,
                  [](const Handles &h) {
                      // Claims belong to a handle. Through the second one, k1 looks just as if
                      // nobody had claimed it.
                      std::uint64_t bits = 0;
                      return lgGroupRead(h.other, k1, &bits);
                  },
                  error::gpio_not_allocated},
        GroupCase{"a_line_past_the_chip_is_a_bad_number", nothing,
                  [](const Handles &h) {
                      // A read refuses 54 as a bad number, whereas a claim lets the same number
                      // through to the kernel.
                      std::uint64_t bits = 0;
                      return lgGroupRead(h.chip, past_chip, &bits);
                  },
                  error::bad_gpio_number},
        GroupCase{"a_negative_line_is_a_bad_number", nothing,
                  [](const Handles &h) {
                      std::uint64_t bits = 0;
                      return lgGroupRead(h.chip, -1, &bits);
                  },
                  error::bad_gpio_number},
        GroupCase{"read_on_an_spi_handle", group_of_three,
                  [](const Handles &h) {
                      // k1 does lead a group here, so only the handle can be at fault.
                      std::uint64_t bits = 0;
                      return lgGroupRead(h.spi, k1, &bits);
                  },
                  error::bad_handle},
        // lgpio writes through the pointer; the board refuses it instead of crashing.
        GroupCase{"read_into_no_buffer", group_of_three,
                  [](const Handles &h) { return lgGroupRead(h.chip, k1, nullptr); },
                  error::bad_pointer}),
    [](const testing::TestParamInfo<GroupCase> &info) { return std::string(info.param.name); });

// The levels come in the group's order, bit i for its i-th line, with the keys' pull-downs and
// each claim's active-low setting; a failed read leaves the caller's bits as they were.
TEST_F(Board, GroupReadGivesTheLevelsInTheGroupsOrder) {
    // Bits follow this list and not the line numbers: K3 is bit 0, the free line bit 1, K1 bit 2
    // and K2 bit 3. With K1 held down the read gives 1011 in binary.
    const std::vector<int> order{k3, free_line, k1, k2};  // leader K3, then a line with no key
    ASSERT_EQ(lgGroupClaimInput(chip, pull_up, 4, order.data()), 0);
    hatsim::press(Key::K1, 0);  // K1 is bit 2
    std::uint64_t bits = 0;
    EXPECT_EQ(lgGroupRead(chip, k3, &bits), 4);
    EXPECT_EQ(bits, 0b1011u);

    std::uint64_t untouched = 0xDEAD;
    // k1 is a member here but K3 leads, which makes this a read that fails.
    EXPECT_EQ(lgGroupRead(chip, k1, &untouched), error::not_group_leader);
    EXPECT_EQ(untouched, 0xDEADu);

    const std::vector<int> inverted{5, 6};  // LEFT and Center, active low
    // Inversion swaps the levels: LEFT at rest is high and reads 0, and Center held down is low
    // and reads 1. Center is second in the list, so the result is binary 10.
    ASSERT_EQ(lgGroupClaimInput(chip, pull_up | active_low, 2, inverted.data()), 0);
    hatsim::press(Key::Center, hatsim::now());
    // The variable still holds 1011 from the first read, so the next check also shows that a good
    // read replaces all the old bits.
    EXPECT_EQ(lgGroupRead(chip, 5, &bits), 2);
    EXPECT_EQ(bits, 0b10u);
}

TEST_F(Board, TimestampIsTheBoardsClockInNanoseconds) {
    const std::uint64_t first = lguTimestamp();
    lguSleep(0.25);
    const std::uint64_t later = lguTimestamp();
    // A timestamp gives the time at which its call begins, and the call's cost is added
    // afterwards. The difference is thus the sleep plus the cost of the first call: 250,001,000 ns
    // if a call costs 1 us.
    EXPECT_EQ(later - first, 250'000'000u + std::uint64_t(hatsim::call_cost * 1e9));
    // The clock already stands one call past the time returned, so that cost is taken off. The
    // tolerance of one nanosecond absorbs the rounding.
    EXPECT_NEAR(double(later) / 1e9, hatsim::now() - hatsim::call_cost, 1e-9);
}

// Uses a plain TEST because the board must be reset with a trace file before its first call.
TEST(GroupTrace, CallsHaveTheirTraceLines) {
    const TempDir dir;
    hatsim::BoardConfig config;
    config.trace_file = dir / "trace.txt";
    hatsim::reset(config);
    const int chip = lgGpiochipOpen(0);
    lgGroupClaimInput(chip, pull_up, 3, three.data());
    // The count says 2 but there is no list, so the trace line has to show empty brackets without
    // following the pointer.
    lgGroupClaimInput(chip, pull_up, 2, nullptr);
    // Time 0 is already past, so the key is down at once. K2 is bit 1, which turns 111 into 101.
    hatsim::press(Key::K2, 0);
    std::uint64_t bits = 0;
    lgGroupRead(chip, k1, &bits);
    lgGroupRead(chip, k2, &bits);
    lguTimestamp();
    // Taken before the reset below, which starts a new board.
    const auto kept = hatsim::trace();
    hatsim::reset();  // closes the file

    // One open, two claims, two reads and one timestamp. The key press is no lgpio call and leaves
    // no record.
    ASSERT_EQ(kept.size(), 6u);
    EXPECT_EQ(kept[1].gpios, three);
    EXPECT_EQ(kept[3].bits, 0b101u);
    // Five calls of 1 us each came before, so the clock stands at 5000 ns.
    EXPECT_EQ(kept[5].bits, 5000u);

    // A read that fails has no bits field, and the flags appear as a plain number, 32 being the
    // pull-up alone.
    EXPECT_EQ(read_file(dir / "trace.txt"),
              "0.000000 lgGpiochipOpen(0) = 0\n"
              "0.000001 lgGroupClaimInput(0, 32, 3, [17 18 22]) = 0\n"
              "0.000002 lgGroupClaimInput(0, 32, 2, []) = -49\n"
              "0.000003 lgGroupRead(0, 17) = 3 bits=0x5\n"
              "0.000004 lgGroupRead(0, 18) = -87\n"
              "0.000005 lguTimestamp() = 5000\n");
}

}  // namespace
