// lcdhat::Keys sampled between the program's calls: taps during a whole frame's transfer, during
// a sleep and during drawing arrive with their times held; on the simulated board the samples
// cost the board no time and leave its trace as it was; the queue's bound drops the oldest.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lcdhat/board.h"
#include "lcdhat/canvas.h"
#include "lcdhat/keys.h"
#include "lcdhat/panel.h"
#include "sim/sim.h"
#include "tests/support/board.h"

namespace {

using lcdhat::Board;
using lcdhat::Key;
using lcdhat::KeyAction;
using lcdhat::Keys;

constexpr double poll_period = 0.003;  // seconds between samples while a key is down

struct Seen {
    Key key;
    KeyAction action;
    std::uint32_t held_ms;
};

std::string describe(const std::vector<Seen> &seen) {
    std::string out;
    for (const Seen &s : seen) {
        out += "  " + std::string(lcdhat::key_name(s.key)) + " " +
               std::string(lcdhat::action_name(s.action)) + " " + std::to_string(s.held_ms) +
               "\n";
    }
    return out;
}

hatsim::Key sim_key(Key key) {
    return *hatsim::key_from_name(lcdhat::key_name(key));
}

// A tap of `key` from `at` for `seconds`, on the board's clock.
void tap(Key key, double at, double seconds) {
    hatsim::press(sim_key(key), at);
    hatsim::release(sim_key(key), at + seconds);
}

// Every event queued now (wait(0) just looks).
std::vector<Seen> queued(Keys &keys) {
    std::vector<Seen> out;
    for (;;) {
        auto e = keys.wait(0);
        EXPECT_TRUE(e) << e.error().message;
        if (!e || !*e) {
            return out;
        }
        out.push_back({(*e)->key, (*e)->action, (*e)->held_ms});
    }
}

// The events expected of taps, in order: each key's press, then its release held about `ms`.
struct Expect {
    Key key;
    KeyAction action;
    double held_ms = 0;
};

// Presses carry 0; releases within `slack_ms` of the time held.
void expect_events(const std::vector<Seen> &seen, const std::vector<Expect> &expected,
                   double slack_ms) {
    ASSERT_EQ(seen.size(), expected.size()) << describe(seen);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("event " + std::to_string(i) + "\n" + describe(seen));
        EXPECT_EQ(seen[i].key, expected[i].key);
        EXPECT_EQ(seen[i].action, expected[i].action);
        EXPECT_LE(std::fabs(seen[i].held_ms - expected[i].held_ms), slack_ms);
    }
}

std::shared_ptr<Board> board_on(const hatsim::BoardConfig &config) {
    hatsim::reset(config);
    auto board = Board::open_shared();
    EXPECT_TRUE(board) << board.error().message;
    return board ? *board : nullptr;
}

Keys open_keys(const std::shared_ptr<Board> &board, lcdhat::KeysOptions options = {}) {
    auto keys = Keys::open(board, std::move(options));
    EXPECT_TRUE(keys) << keys.error().message;
    return std::move(*keys);
}

// A picture that differs everywhere from the one before: a whole frame to send.
std::vector<std::uint16_t> whole_frame(std::uint16_t seed) {
    std::vector<std::uint16_t> f(lcdhat::panel_pixels);
    for (std::size_t i = 0; i < f.size(); ++i) {
        f[i] = static_cast<std::uint16_t>(i * 2654435761u >> 9 ^ seed);
    }
    return f;
}

// ---------------------------------------------------------------------------------------------
// On the simulated board's own time

class OnBoardTime : public testing::Test {
protected:
    void SetUp() override {
        board_ = board_on(testsupport::board_with_chips({0, 4}));
        auto panel = lcdhat::Panel::open(board_);
        ASSERT_TRUE(panel) << panel.error().message;
        panel_ = std::make_unique<lcdhat::Panel>(std::move(*panel));
        keys_ = std::make_unique<Keys>(open_keys(board_));
        ASSERT_EQ(keys_->sampling(), lcdhat::KeySampling::board_time);
    }
    double now() const { return hatsim::now(); }

    std::shared_ptr<Board> board_;
    std::unique_ptr<lcdhat::Panel> panel_;
    std::unique_ptr<Keys> keys_;
};

TEST_F(OnBoardTime, ATapDuringAWholeFrameArrivesWithItsTimeHeld) {
    const auto frame = whole_frame(1);
    const double start = now() + 0.001;
    tap(Key::K2, start + 0.030, 0.050);
    ASSERT_TRUE(panel_->write(frame, {0, 0, 240, 240}));
    const double took = now() - start;
    EXPECT_GT(took, 0.110) << "a whole frame at 8 MHz takes about 115 ms";
    EXPECT_FALSE(hatsim::key_down(sim_key(Key::K2)));
    expect_events(queued(*keys_), {{Key::K2, KeyAction::press}, {Key::K2, KeyAction::release, 50}},
                  poll_period * 1000);
}

