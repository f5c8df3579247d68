// The keys as events on the simulated board, in-process: key scripts move the keys at simulated
// times and Keys_wait is read until the board stops; each event is checked with the time at
// which it came and the time held that it carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "board/cx_lgpio.h"
#include "board/lgpio_api.h"
#include "keys/keys.h"
#include "sim/sim.h"
#include "tests/support/board.h"
#include "tests/support/stdout_capture.h"

namespace {

using testsupport::CapturedStdout;

// A press is seen at the first read after it (reads come every 3 ms while a program waits) and
// confirmed 10 ms later; a release at the first read after it.
constexpr double read_period = 0.003;
constexpr double debounce = 0.010;
// The board's own cost of the calls between two reads (microseconds each).
constexpr double call_slack = 0.0001;

struct Seen {
    Key_Event event;
    double time;
};

// An expected event: `at` is the earliest time it may come (the scripted time, plus the
// debounce for a press); it must come within one read period of that. held_ms is exact for
// repeats and holds (they are timed from when the key was seen down) and within a read period
// for a release.
struct Expect {
    Key key;
    Key_Action action;
    double at;
    std::uint32_t held_ms = 0;
};

std::string describe(const std::vector<Seen> &seen) {
    std::string out;
    for (const Seen &s : seen) {
        char line[80];
        std::snprintf(line, sizeof line, "  %.4f %s %s held %u\n", s.time, Key_name(s.event.key),
                      Key_action_name(s.event.action), s.event.held_ms);
        out += line;
    }
    return out;
}

// Every event until the board's clock reaches `until`, waiting with `timeout_ms` a call.
std::vector<Seen> events_until(double until, int timeout_ms = -1) {
    std::vector<Seen> seen;
    hatsim::stop_at(until);
    try {
        for (;;) {
            Key_Event e{};
            if (Keys_wait(e, timeout_ms)) {
                seen.push_back({e, hatsim::now()});
            }
        }
    } catch (const hatsim::Stopped &) {
    }
    return seen;
}

class KeyEvents : public testing::Test {
protected:
    void SetUp() override {
        hatsim::reset(testsupport::board_with_chips({0}));
        testsupport::QuietStdout quiet;
        Lgpio_export();
        Keys_set_timing(500, 100, 1000);
        Keys_set_idle_poll(3);  // Keys_Init keeps what an earlier test set
        CapturedStdout out;
        Keys_Init();
        init_output_ = out.text();
    }

    void script(const std::string &text) {
        const hatsim::KeyScript parsed = hatsim::parse_key_script(text);
        ASSERT_TRUE(parsed.events) << parsed.error.message;
        hatsim::schedule(*parsed.events);
    }

    std::string init_output_;
};

void expect_events(const std::vector<Seen> &seen, const std::vector<Expect> &expected) {
    ASSERT_EQ(seen.size(), expected.size()) << describe(seen);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Expect &x = expected[i];
        const Seen &s = seen[i];
        SCOPED_TRACE("event " + std::to_string(i) + "\n" + describe(seen));
        EXPECT_EQ(s.event.key, x.key);
        EXPECT_EQ(s.event.action, x.action);
        EXPECT_GE(s.time, x.at);
        EXPECT_LE(s.time, x.at + read_period + call_slack);
        const double held_slack = x.action == Key_Action::release ? read_period * 1000 : 0;
        EXPECT_LE(std::fabs(double(s.event.held_ms) - double(x.held_ms)), held_slack);
    }
}

struct Timing {
    int repeat_delay, repeat_interval, hold;
};

struct ScriptCase {
    const char *name;
    const char *script;
    double until;
    std::vector<Expect> expected;
    Timing timing{500, 100, 1000};
};
void PrintTo(const ScriptCase &c, std::ostream *os) {
    *os << c.name;
}

using A = Key_Action;
constexpr double press_at = 1.0;
constexpr double confirmed = press_at + debounce;

// Repeats of a key pressed at press_at, at delay + k * interval held, up to `last` ms held.
std::vector<Expect> repeats(Key key, int delay, int interval, int last) {
    std::vector<Expect> out;
    for (int held = delay; held <= last; held += interval) {
        out.push_back({key, A::repeat, press_at + held / 1000.0, std::uint32_t(held)});
    }
    return out;
}

