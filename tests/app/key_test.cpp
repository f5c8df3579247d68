// The key panel in-process on the simulated board: the board is brought up as the demo does,
// keys are moved at simulated times, and Key_Task runs until the board's stop handler throws
// hatsim::Stopped. Each frame the panel receives is kept as the picture a person would see.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "app/key.h"
#include "board/cx_lgpio.h"
#include "board/lgpio_api.h"
#include "gui/lcd_gui.h"
#include "sim/sim.h"
#include "tests/app/support.h"
#include "tests/support/board.h"
#include "tests/support/picture.h"
#include "tests/support/stdout_capture.h"

namespace {

using apptest::key_screen;
using apptest::names;
using hatsim::Key;
using testsupport::differences;
using testsupport::output_of;

// One frame transfer on the 8 MHz link: 115,200 bytes take 0.1152 s, plus the window commands
// and the per-transfer costs of the board.
constexpr double frame_floor = 115200 * 8 / 8e6;
constexpr double frame_ceiling = frame_floor + 0.005;
constexpr double confirm_wait = 0.010;

// Enough room in the trace for some 80 ms of polling.
hatsim::BoardConfig big_trace(hatsim::BoardConfig config) {
    config.trace_capacity = 100000;
    return config;
}

struct Shot {
    double time;
    apptest::Picture picture;
};

class KeyPanel : public testing::Test {
protected:
    void SetUp() override {
        testsupport::bring_up({.board = config_, .keys = true});
        hatsim::on_frame([this](std::uint64_t, double time) {
            shots_.push_back({time, testsupport::panel_view()});
        });
        start_ = hatsim::now();
    }

    void TearDown() override { hatsim::on_frame(nullptr); }

    // Runs Key_Task until `seconds` after the start of the test; returns what it printed.
    std::string run_for(double seconds) {
        hatsim::stop_at(start_ + seconds);
        return output_of([] {
            try {
                Key_Task();
            } catch (const hatsim::Stopped &) {
            }
        });
    }

    double at(double seconds) const { return start_ + seconds; }

    // The keys shown green in each frame after the key-test screen's first one.
    std::vector<std::string> green_per_frame() const {
        std::vector<std::string> out;
        for (std::size_t i = 1; i < shots_.size(); ++i) {
            out.push_back(names(apptest::green_keys(shots_[i].picture)));
        }
        return out;
    }