TEST_F(OnBoardTime, TapsDuringASleepAndTwoKeysOverlappingComeInTheOrderTheyHappened) {
    const double start = now();
    tap(Key::K1, start + 0.010, 0.070);      // 10 to 80 ms
    tap(Key::Center, start + 0.040, 0.080);  // 40 to 120 ms
    tap(Key::UP, start + 0.300, 0.050);      // 300 to 350 ms
    board_->sleep(std::chrono::milliseconds(500));
    expect_events(queued(*keys_),
                  {{Key::K1, KeyAction::press},
                   {Key::Center, KeyAction::press},
                   {Key::K1, KeyAction::release, 70},
                   {Key::Center, KeyAction::release, 80},
                   {Key::UP, KeyAction::press},
                   {Key::UP, KeyAction::release, 50}},
                  poll_period * 1000);
}

// A key held through a long sleep: one repeat, the latest, besides the press and the hold.
TEST_F(OnBoardTime, AKeyHeldThroughASleepGivesTheLatestRepeatAndItsHold) {
    const double start = now();
    tap(Key::L, start + 0.010, 1.500);
    board_->sleep(std::chrono::milliseconds(1300));
    const auto seen = queued(*keys_);
    ASSERT_EQ(seen.size(), 3u) << describe(seen);
    EXPECT_EQ(seen[0].action, KeyAction::press);
    EXPECT_EQ(seen[1].action, KeyAction::hold);
    EXPECT_EQ(seen[1].held_ms, 1000u);
    EXPECT_EQ(seen[2].action, KeyAction::repeat);
    EXPECT_EQ(seen[2].held_ms, 1200u) << "the latest repeat due, not the first";
}

// The samples are read from the levels the board kept: the board's time and its trace are the
// same, call for call and time for time, whether keys were tapped or not.
TEST(KeysOnBoardTime, SamplesCostTheBoardNoTimeAndLeaveNoTrace) {
    struct Call {
        double time;
        hatsim::Call call;
        bool operator==(const Call &) const = default;
    };
    const auto run = [](bool tapped) {
        const auto board = board_on(testsupport::board_with_chips({0, 4}));
        auto panel = lcdhat::Panel::open(board);
        EXPECT_TRUE(panel);
        Keys keys = open_keys(board);
        hatsim::clear_trace();
        if (tapped) {
            tap(Key::R, hatsim::now() + 0.020, 0.040);
            tap(Key::DOWN, hatsim::now() + 0.150, 0.200);
        }
        EXPECT_TRUE(panel->write(whole_frame(2), {0, 0, 240, 240}));
        board->sleep(std::chrono::milliseconds(300));
        EXPECT_TRUE(keys.wait(0));  // the samples are taken here
        std::vector<Call> calls;
        for (const hatsim::TraceEntry &t : hatsim::trace()) {
            calls.push_back({t.time, t.call});
        }
        return std::make_pair(calls, queued(keys).size() + 1);
    };
    const auto [quiet, none] = run(false);
    const auto [tapped, four] = run(true);
    EXPECT_EQ(none, 1u);  // the one wait's none
    EXPECT_EQ(four, 4u);
    EXPECT_GT(quiet.size(), 20u);
    EXPECT_TRUE(quiet == tapped) << quiet.size() << " calls against " << tapped.size();
}

// 200 taps while the program sleeps: 400 events for a queue of 256. The oldest 144 go, counted;
// the newest 256 remain, in order, from a press to the last release.
TEST_F(OnBoardTime, PastItsBoundTheQueueDropsTheOldestAndCountsThem) {
    constexpr int taps = 200;
    const double start = now();
    const Key cycle[] = {Key::K1, Key::K2, Key::K3, Key::K4};
    for (int i = 0; i < taps; ++i) {
        tap(cycle[i % 4], start + 0.010 + 0.040 * i, 0.020);
    }
    board_->sleep(std::chrono::milliseconds(40 * taps + 100));
    const auto seen = queued(*keys_);
    EXPECT_EQ(keys_->dropped(), std::uint64_t{2 * taps - Keys::queue_max});
    ASSERT_EQ(seen.size(), Keys::queue_max);
    const int first_kept = taps - static_cast<int>(Keys::queue_max) / 2;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE("event " + std::to_string(i));
        EXPECT_EQ(seen[i].key, cycle[(first_kept + static_cast<int>(i / 2)) % 4]);
        EXPECT_EQ(seen[i].action, i % 2 == 0 ? KeyAction::press : KeyAction::release);
    }
    // Room again: the next tap is queued, nothing more dropped.
    tap(Key::R, now() + 0.010, 0.030);
    board_->sleep(std::chrono::milliseconds(100));
    expect_events(queued(*keys_), {{Key::R, KeyAction::press}, {Key::R, KeyAction::release, 30}},
                  poll_period * 1000);
    EXPECT_EQ(keys_->dropped(), std::uint64_t{2 * taps - Keys::queue_max});
}

