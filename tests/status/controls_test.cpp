// lcdhat-status's keys as a state machine: pages, brightness, backlight off, sleep and wake, on
// sequences of key events and clock times.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/status/controls.h"

namespace {

using namespace status;
using lcdhat::Key;
using lcdhat::KeyAction;

// One key event and the clock reading it comes with. `at_ms` is absolute, on the clock that starts
// at 0 when the Controls are made, not a delay since the step before, and it may go backwards, as
// in the last sequence (50'000, then 10'000).
struct Step {
    std::uint64_t at_ms;
    Key key;
    KeyAction action;
};
// Compared once, after the last step, so a sequence has to end at the moment whose state it is
// about.
struct After {
    Page page;
    // 90 where no step has changed the brightness, 0 while the backlight is dark.
    int duty;
};
struct Sequence {
    // Also the test's name in gtest, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    // 0 means that the panel never sleeps.
    std::uint64_t sleep_after_ms;
    std::vector<Step> steps;
    After after;
};
// gtest finds this by argument-dependent lookup, so it has to stay in Sequence's namespace;
// without it a failure would print the parameter's raw bytes.
void PrintTo(const Sequence &s, std::ostream *os) {
    *os << s.name;
}

class Keys : public testing::TestWithParam<Sequence> {};

TEST_P(Keys, EndInTheirState) {
    const Sequence &s = GetParam();
    Controls c(s.sleep_after_ms, 0);
    for (const Step &step : s.steps) {
        // Time goes first, so a sleep already due takes effect before the key is handled. With a
        // limit of 1000 and a release at 1001, the panel goes dark here and the release leaves it
        // so; such releases serve to move the clock.
        c.on_time(step.at_ms);
        c.on_key({step.key, step.action, 0}, step.at_ms);
    }
    EXPECT_EQ(c.page(), s.after.page);
    EXPECT_EQ(c.duty(), s.after.duty);
}

constexpr auto press = KeyAction::press, repeat = KeyAction::repeat, release = KeyAction::release,
               hold = KeyAction::hold;

// Brightness moves by 10 an event from 90: eight of the ten DOWN events reach 10, and the last two
// change nothing. The sleep limit is inclusive: after the clock is set back to 10'000, 11'000 is
// exactly 1000 ms on and already dark, while 1899, 999 ms after the press at 900, is still lit.
INSTANTIATE_TEST_SUITE_P(
    Controls, Keys,
    testing::Values(
        Sequence{"LeftFromTheFirstIsTheLast", 0, {{1, Key::LEFT, press}}, {Page::network, 90}},
        Sequence{"RightGoesRound",
                 0,
                 {{1, Key::RIGHT, press},
                  {2, Key::RIGHT, press},
                  {3, Key::RIGHT, press},
                  {4, Key::RIGHT, press}},
                 {Page::system, 90}},
        Sequence{"PageKeysTurnOnceAPress",
                 0,
                 {{1, Key::RIGHT, press}, {600, Key::RIGHT, repeat}, {1000, Key::RIGHT, hold}},
                 {Page::cpu, 90}},
        Sequence{"K3ThenK4", 0, {{1, Key::K3, press}, {2, Key::K4, press}}, {Page::network, 90}},
        Sequence{"LAndRDoNothing", 0, {{1, Key::L, press}, {2, Key::R, press}}, {Page::system, 90}},
        Sequence{"BrightnessStopsAtTheTop",
                 0,
                 {{1, Key::UP, press}, {500, Key::UP, repeat}, {600, Key::UP, repeat}},
                 {Page::system, 100}},
        Sequence{"BrightnessStopsAtTheBottom",
                 0,
                 {{1, Key::DOWN, press},
                  {500, Key::DOWN, repeat},
                  {600, Key::DOWN, repeat},
                  {700, Key::DOWN, repeat},
                  {800, Key::DOWN, repeat},
                  {900, Key::DOWN, repeat},
                  {1000, Key::DOWN, repeat},
                  {1100, Key::DOWN, repeat},
                  {1200, Key::DOWN, repeat},
                  {1300, Key::DOWN, repeat}},
                 {Page::system, 10}},
        Sequence{"CenterOffThenAnyKeyOnAndNothingElse",
                 0,
                 {{1, Key::Center, press}, {2, Key::Center, release}, {3, Key::RIGHT, press}},
                 {Page::system, 90}},
        Sequence{"TheWakingKeysRepeatsDoNothing",
                 0,
                 {{1, Key::Center, press},
                  {2, Key::Center, release},
                  {10, Key::UP, press},
                  {510, Key::UP, repeat},
                  {610, Key::UP, repeat},
                  {700, Key::UP, release},
                  {800, Key::UP, press}},
                 {Page::system, 100}},
        Sequence{"SleepsAfterTheTime", 1000, {{1001, Key::L, release}}, {Page::system, 0}},
        Sequence{"AKeyPutsSleepOff",
                 1000,
                 {{900, Key::L, press}, {1899, Key::L, release}},
                 {Page::system, 90}},
        Sequence{"AReleaseDoesNotCountAsAKey",
                 1000,
                 {{900, Key::L, release}, {1001, Key::L, release}},
                 {Page::system, 0}},
        Sequence{"AClockSetBackCountsFromItsNewTime",
                 1000,
                 {{50'000, Key::L, press}, {10'000, Key::L, release}, {11'000, Key::L, release}},
                 {Page::system, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
