// The keys on their lines: wiring, names, and presses and releases at their scheduled times.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "sim_test_support.h"
#include "tests/support/board.h"

namespace {

using namespace simtest;

// The board's wiring as the tests state it, checked here against the board's own.
using testsupport::key_wiring;
using testsupport::KeyWire;

class Keys : public Board, public testing::WithParamInterface<KeyWire> {};

TEST_P(Keys, EachKeyPullsOnlyItsOwnLineLow) {
    const KeyWire &k = GetParam();
    EXPECT_EQ(hatsim::key_gpio(k.key), k.gpio);
    EXPECT_EQ(hatsim::key_name(k.key), k.name);
    EXPECT_EQ(hatsim::key_from_name(k.name), k.key);
    for (const KeyWire &w : key_wiring) {
        ASSERT_EQ(lgGpioClaimInput(chip, pull_up, w.gpio), 0);
    }
    const auto levels = [&] {
        std::vector<int> out;
        for (const KeyWire &w : key_wiring) {
            out.push_back(lgGpioRead(chip, w.gpio));
        }
        return out;
    };
    const std::vector<int> all_up(std::size(key_wiring), 1);
    EXPECT_EQ(levels(), all_up);

    hatsim::press(k.key, hatsim::now());
    std::vector<int> one_down;
    for (const KeyWire &w : key_wiring) {
        one_down.push_back(w.gpio == k.gpio ? 0 : 1);
    }
    EXPECT_EQ(levels(), one_down);
    EXPECT_TRUE(hatsim::key_down(k.key));

    hatsim::release(k.key, hatsim::now());
    EXPECT_EQ(levels(), all_up);
}

INSTANTIATE_TEST_SUITE_P(AllEleven, Keys, testing::ValuesIn(key_wiring),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(KeyNames, UnknownNamesAreNotKeys) {
    for (const char *name : {"", "k1", "center", "K5", "UP "}) {
        EXPECT_FALSE(hatsim::key_from_name(name).has_value()) << name;
    }
}

TEST_F(Board, KeysMoveAtTheirScheduledTimes) {
    ASSERT_EQ(lgGpioClaimInput(chip, pull_up, 13), 0);
    ASSERT_EQ(lgGpioClaimInput(chip, pull_up, 17), 0);
    ASSERT_EQ(lgGpioClaimInput(chip, 0, 6), 0);
    // Scheduled out of order, and a glitch shorter than a 10 ms debounce.
    hatsim::release(Key::UP, 2.0);
    hatsim::press(Key::UP, 1.0);
    hatsim::glitch(Key::K1, 3.0, 0.002);
    hatsim::press(Key::Center, 0.0);

    struct Sample {
        double at;
        int up, k1;
    };
    for (const Sample s : {Sample{0.5, 1, 1},
                           {1.0, 0, 1},
                           {1.999, 0, 1},
                           {2.0, 1, 1},
                           {3.0, 1, 0},
                           {3.0015, 1, 0},
                           {3.01, 1, 1}}) {
        lguSleep(s.at - hatsim::now());
        EXPECT_EQ(lgGpioRead(chip, 13), s.up) << "UP at " << s.at;
        EXPECT_EQ(lgGpioRead(chip, 17), s.k1) << "K1 at " << s.at;
        EXPECT_EQ(lgGpioRead(chip, 6), 0) << "Center's line has no pull-up: it floats low";
    }
    // An event scheduled in the past is in effect at once, unless a later one is.
    hatsim::press(Key::UP, 0.25);
    EXPECT_EQ(lgGpioRead(chip, 13), 1);
    hatsim::press(Key::UP, hatsim::now() - 0.001);
    EXPECT_EQ(lgGpioRead(chip, 13), 0);
}

}  // namespace