TEST(KeysOnBoardTime, AClockOfTheCallersOwnCannotBeTheBoardsTime) {
    const auto board = board_on(testsupport::board_with_chips({0, 4}));
    lcdhat::KeysOptions options;
    options.clock = lcdhat::steady_clock();
    options.sampling = lcdhat::KeySampling::board_time;
    const auto refused = Keys::open(board, std::move(options));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, lcdhat::Errc::unsupported);
    lcdhat::KeysOptions own;
    own.clock = lcdhat::steady_clock();
    EXPECT_EQ(open_keys(board, std::move(own)).sampling(), lcdhat::KeySampling::calls);
}

// ---------------------------------------------------------------------------------------------
// By the sampling thread, in real time (the simulated board on the real-time clock). Nothing
// but the sampling thread calls the board while it runs: the taps are scheduled first, and the
// program draws, sleeps and waits without the board.

class ByThread : public testing::Test {
protected:
    void SetUp() override {
        hatsim::BoardConfig config = testsupport::board_with_chips({0, 4});
        config.clock = hatsim::ClockMode::realtime;
        board_ = board_on(config);
    }
    void start_keys() {
        lcdhat::KeysOptions options;
        options.sampling = lcdhat::KeySampling::thread;
        keys_ = std::make_unique<Keys>(open_keys(board_, std::move(options)));
        ASSERT_EQ(keys_->sampling(), lcdhat::KeySampling::thread);
    }
    void TearDown() override { keys_.reset(); }  // the thread ends before the board goes

    std::shared_ptr<Board> board_;
    std::unique_ptr<Keys> keys_;
};

// On a machine busy with other work (the sanitizers' builds run the suite in parallel) a
// thread's wake-up may come late by tens of milliseconds: here the thread's taps must arrive,
// in order, with about their times; the exact sampling is held on the board's own time above.
constexpr double thread_slack_ms = poll_period * 1000 + 25;

TEST_F(ByThread, ATapDuringDrawingArrivesWithItsTimeHeld) {
    const double start = hatsim::now() + 0.050;
    tap(Key::RIGHT, start + 0.040, 0.050);
    start_keys();
    lcdhat::Canvas canvas;
    int round = 0;
    while (hatsim::now() < start + 0.200) {  // the real-time clock: no call on the board
        canvas.fill_circle(120, 120, 10 + round % 100, static_cast<std::uint16_t>(round));
        ++round;
    }
    expect_events(queued(*keys_),
                  {{Key::RIGHT, KeyAction::press}, {Key::RIGHT, KeyAction::release, 50}},
                  thread_slack_ms);
}

TEST_F(ByThread, TapsDuringASleepAndTwoKeysOverlapping) {
    const double start = hatsim::now() + 0.050;
    tap(Key::K3, start + 0.010, 0.080);    // 10 to 90 ms
    tap(Key::LEFT, start + 0.060, 0.100);  // 60 to 160 ms
    start_keys();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    expect_events(queued(*keys_),
                  {{Key::K3, KeyAction::press},
                   {Key::LEFT, KeyAction::press},
                   {Key::K3, KeyAction::release, 80},
                   {Key::LEFT, KeyAction::release, 100}},
                  thread_slack_ms);
}

TEST_F(ByThread, AWaitEndsAtTheEventItsTimeoutOrTheBoardsClose) {
    const double start = hatsim::now() + 0.050;
    tap(Key::K4, start + 0.050, 0.030);
    start_keys();
    const auto begin = std::chrono::steady_clock::now();
    auto e = keys_->wait(2000);
    ASSERT_TRUE(e && *e);
    EXPECT_EQ((*e)->key, Key::K4);
    EXPECT_EQ((*e)->action, KeyAction::press);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(1000));
    e = keys_->wait(-1);
    ASSERT_TRUE(e && *e);
    EXPECT_EQ((*e)->action, KeyAction::release);
    const auto quiet = std::chrono::steady_clock::now();
    e = keys_->wait(60);
    ASSERT_TRUE(e);
    EXPECT_FALSE(*e);
    EXPECT_GE(std::chrono::steady_clock::now() - quiet, std::chrono::milliseconds(60));
    // A Keys moved keeps its thread; the one moved from answers closed.
    Keys moved = std::move(*keys_);
    EXPECT_EQ(keys_->wait(0).error().code, lcdhat::Errc::closed);
    EXPECT_EQ(moved.sampling(), lcdhat::KeySampling::thread);
    keys_ = std::make_unique<Keys>(std::move(moved));
}

}  // namespace