std::vector<Expect> join(std::initializer_list<std::vector<Expect>> parts) {
    std::vector<Expect> out;
    for (const auto &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

class KeyScripts : public KeyEvents, public testing::WithParamInterface<ScriptCase> {};

TEST_P(KeyScripts, GiveTheEventsInOrder) {
    const ScriptCase &c = GetParam();
    Keys_set_timing(c.timing.repeat_delay, c.timing.repeat_interval, c.timing.hold);
    script(c.script);
    expect_events(events_until(c.until), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, KeyScripts,
    testing::Values(
        ScriptCase{"press_and_release",
                   "1.000 press UP\n1.300 release UP\n",
                   2.0,
                   {{Key::UP, A::press, confirmed}, {Key::UP, A::release, 1.300, 300}}},
        ScriptCase{"every_key_by_its_line",
                   "1.0 press K1\n1.1 release K1\n1.2 press K4\n1.3 release K4\n"
                   "1.4 press Center\n1.5 release Center\n1.6 press LEFT\n1.7 release LEFT\n",
                   2.0,
                   {{Key::K1, A::press, 1.0 + debounce},
                    {Key::K1, A::release, 1.1, 100},
                    {Key::K4, A::press, 1.2 + debounce},
                    {Key::K4, A::release, 1.3, 100},
                    {Key::Center, A::press, 1.4 + debounce},
                    {Key::Center, A::release, 1.5, 100},
                    {Key::LEFT, A::press, 1.6 + debounce},
                    {Key::LEFT, A::release, 1.7, 100}}},
        ScriptCase{"glitches_shorter_than_the_debounce_are_ignored",
                   "1.000 glitch K1 2ms\n1.100 glitch R 8ms\n1.200 glitch K2 1ms\n",
                   2.0,
                   {}},
        ScriptCase{"held_long_repeats_then_holds_once",
                   "1.000 press Center\n2.250 release Center\n", 3.0,
                   join({{{Key::Center, A::press, confirmed}},
                         repeats(Key::Center, 500, 100, 900),
                         {{Key::Center, A::hold, 2.0, 1000}},
                         repeats(Key::Center, 1000, 100, 1200),
                         {{Key::Center, A::release, 2.250, 1250}}})},
        ScriptCase{"two_keys_at_once",
                   "1.000 press K1\n1.000 press K2\n1.100 release K2\n1.200 release K1\n",
                   2.0,
                   {{Key::K1, A::press, confirmed},
                    {Key::K2, A::press, confirmed},
                    {Key::K2, A::release, 1.100, 100},
                    {Key::K1, A::release, 1.200, 200}}},
        ScriptCase{"overlapping_keys_in_the_order_they_happen",
                   "1.000 press RIGHT\n1.050 press L\n1.120 release RIGHT\n1.150 release L\n",
                   2.0,
                   {{Key::RIGHT, A::press, confirmed},
                    {Key::L, A::press, 1.050 + debounce},
                    {Key::RIGHT, A::release, 1.120, 120},
                    {Key::L, A::release, 1.150, 100}}},
        ScriptCase{"a_key_down_from_the_start_is_pressed",
                   "0 press DOWN\n0.2 release DOWN\n",
                   1.0,
                   {{Key::DOWN, A::press, debounce}, {Key::DOWN, A::release, 0.2, 200}}},
        ScriptCase{"own_timing_repeats_sooner",
                   "1.000 press K3\n1.420 release K3\n",
                   2.0,
                   join({{{Key::K3, A::press, confirmed}},
                         repeats(Key::K3, 200, 50, 350),
                         {{Key::K3, A::hold, 1.4, 400}},
                         repeats(Key::K3, 400, 50, 400),
                         {{Key::K3, A::release, 1.420, 420}}}),
                   {200, 50, 400}},
        ScriptCase{"zero_turns_repeats_off",
                   "1.000 press UP\n2.500 release UP\n",
                   3.0,
                   {{Key::UP, A::press, confirmed},
                    {Key::UP, A::hold, 2.0, 1000},
                    {Key::UP, A::release, 2.500, 1500}},
                   {0, 100, 1000}},
        ScriptCase{"zero_interval_turns_repeats_off_and_zero_hold_the_hold",
                   "1.000 press UP\n2.500 release UP\n",
                   3.0,
                   {{Key::UP, A::press, confirmed}, {Key::UP, A::release, 2.500, 1500}},
                   {500, 0, 0}}),
    [](const testing::TestParamInfo<ScriptCase> &info) { return std::string(info.param.name); });

TEST_F(KeyEvents, ClaimsTheElevenLinesAsOneGroupWithThePullUp) {
    EXPECT_EQ(init_output_, "");
    const auto trace = hatsim::trace();
    std::vector<int> claimed;
    for (const hatsim::TraceEntry &e : trace) {
        if (e.call == hatsim::Call::GroupClaimInput) {
            EXPECT_EQ(e.result, 0);
            EXPECT_EQ(e.args[1], LG_SET_PULL_UP);
            claimed = e.gpios;
        }
    }
    std::vector<int> wired;
    for (const Key_Line &l : Key_lines) {
        wired.push_back(l.gpio);
    }
    EXPECT_EQ(claimed, wired);
    for (const Key_Line &l : Key_lines) {
        const hatsim::LineState s = hatsim::line(l.gpio);
        EXPECT_EQ(s.mode, hatsim::LineMode::input) << l.name;
        EXPECT_EQ(s.flags, LG_SET_PULL_UP) << l.name;
        EXPECT_EQ(s.group_leader, Key_gpio(Key::K1)) << l.name;
        EXPECT_EQ(s.group_size, 11) << l.name;
    }
}

// The library's wiring against the simulated board's own, written independently: a wrong line
// or name in either shows here.
TEST(KeyWiring, MatchesTheBoardsWiring) {
    for (std::size_t i = 0; i < Key_count; ++i) {
        const Key key = static_cast<Key>(i);
        const auto board_key = static_cast<hatsim::Key>(i);
        EXPECT_EQ(Key_lines[i].key, key);
        EXPECT_EQ(Key_gpio(key), hatsim::key_gpio(board_key)) << Key_name(key);
        EXPECT_EQ(std::string(Key_name(key)), hatsim::key_name(board_key));
    }
}

TEST(KeyWiring, NamesAsTheDemoPrintsThem) {
    const std::vector<std::pair<Key, std::string>> names{
        {Key::K1, "K1"},     {Key::K2, "K2"},       {Key::K3, "K3"},         {Key::K4, "K4"},
        {Key::L, "L"},       {Key::R, "R"},         {Key::UP, "UP"},         {Key::DOWN, "DOWN"},
        {Key::LEFT, "LEFT"}, {Key::RIGHT, "RIGHT"}, {Key::Center, "Center"},
    };
    for (const auto &[key, name] : names) {
        EXPECT_EQ(Key_name(key), name);
    }
    EXPECT_STREQ(Key_name(static_cast<Key>(11)), "?");
    EXPECT_STREQ(Key_name(static_cast<Key>(-1)), "?");
    EXPECT_EQ(Key_gpio(static_cast<Key>(11)), -1);
}

// Timeouts: 0 just looks, a positive one waits that long on the board's clock, a negative one
// waits until an event comes.
TEST_F(KeyEvents, ZeroTimeoutJustLooks) {
    hatsim::stop_at(100);
    Key_Event e{Key::R, Key_Action::hold, 77};
    const double before = hatsim::now();
    EXPECT_FALSE(Keys_wait(e, 0));
    EXPECT_LT(hatsim::now() - before, call_slack);
    EXPECT_EQ(e.key, Key::R);  // untouched
    EXPECT_EQ(e.held_ms, 77u);
}

TEST_F(KeyEvents, ZeroTimeoutGivesWhatCameWhileTheProgramWasBusy) {
    script("0.100 press L\n0.105 press R\n");
    hatsim::stop_at(100);
    delay(50);
    Key_Event e{};
    EXPECT_FALSE(Keys_wait(e, 0));  // not down yet
    delay(58);
    // Down at 0.100, sampled while the program slept: not yet 10 ms down at 0.108.
    EXPECT_FALSE(Keys_wait(e, 0));
    delay(100);
    // Both confirmed while the program slept on, in the order they went down.
    ASSERT_TRUE(Keys_wait(e, 0));
    EXPECT_EQ(e.key, Key::L);
    EXPECT_EQ(e.action, Key_Action::press);
    ASSERT_TRUE(Keys_wait(e, 0));
    EXPECT_EQ(e.key, Key::R);
    EXPECT_EQ(e.action, Key_Action::press);
    EXPECT_FALSE(Keys_wait(e, 0));
}

TEST_F(KeyEvents, PositiveTimeoutWaitsThatLong) {
    hatsim::stop_at(100);
    const double before = hatsim::now();
    Key_Event e{};
    EXPECT_FALSE(Keys_wait(e, 250));
    EXPECT_GE(hatsim::now() - before, 0.250);
    EXPECT_LT(hatsim::now() - before, 0.250 + call_slack);
}

TEST_F(KeyEvents, PositiveTimeoutEndsAtTheEvent) {
    script("0.100 press K2\n");
    hatsim::stop_at(100);
    Key_Event e{};
    ASSERT_TRUE(Keys_wait(e, 1000));
    EXPECT_EQ(e.key, Key::K2);
    EXPECT_GE(hatsim::now(), 0.100 + debounce);
    EXPECT_LE(hatsim::now(), 0.100 + debounce + read_period + call_slack);
}

TEST_F(KeyEvents, NegativeTimeoutWaitsForTheEvent) {
    script("30.000 press UP\n");
    hatsim::stop_at(100);
    Key_Event e{};
    ASSERT_TRUE(Keys_wait(e, -1));
    EXPECT_EQ(e.key, Key::UP);
    EXPECT_EQ(e.action, Key_Action::press);
    EXPECT_GE(hatsim::now(), 30.0 + debounce);
    EXPECT_LE(hatsim::now(), 30.0 + debounce + read_period + call_slack);
}

// Waiting sleeps through the board: per simulated second, a few hundred reads and sleeps, no
// more; and the sleeps fill the time.
TEST_F(KeyEvents, WaitingSleepsBetweenReads) {
    hatsim::clear_trace();
    Key_Event e{};
    EXPECT_FALSE(Keys_wait(e, 1000));
    int reads = 0, sleeps = 0, other = 0;
    double slept = 0;
    for (const hatsim::TraceEntry &t : hatsim::trace()) {
        if (t.call == hatsim::Call::GroupRead) {
            ++reads;
            EXPECT_EQ(t.result, 11);
        } else if (t.call == hatsim::Call::Sleep) {
            ++sleeps;
            slept += t.args[0];
        } else if (t.call != hatsim::Call::Timestamp) {
            ++other;
        }
    }
    EXPECT_GE(reads, 300);
    EXPECT_LE(reads, 340);
    EXPECT_EQ(sleeps, reads - 1);
    EXPECT_GT(slept, 0.99);
    EXPECT_EQ(other, 0);
}

// The idle poll: while every key is up the lines are read every N ms; once a key is seen down,
// every 3 ms again until all are up, so that only the first sight of a press waits longer.
class IdlePoll : public KeyEvents, public testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        KeyEvents::SetUp();
        Keys_set_idle_poll(GetParam());
    }
    double idle() const { return GetParam() / 1000.0; }
};

std::vector<hatsim::TraceEntry> key_reads() {
    std::vector<hatsim::TraceEntry> reads;
    for (const hatsim::TraceEntry &t : hatsim::trace()) {
        if (t.call == hatsim::Call::GroupRead) {
            reads.push_back(t);
        }
    }
    return reads;
}

std::size_t reads_between(const std::vector<hatsim::TraceEntry> &reads, double from, double to) {
    return static_cast<std::size_t>(std::count_if(
        reads.begin(), reads.end(), [&](const auto &t) { return t.time >= from && t.time < to; }));
}

TEST_P(IdlePoll, ReadsAboutOnceAnIdlePollWhileEveryKeyIsUp) {
    hatsim::clear_trace();
    Key_Event e{};
    EXPECT_FALSE(Keys_wait(e, 1000));
    const std::vector<hatsim::TraceEntry> reads = key_reads();
    // One read at the start and one an idle poll after it, the last at the timeout.
    const double per_second = 1000.0 / GetParam();
    EXPECT_GE(double(reads.size()), per_second) << GetParam() << " ms";
    EXPECT_LE(double(reads.size()), per_second + 2) << GetParam() << " ms";
    for (std::size_t i = 1; i + 1 < reads.size(); ++i) {
        EXPECT_NEAR(reads[i].time - reads[i - 1].time, idle(), 10 * call_slack) << "read " << i;
    }
}

// Presses at every phase of the idle poll: each is reported after the debounce and at most an
// idle poll after that; its release within a 3 ms read, with the time held counted from when
// the key was seen down. Each wait starts the reads afresh, so each press is put at its phase
// from the end of the wait that gave the last release.
TEST_P(IdlePoll, PressComesWithinTheIdlePollAndTheDebounce) {
    constexpr int presses = 12;
    constexpr double held = 0.150;
    constexpr double apart = 0.300;  // a whole number of every idle poll tested
    hatsim::stop_at(100);
    double longest = 0;
    for (int i = 0; i < presses; ++i) {
        // Each press a twelfth of the idle poll later in its phase than the one before.
        const double at = hatsim::now() + apart + idle() * (i + 0.5) / presses;
        hatsim::press(hatsim::Key::K3, at);
        hatsim::release(hatsim::Key::K3, at + held);
        Key_Event press{}, release{};
        ASSERT_TRUE(Keys_wait(press, -1));
        const double press_time = hatsim::now();
        ASSERT_TRUE(Keys_wait(release, -1));
        const double release_time = hatsim::now();
        SCOPED_TRACE("press " + std::to_string(i) + " at " + std::to_string(at));
        ASSERT_EQ(press.action, Key_Action::press);
        ASSERT_EQ(release.action, Key_Action::release);
        const double delay = press_time - at;
        longest = std::max(longest, delay);
        EXPECT_GE(delay, debounce);
        EXPECT_LE(delay, idle() + debounce + 10 * call_slack);
        EXPECT_GE(release_time, at + held);
        EXPECT_LE(release_time, at + held + read_period + call_slack);
        const double seen_down = press_time - debounce;
        EXPECT_NEAR(release.held_ms, (release_time - seen_down) * 1000, 1.0);
    }
    // The phases span the idle poll: the latest press waited nearly all of it for its first read.
    EXPECT_GT(longest, debounce + idle() * 0.8);
}

// Held long: the lines are read every 3 ms from the first sight of the key to its release,
// repeats and the hold come at their times from then, and after the release the reads slow
// down again.
TEST_P(IdlePoll, RepeatsAndHoldsKeepTheirTimes) {
    constexpr double release_at = 2.35;
    script("1.0047 press Center\n2.35 release Center\n");
    hatsim::clear_trace();
    const std::vector<Seen> seen = events_until(3.5);
    ASSERT_GE(seen.size(), 2u) << describe(seen);
    ASSERT_EQ(seen.front().event.action, Key_Action::press) << describe(seen);
    const double seen_down = seen.front().time - debounce;
    std::vector<std::uint32_t> repeats, holds;
    for (std::size_t i = 1; i + 1 < seen.size(); ++i) {
        const Seen &s = seen[i];
        SCOPED_TRACE("event " + std::to_string(i) + "\n" + describe(seen));
        (s.event.action == Key_Action::hold ? holds : repeats).push_back(s.event.held_ms);
        EXPECT_NEAR(s.time, seen_down + s.event.held_ms / 1000.0, 10 * call_slack);
    }
    std::vector<std::uint32_t> every_100ms;
    for (std::uint32_t ms = 500; seen_down + ms / 1000.0 < release_at; ms += 100) {
        every_100ms.push_back(ms);
    }
    EXPECT_EQ(repeats, every_100ms) << describe(seen);
    EXPECT_EQ(holds, std::vector<std::uint32_t>{1000}) << describe(seen);
    EXPECT_EQ(seen.back().event.action, Key_Action::release);
    EXPECT_GE(seen.back().time, release_at);
    EXPECT_LE(seen.back().time, release_at + read_period + call_slack);

    const std::vector<hatsim::TraceEntry> reads = key_reads();
    // Down for 1.2 s from 1.1 s on: a read every 3 ms (and at each repeat and the hold).
    EXPECT_GE(reads_between(reads, 1.1, 2.3), std::size_t(1.2 / read_period) - 2);
    EXPECT_LE(reads_between(reads, 1.1, 2.3), std::size_t(1.2 / read_period) + 20);
    // Up again: once an idle poll (and a read at each Keys_wait's start).
    const std::size_t after = reads_between(reads, 2.4, 3.4);
    EXPECT_LE(double(after), 1.0 / idle() + 2) << GetParam() << " ms";
}

// A glitch shorter than the debounce, seen down by a read, still makes no event, whatever the
// idle poll. Glitches at phases that step by less than their length, so that reads see some.
TEST_P(IdlePoll, GlitchesSeenByAReadAreStillIgnored) {
    const double spacing = idle() + 0.007;  // the glitches are 8 ms long
    const int count = 2 * GetParam() / 7 + 2;
    std::string keys;
    for (int i = 0; i < count; ++i) {
        keys += std::to_string(1.0 + i * spacing) + " glitch K1 8ms\n";
    }
    script(keys);
    hatsim::clear_trace();
    const double end = 1.0 + count * spacing + 0.1;
    const std::vector<Seen> seen = events_until(end);
    EXPECT_TRUE(seen.empty()) << describe(seen);
    int seen_down = 0;
    for (const hatsim::TraceEntry &t : key_reads()) {
        seen_down += (t.bits & 1U) == 0;  // K1 leads the group: bit 0, 0 while it is down
    }
    EXPECT_GT(seen_down, 0) << "no read saw a glitch: the test shows nothing";
}

INSTANTIATE_TEST_SUITE_P(Polls, IdlePoll, testing::Values(3, 20, 100),
                         [](const testing::TestParamInfo<int> &info) {
                             return std::to_string(info.param) + "ms";
                         });

// Outside 3 to 100 ms: said, and the idle poll stays as it was.
TEST_F(KeyEvents, IdlePollOutsideItsRangeIsRefused) {
    Keys_set_idle_poll(50);
    {
        CapturedStdout out;
        for (const int bad : {2, 0, -20, 101, 1000000}) {
            Keys_set_idle_poll(bad);
        }
        EXPECT_EQ(out.text(),
                  "Keys_set_idle_poll: 2 ms is outside 3 to 100 ms; unchanged\r\n"
                  "Keys_set_idle_poll: 0 ms is outside 3 to 100 ms; unchanged\r\n"
                  "Keys_set_idle_poll: -20 ms is outside 3 to 100 ms; unchanged\r\n"
                  "Keys_set_idle_poll: 101 ms is outside 3 to 100 ms; unchanged\r\n"
                  "Keys_set_idle_poll: 1000000 ms is outside 3 to 100 ms; unchanged\r\n");
    }
    hatsim::clear_trace();
    Key_Event e{};
    EXPECT_FALSE(Keys_wait(e, 1000));
    const std::size_t reads = key_reads().size();
    EXPECT_GE(reads, 20u);  // still every 50 ms
    EXPECT_LE(reads, 22u);
}

// Keys_Init starts the keys afresh but keeps the idle poll.
TEST_F(KeyEvents, InitKeepsTheIdlePoll) {
    Keys_set_idle_poll(100);
    Keys_Init();
    hatsim::clear_trace();
    Key_Event e{};
    EXPECT_FALSE(Keys_wait(e, 1000));
    EXPECT_LE(key_reads().size(), 12u);
}

TEST_F(KeyEvents, KeyHeldFromPressToRelease) {
    script("0.100 press K4\n0.300 release K4\n0.400 glitch K1 3ms\n");
    hatsim::stop_at(100);
    const auto held_at = [](double t, Key key) {
        lguSleep(t - hatsim::now());
        return Key_held(key);
    };
    EXPECT_FALSE(held_at(0.050, Key::K4));
    EXPECT_FALSE(held_at(0.101, Key::K4));  // seen down, not confirmed
    EXPECT_TRUE(held_at(0.115, Key::K4));
    EXPECT_FALSE(Key_held(Key::K3));
    EXPECT_TRUE(held_at(0.299, Key::K4));
    EXPECT_FALSE(held_at(0.301, Key::K4));
    EXPECT_FALSE(held_at(0.401, Key::K1));
    EXPECT_FALSE(held_at(0.415, Key::K1));
    EXPECT_FALSE(Key_held(static_cast<Key>(42)));
    // What Key_held saw is queued for Keys_wait, in order.
    Key_Event e{};
    ASSERT_TRUE(Keys_wait(e, 0));
    EXPECT_EQ(e.action, Key_Action::press);
    ASSERT_TRUE(Keys_wait(e, 0));
    EXPECT_EQ(e.action, Key_Action::release);
    EXPECT_FALSE(Keys_wait(e, 0));
}

// A program that reads its events slowly gets at most one repeat of a key waiting, the latest
// due, and no run of stale repeats after the key was let go. Press, hold and release are
// never dropped.
TEST_F(KeyEvents, SlowReaderGetsNoBacklogOfRepeats) {
    script("1.000 press UP\n3.000 release UP\n");
    hatsim::stop_at(4.0);
    std::vector<Seen> seen;
    try {
        for (;;) {
            Key_Event e{};
            if (Keys_wait(e, 0)) {
                seen.push_back({e, hatsim::now()});
            }
            delay(250);  // the program's work
        }
    } catch (const hatsim::Stopped &) {
    }
    ASSERT_GE(seen.size(), 3u) << describe(seen);
    EXPECT_EQ(seen.front().event.action, Key_Action::press) << describe(seen);
    EXPECT_EQ(seen.back().event.action, Key_Action::release) << describe(seen);
    int holds = 0;
    std::uint32_t last_held = 0;
    for (std::size_t i = 1; i + 1 < seen.size(); ++i) {
        const Key_Event &e = seen[i].event;
        holds += e.action == Key_Action::hold;
        // A repeat read later carries a later time held: it is the newest, not a stale one.
        if (e.action == Key_Action::repeat) {
            EXPECT_GT(e.held_ms, last_held) << describe(seen);
            last_held = e.held_ms;
        }
    }
    EXPECT_EQ(holds, 1) << describe(seen);
    // One event read every 250 ms over the 2 s held: press, at most 8 repeats and the hold, and
    // the release read at once after it.
    EXPECT_LE(seen.size(), 11u) << describe(seen);
    EXPECT_LT(seen.back().time, 3.0 + 0.26) << describe(seen);
}

// New times apply to a key held now, from where it is: a repeat due sooner comes, and a hold
// that came already does not come again under a longer hold time.
TEST_F(KeyEvents, TimingChangedWhileAKeyIsHeldAppliesToIt) {
    script("1.000 press K1\n3.000 release K1\n");
    Keys_set_timing(0, 0, 300);
    hatsim::stop_at(10);
    Key_Event e{};
    ASSERT_TRUE(Keys_wait(e, -1));
    EXPECT_EQ(e.action, Key_Action::press);
    ASSERT_TRUE(Keys_wait(e, -1));
    EXPECT_EQ(e.action, Key_Action::hold);
    EXPECT_EQ(e.held_ms, 300u);
    Keys_set_timing(400, 100, 1000);
    ASSERT_TRUE(Keys_wait(e, -1));
    EXPECT_EQ(e.action, Key_Action::repeat);
    EXPECT_EQ(e.held_ms, 400u);
    std::vector<Key_Action> rest;
    while (Keys_wait(e, -1) && e.action != Key_Action::release) {
        rest.push_back(e.action);
    }
    EXPECT_EQ(e.action, Key_Action::release);
    EXPECT_EQ(rest, std::vector<Key_Action>(15, Key_Action::repeat));  // 500 to 1900 ms held
}

TEST_F(KeyEvents, NegativeTimesAreRefused) {
    CapturedStdout out;
    Keys_set_timing(-1, 100, 1000);
    Keys_set_timing(500, 100, -5);
    EXPECT_EQ(out.text(),
              "Keys_set_timing: times cannot be negative (-1, 100, 1000); unchanged\r\n"
              "Keys_set_timing: times cannot be negative (500, 100, -5); unchanged\r\n");
    script("1.000 press K1\n1.700 release K1\n");
    // The defaults still hold: the first repeat at 500 ms held.
    const std::vector<Seen> seen = events_until(2.0);
    ASSERT_GE(seen.size(), 2u) << describe(seen);
    EXPECT_EQ(seen[1].event.action, Key_Action::repeat);
    EXPECT_EQ(seen[1].event.held_ms, 500u);
}

// Keys_Init again on the same chip: its group is still there and still read as one; what was
// not read is dropped, and a key down then is pressed anew.
TEST_F(KeyEvents, InitAgainStartsAfresh) {
    script("0.100 press K1\n0.500 release K1\n");
    hatsim::stop_at(10);
    delay(105);
    EXPECT_FALSE(Key_held(Key::K1));  // seen down while the program slept
    delay(95);
    ASSERT_TRUE(Key_held(Key::K1));  // confirmed: the press is queued
    Key_Event e{};
    hatsim::clear_trace();
    {
        CapturedStdout out;
        Keys_Init();
        EXPECT_EQ(out.text(), "");
    }
    ASSERT_TRUE(Keys_wait(e, -1));
    EXPECT_EQ(e.action, Key_Action::press);
    EXPECT_GE(hatsim::now(), 0.200 + debounce);  // seen down anew, confirmed anew
    ASSERT_TRUE(Keys_wait(e, -1));
    EXPECT_EQ(e.action, Key_Action::release);
    bool read_one_by_one = false, read_as_group = false;
    for (const hatsim::TraceEntry &t : hatsim::trace()) {
        read_one_by_one |= t.call == hatsim::Call::GpioRead;
        read_as_group |= t.call == hatsim::Call::GroupRead && t.result == 11;
    }
    EXPECT_TRUE(read_as_group);
    EXPECT_FALSE(read_one_by_one);
}

// Lines claimed one by one before (the demo's Key_Init does so): the group cannot be claimed,
// and the keys are read a line at a time, with the same events.
TEST(KeyClaims, LinesClaimedAloneAreReadOneByOne) {
    hatsim::reset(testsupport::board_with_chips({0}));
    std::string said;
    {
        CapturedStdout out;
        Lgpio_export();
        Lgpio_set_pinmode(Key_gpio(Key::K2), board::pin_mode_input);
        Keys_set_timing(500, 100, 1000);
        Keys_Init();
        said = out.text();
    }
    EXPECT_EQ(said, "open pi gpiochip\n");
    const hatsim::KeyScript parsed = hatsim::parse_key_script("1.0 press K2\n1.2 release K2\n");
    hatsim::schedule(*parsed.events);
    hatsim::clear_trace();
    const std::vector<Seen> seen = events_until(2.0);
    ASSERT_EQ(seen.size(), 2u) << describe(seen);
    EXPECT_EQ(seen[0].event.action, Key_Action::press);
    EXPECT_EQ(seen[1].event.action, Key_Action::release);
    EXPECT_NEAR(seen[1].event.held_ms, 200, 3);
    bool group_read = false;
    for (const auto &t : hatsim::trace()) {
        group_read |= t.call == hatsim::Call::GroupRead;
    }
    EXPECT_FALSE(group_read);
}

// A line that another user holds cannot be claimed: said, and the other keys still work.
TEST(KeyClaims, LineHeldElsewhereIsReported) {
    hatsim::reset(testsupport::board_with_chips({0}));
    std::string said;
    {
        CapturedStdout out;
        Lgpio_export();
        const int other = lgGpiochipOpen(0);
        lgGpioClaimOutput(other, 0, Key_gpio(Key::UP), 1);
        Keys_Init();
        said = out.text();
    }
    EXPECT_EQ(said,
              "open pi gpiochip\n"
              "Keys_Init: cannot claim GPIO 13 for key UP: lgpio error -79\r\n");
    const hatsim::KeyScript parsed = hatsim::parse_key_script("0.5 press DOWN\n0.7 release DOWN\n");
    hatsim::schedule(*parsed.events);
    const std::vector<Seen> seen = events_until(2.0);
    // Only DOWN's events: the line that could not be claimed reads as nothing, not as a key.
    ASSERT_EQ(seen.size(), 2u) << describe(seen);
    EXPECT_EQ(seen[0].event.key, Key::DOWN);
    EXPECT_EQ(seen[0].event.action, Key_Action::press);
    EXPECT_EQ(seen[1].event.key, Key::DOWN);
    EXPECT_EQ(seen[1].event.action, Key_Action::release);
}

// Without a GPIO chip open the keys say so once, and a wait still waits its time.
TEST(KeyClaims, NoChipIsSaidOnce) {
    hatsim::reset(testsupport::board_with_chips({0}));
    Gpio_handle = lgGpiochipOpen(7);  // no such chip: lgpio's error code, as Lgpio_export keeps it
    std::string said;
    bool came = true;
    double waited = 0;
    {
        CapturedStdout out;
        Keys_Init();
        const double before = hatsim::now();
        Key_Event e{};
        came = Keys_wait(e, 100);
        waited = hatsim::now() - before;
        said = out.text();
    }
    EXPECT_EQ(said,
              "Keys_Init: no GPIO chip is open (call Lgpio_export first): the keys cannot be "
              "read\r\n");
    EXPECT_FALSE(came);
    EXPECT_GE(waited, 0.100);
}

}  // namespace