    hatsim::BoardConfig config_ = big_trace(testsupport::board_with_chips({0, 4}));
    std::vector<Shot> shots_;
    double start_ = 0;
};

TEST(KeyInit, PrintsAndClaimsEveryKeyAsPulledUpInputDownBeforeRight) {
    hatsim::reset(testsupport::board_with_chips({0, 4}));
    output_of(Lgpio_export);
    hatsim::clear_trace();
    EXPECT_EQ(output_of(Key_Init), "Key Init\r\n");

    std::vector<int> claimed;
    for (const hatsim::TraceEntry &e : hatsim::trace()) {
        ASSERT_EQ(e.call, hatsim::Call::GpioClaimInput) << hatsim::call_name(e.call);
        EXPECT_EQ(e.args[1], LG_SET_PULL_UP);
        claimed.push_back(static_cast<int>(e.args[2]));
    }
    std::vector<int> in_claim_order;
    for (const Key k : {Key::K1, Key::K2, Key::K3, Key::K4, Key::L, Key::R, Key::UP, Key::LEFT,
                        Key::DOWN, Key::RIGHT, Key::Center}) {
        in_claim_order.push_back(testsupport::wire_of(k).gpio);
    }
    EXPECT_EQ(claimed, in_claim_order);
    for (const testsupport::KeyWire &k : testsupport::key_wiring) {
        EXPECT_EQ(hatsim::line(k.gpio).mode, hatsim::LineMode::input) << k.name;
    }
}

TEST_F(KeyPanel, ScreenShowsEveryKeyBlackOnWhiteBeforeKeyTaskIsPrinted) {
    const std::string out = run_for(0.5);
    EXPECT_EQ(out, "Key Task\r\n");
    ASSERT_EQ(shots_.size(), 1u);
    EXPECT_EQ(differences(shots_[0].picture, key_screen()), "");
    EXPECT_GE(shots_[0].time - start_, frame_floor);
    EXPECT_LE(shots_[0].time - start_, frame_ceiling);
}

TEST_F(KeyPanel, EachKeyIsGreenWhileHeldBlackAfterReleaseAndPrintsOncePerPress) {
    constexpr double first = 0.5, spacing = 0.5, hold = 0.25;
    std::string expected = "Key Task\r\n";
    for (std::size_t i = 0; i < apptest::keys.size(); ++i) {
        hatsim::press(apptest::keys[i].key, at(first + i * spacing));
        hatsim::release(apptest::keys[i].key, at(first + i * spacing + hold));
        expected += apptest::press_line(apptest::keys[i].key);
    }
    EXPECT_EQ(run_for(first + apptest::keys.size() * spacing), expected);

    ASSERT_EQ(shots_.size(), 1 + 2 * apptest::keys.size());
    for (std::size_t i = 0; i < apptest::keys.size(); ++i) {
        const Key key = apptest::keys[i].key;
        SCOPED_TRACE(std::string(testsupport::wire_of(key).name));
        const Shot &down = shots_[1 + 2 * i], &up = shots_[2 + 2 * i];
        EXPECT_EQ(differences(down.picture, key_screen({key})), "");
        EXPECT_EQ(differences(up.picture, key_screen()), "");
        // A press is confirmed after the 10 ms wait and then shown with one frame; a release is
        // shown at once.
        const double pressed = at(first + i * spacing), released = pressed + hold;
        EXPECT_GE(down.time - pressed, confirm_wait + frame_floor);
        EXPECT_LE(down.time - pressed, confirm_wait + frame_ceiling);
        EXPECT_GE(up.time - released, frame_floor);
        EXPECT_LE(up.time - released, frame_ceiling);
    }
}

struct GlitchCase {
    double seconds;
    bool taken;
};
void PrintTo(const GlitchCase &c, std::ostream *os) {
    *os << c.seconds * 1000 << " ms";
}

class KeyGlitch : public KeyPanel, public testing::WithParamInterface<GlitchCase> {};

TEST_P(KeyGlitch, OnlyALowLevelThatOutlastsTheConfirmationWaitIsAPress) {
    hatsim::glitch(Key::K2, at(0.5), GetParam().seconds);
    const std::string out = run_for(1.0);
    if (GetParam().taken) {
        EXPECT_EQ(out, "Key Task\r\nK2 Press\r\n");
        EXPECT_EQ(green_per_frame(), (std::vector<std::string>{"K2", "(none)"}));
    } else {
        EXPECT_EQ(out, "Key Task\r\n");
        EXPECT_EQ(shots_.size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Durations, KeyGlitch,
                         testing::Values(GlitchCase{0.002, false}, GlitchCase{0.009, false},
                                         GlitchCase{0.015, true}),
                         [](const testing::TestParamInfo<GlitchCase> &info) {
                             return std::to_string(std::lround(info.param.seconds * 1000)) + "ms";
                         });

struct HeldAtStartCase {
    std::vector<Key> held;  // pressed, in this order, before polling begins
    std::string lines;      // what the first pass prints
    std::vector<std::string> frames;
};
void PrintTo(const HeldAtStartCase &c, std::ostream *os) {
    *os << names(c.held);
}

class KeyHeldAtStart : public KeyPanel, public testing::WithParamInterface<HeldAtStartCase> {};

TEST_P(KeyHeldAtStart, IsReportedOnTheFirstPassInTableOrder) {
    for (const Key k : GetParam().held) {
        hatsim::press(k, at(0));
        hatsim::release(k, at(1.0));
    }
    EXPECT_EQ(run_for(0.5), "Key Task\r\n" + GetParam().lines);
    EXPECT_EQ(green_per_frame(), GetParam().frames);
    // The first confirmation follows the screen's frame directly.
    ASSERT_GE(shots_.size(), 2u);
    EXPECT_LE(shots_[1].time - shots_[0].time, confirm_wait + frame_ceiling);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyHeldAtStart,
                         testing::Values(HeldAtStartCase{{Key::K3}, "K3 Press\r\n", {"K3"}},
                                         HeldAtStartCase{
                                             {Key::DOWN, Key::K1, Key::Center},
                                             "K1 Press\r\nDOWN Press\r\nCenter Press\r\n",
                                             {"K1", "K1 DOWN", "K1 DOWN Center"}}),
                         [](const testing::TestParamInfo<HeldAtStartCase> &info) {
                             std::string name;
                             for (const Key k : info.param.held) {
                                 // Appended piece by piece: `"" + std::string` makes GCC 12
                                 // in a Release build report a -Wrestrict overlap that
                                 // cannot happen (GCC bug 105329).
                                 if (!name.empty()) {
                                     name += '_';
                                 }
                                 name += testsupport::wire_of(k).name;
                             }
                             return name;
                         });

TEST_F(KeyPanel, KeysPressedTogetherAreConfirmedInTableOrderInOnePass) {
    // While K1's frame is on its way, DOWN and then K2 go down: the pass goes on after K1 and
    // meets K2 before DOWN, whatever order they were pressed in.
    hatsim::press(Key::K1, at(0.5));
    hatsim::press(Key::DOWN, at(0.55));
    hatsim::press(Key::K2, at(0.58));
    hatsim::release(Key::K1, at(1.5));
    hatsim::release(Key::K2, at(1.8));
    hatsim::release(Key::DOWN, at(2.1));
    const std::string out = run_for(2.5);
    EXPECT_EQ(out, "Key Task\r\nK1 Press\r\nK2 Press\r\nDOWN Press\r\n");
    EXPECT_EQ(green_per_frame(),
              (std::vector<std::string>{"K1", "K1 K2", "K1 K2 DOWN", "K2 DOWN", "DOWN", "(none)"}));
}

TEST_F(KeyPanel, LongHoldPrintsOnceAndTheNextPressPrintsAgain) {
    hatsim::press(Key::UP, at(0.5));
    hatsim::release(Key::UP, at(3.5));
    hatsim::press(Key::UP, at(4.0));
    hatsim::release(Key::UP, at(4.3));
    EXPECT_EQ(run_for(5.0), "Key Task\r\nUP Press\r\nUP Press\r\n");
    EXPECT_EQ(green_per_frame(), (std::vector<std::string>{"UP", "(none)", "UP", "(none)"}));
}

TEST_F(KeyPanel, PollingReadsEachLineTwiceAPassInTableOrderWithoutSleeping) {
    run_for(0.2);  // the screen's frame, then some 80 ms of polling with every key at rest
    const std::vector<hatsim::TraceEntry> calls = hatsim::trace();
    std::size_t first = calls.size();
    for (std::size_t i = calls.size(); i-- > 0;) {
        if (calls[i].call != hatsim::Call::GpioRead) {
            first = i + 1;
            break;
        }
    }
    ASSERT_LT(first, calls.size());
    ASSERT_EQ(calls[first - 1].call, hatsim::Call::SpiWrite) << "polling follows the frame";

    std::vector<int> pass;
    for (const apptest::KeyDef &k : apptest::keys) {
        pass.insert(pass.end(), 2, testsupport::wire_of(k.key).gpio);
    }
    const std::size_t whole = (calls.size() - first) / pass.size() * pass.size();
    ASSERT_GT(whole, 10 * pass.size());
    for (std::size_t i = 0; i < whole; ++i) {
        ASSERT_EQ(static_cast<int>(calls[first + i].args[1]), pass[i % pass.size()])
            << "read " << i;
    }
}

class KeyPanelWithoutChip : public KeyPanel {
protected:
    KeyPanelWithoutChip() { config_.gpiochips = {}; }
};

TEST_F(KeyPanelWithoutChip, ReadErrorsAreNeitherPressNorReleaseAndPollingGoesOn) {
    hatsim::press(Key::UP, at(0.5));
    hatsim::release(Key::UP, at(0.8));
    EXPECT_EQ(run_for(1.5), "Key Task\r\n");
    EXPECT_GE(hatsim::now(), at(1.5));
    EXPECT_EQ(apptest::green_keys(testsupport::panel_view()), std::vector<Key>{});
}

}  // namespace
