// lcdhat::Keys on the simulated board's lines with a clock of the test's own: the debounce,
// repeats, holds and releases are timed on the clock given, not on the board's; lines that
// cannot be claimed are errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lcdhat/board.h"
#include "lcdhat/keys.h"
#include "sim/sim.h"
#include "tests/support/board.h"

namespace {

// Times key events by hand: the fixture gives Keys a clock that reads now_, set() changes a
// simulated line, and at() moves now_ and drains poll() into a list. Each expectation is thus the
// exact events of one chosen instant. A line must be set before the at() that is to see it. The
// KeysClaims tests need no clock and look only at what Keys::open accepts, refuses or lists.
lcdhat::BoardOptions family_option(lcdhat::PiFamily family) {
    lcdhat::BoardOptions options;
    options.family = family;
    return options;
}

using lcdhat::Board;
using lcdhat::Key;
using lcdhat::KeyAction;
using lcdhat::KeyEvent;

// The clock counts nanoseconds, so `t0 + 9 * ms` is 9,000,000 past t0.
constexpr std::uint64_t ms = 1'000'000;

// The simulator is reset before the board opens. A failed open is recorded without stopping the
// test, and null is returned.
std::shared_ptr<Board> fresh_board() {
    hatsim::reset(testsupport::board_with_chips({0}));
    auto board = Board::open_shared(family_option(lcdhat::PiFamily::earlier));
    EXPECT_TRUE(board) << board.error().message;
    return board ? *board : nullptr;
}

hatsim::Key sim_key(Key key) {
    return *hatsim::key_from_name(lcdhat::key_name(key));
}

struct Seen {
    Key key;
    KeyAction action;
    std::uint32_t held_ms;
    bool operator==(const Seen &) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Seen.
void PrintTo(const Seen &s, std::ostream *os) {
    *os << lcdhat::key_name(s.key) << " " << lcdhat::action_name(s.action) << " " << s.held_ms;
}

class InjectedClock : public testing::Test {
protected:
    void SetUp() override {
        board_ = fresh_board();
        lcdhat::KeysOptions options;
        // Captures `this`, not a value, so later changes to now_ reach the Keys already open.
        options.clock = [this] { return now_; };
        auto keys = lcdhat::Keys::open(board_, std::move(options));
        ASSERT_TRUE(keys) << keys.error().message;
        keys_ = std::make_unique<lcdhat::Keys>(std::move(*keys));
    }
    // The clock moves to `at`, then the keys are read once; every event queued by then.
    std::vector<Seen> at(std::uint64_t at_ns) {
        now_ = at_ns;
        std::vector<Seen> out;
        // Drains until poll() is empty, so nothing queued here shows up in the next at().
        for (auto e = keys_->poll(); e; e = keys_->poll()) {
            out.push_back({e->key, e->action, e->held_ms});
        }
        return out;
    }
    void set(Key key, bool down) {
        // The board's own time hardly moves: the keys go down or up at once on it.
        (down ? hatsim::press : hatsim::release)(sim_key(key), hatsim::now());
        // Carries the board's time past the change just scheduled; now_ stays put, so no debounce
        // time passes.
        board_->sleep(std::chrono::microseconds(1));
    }

    // Declared before keys_, so it is destroyed after it.
    std::shared_ptr<Board> board_;
    std::unique_ptr<lcdhat::Keys> keys_;
    // Equal to the tests' t0, so the first at(t0) leaves the clock where it was at open.
    std::uint64_t now_ = 1'000 * ms;
};

TEST_F(InjectedClock, DebounceRepeatsHoldAndReleaseFollowTheGivenClock) {
    const std::uint64_t t0 = 1'000 * ms;
    set(Key::UP, true);
    // This first read finds the key down and starts the debounce; held times count from here, not
    // from the press at 10 ms.
    EXPECT_EQ(at(t0), std::vector<Seen>{});
    EXPECT_EQ(at(t0 + 9 * ms), std::vector<Seen>{}) << "not yet 10 ms down";
    EXPECT_EQ(at(t0 + 10 * ms), (std::vector<Seen>{{Key::UP, KeyAction::press, 0}}));
    EXPECT_EQ(at(t0 + 499 * ms), std::vector<Seen>{});
    // A repeat carries the time it was due, 500, not the 505 of the read; the release below
    // carries its read's own 1234.
    EXPECT_EQ(at(t0 + 505 * ms), (std::vector<Seen>{{Key::UP, KeyAction::repeat, 500}}));
    // Away from 505 to 1050 ms: the hold at 1000, and of the repeats due only the latest.
    EXPECT_EQ(at(t0 + 1050 * ms), (std::vector<Seen>{{Key::UP, KeyAction::hold, 1000},
                                                     {Key::UP, KeyAction::repeat, 1000}}));
    set(Key::UP, false);
    // The repeat read at 1050 ms was taken: the one due at 1200 comes before the release.
    EXPECT_EQ(at(t0 + 1234 * ms), (std::vector<Seen>{{Key::UP, KeyAction::repeat, 1200},
                                                     {Key::UP, KeyAction::release, 1234}}));
}

TEST_F(InjectedClock, AGlitchShorterThanTheDebounceIsNoPressAndTheClockNeverGoesBack) {
    const std::uint64_t t0 = 1'000 * ms;
    set(Key::K2, true);
    EXPECT_EQ(at(t0 + 1 * ms), std::vector<Seen>{});
    set(Key::K2, false);
    // This read must see the key up: without it, the reads at 1 and 12 ms would both find it down,
    // 11 ms apart, enough for a press.
    EXPECT_EQ(at(t0 + 8 * ms), std::vector<Seen>{});
    set(Key::K2, true);
    EXPECT_EQ(at(t0 + 12 * ms), std::vector<Seen>{}) << "down again from 12 ms: a new debounce";
    // An unsigned 5 - 12 would wrap to a huge time and confirm the press at once.
    EXPECT_EQ(at(t0 + 5 * ms), std::vector<Seen>{}) << "a clock that went back is held";
    // Exactly 10 ms after the read at 12, so the step back to 5 did not move the debounce's start.
    EXPECT_EQ(at(t0 + 22 * ms), (std::vector<Seen>{{Key::K2, KeyAction::press, 0}}));
    EXPECT_TRUE(keys_->held(Key::K2));
    EXPECT_FALSE(keys_->held(Key::K3));
}

// Center is set before K1 but reported after it, so the order of pressing plays no part.
TEST_F(InjectedClock, KeysConfirmedInOneReadComeInKeyOrder) {
    const std::uint64_t t0 = 1'000 * ms;
    set(Key::Center, true);
    set(Key::K1, true);
    EXPECT_EQ(at(t0), std::vector<Seen>{});
    EXPECT_EQ(at(t0 + 10 * ms), (std::vector<Seen>{{Key::K1, KeyAction::press, 0},
                                                   {Key::Center, KeyAction::press, 0}}));
}

TEST(KeysClaims, LinesHeldElsewhereAreAnErrorOrListedWhereAPartialOpenIsAsked) {
    const auto board = fresh_board();
    // A second board, opened apart from the shared one, holds LEFT; it must outlive both opens
    // below for the line to stay busy.
    auto other = Board::open(family_option(lcdhat::PiFamily::earlier));
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->claim_input(lcdhat::key_gpio(Key::LEFT)));

    const auto refused = lcdhat::Keys::open(board);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, lcdhat::Errc::busy);
    EXPECT_NE(refused.error().message.find("key LEFT"), std::string::npos)
        << refused.error().message;

    lcdhat::KeysOptions partial;
    partial.partial = true;
    auto keys = lcdhat::Keys::open(board, std::move(partial));
    ASSERT_TRUE(keys) << keys.error().message;
    // One missing line is enough for the keys not to be grouped.
    EXPECT_FALSE(keys->grouped());
    const auto errors = keys->claim_errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].key, Key::LEFT);
    EXPECT_EQ(errors[0].error.lgpio, hatsim::error::gpio_busy);
}

TEST(KeysClaims, OptionsOutOfRangeAreRefused) {
    const auto board = fresh_board();
    // One value too low and one too high.
    for (const int poll : {2, 101}) {
        lcdhat::KeysOptions options;
        options.idle_poll_ms = poll;
        const auto keys = lcdhat::Keys::open(board, std::move(options));
        ASSERT_FALSE(keys);
        EXPECT_EQ(keys.error().code, lcdhat::Errc::out_of_range);
    }
    EXPECT_EQ(lcdhat::Keys::open(nullptr).error().code, lcdhat::Errc::invalid_argument);
}

}  // namespace
