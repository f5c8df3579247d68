// The clock example under hatsim: its console lines, what the panel shows, how little goes on
// the link while it runs, and how soon a key's bar shows after the key goes down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "gui/lcd_gui.h"
#include "tests/app/support.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using apptest::Frame;
using apptest::Picture;
using testsupport::RunResult;

constexpr int view = apptest::view;

// The example's screen: the row of key `index` (in its bar order) spans these view rows.
constexpr int rows_y = 52, row_h = 17;
constexpr int bar_x = 74;

bool green(const Picture &picture, int x, int y) {
    return picture.at(x, y) == GREEN;
}

// Columns of green in the bar of key `index`, counted along its middle row.
int bar_length(const Picture &picture, int index) {
    const int y = rows_y + index * row_h + 8;
    int n = 0;
    while (bar_x + n < view && green(picture, bar_x + n, y)) {
        ++n;
    }
    return n;
}

constexpr int key_up = 6, key_k3 = 2, key_left = 8;  // places in the example's bar order

class ClockExample : public testing::Test {
protected:
    RunResult clock(const std::string &keys, double until, std::vector<std::string> args = {}) {
        testsupport::write_file(dir_ / "keys", keys);
        std::vector<std::string> argv = {apptest::built("hatsim"),
                                         "--keys",
                                         (dir_ / "keys").string(),
                                         "--frames",
                                         (dir_ / "frames").string(),
                                         "--trace",
                                         (dir_ / "trace").string(),
                                         "--chips",
                                         "0,4",
                                         "--until",
                                         std::to_string(until),
                                         "--",
                                         apptest::built("lcdhat_clock")};
        argv.insert(argv.end(), args.begin(), args.end());
        return testsupport::run({.argv = argv, .cwd = dir_.path()});
    }

    // Bytes that went over SPI between two simulated times, from the run's trace.
    std::size_t link_bytes(double from, double to) const {
        return apptest::link_bytes(dir_ / "trace", from, to);
    }

    testsupport::TempDir dir_;
};

TEST_F(ClockExample, ShowsHeldKeysAndTheTimeAndSendsOnlyWhatChanged) {
    const RunResult r = clock(
        "2.00 press UP\n2.50 release UP\n"
        "3.00 press K3\n3.00 press LEFT\n3.40 release K3\n3.60 release LEFT\n"
        "4.00 glitch R 5ms\n",
        6.0);
    ASSERT_EQ(r.status, 0) << r.err;
    // A key's time held runs from when it was first seen down to when it was seen up again,
    // each on a 10 ms tick (a little longer where the tick drew an update).
    EXPECT_EQ(r.out,
              "UP Press\nUP held 0.49 s\nK3 Press\nLEFT Press\nK3 held 0.40 s\nLEFT held 0.60 s\n");
    EXPECT_NE(r.err.find(", 0 protocol warnings"), std::string::npos) << r.err;

    const auto frames = apptest::frames_in(dir_ / "frames");
    ASSERT_GT(frames.size(), 100u);
    // The first frame is the whole screen, after the 1.52 s of bring-up and 115 ms of link.
    EXPECT_NEAR(frames[0].time, 1.52 + 0.1152, 0.001);

    // UP's bar grows while it is held and is gone once it is let go; the others stay empty.
    int longest_up = 0;
    for (const Frame &f : frames) {
        if (f.time > 2.0 && f.time < 2.5) {
            const Picture picture = apptest::read_frame(f.file);
            longest_up = std::max(longest_up, bar_length(picture, key_up));
            EXPECT_EQ(bar_length(picture, key_k3), 0);
        }
    }
    EXPECT_GE(longest_up, 45);  // a pixel a 10 ms tick for about 0.48 s
    const auto during_both =
        std::find_if(frames.begin(), frames.end(), [](const Frame &f) { return f.time > 3.3; });
    ASSERT_NE(during_both, frames.end());
    const auto both = apptest::read_frame(std::prev(during_both)->file);
    EXPECT_GT(bar_length(both, key_k3), 0);
    EXPECT_GT(bar_length(both, key_left), 0);
    EXPECT_EQ(bar_length(both, key_up), 0);
    const auto last = apptest::read_frame(frames.back().file);
    for (int k = 0; k < 11; ++k) {
        EXPECT_EQ(bar_length(last, k), 0) << "key " << k;
    }

    // With no key held the screen changes ten times a second by a tenth's segment and once a
    // second by the digits: a few kilobytes a second, where one whole frame is 115,200 bytes.
    const double idle_per_second = static_cast<double>(link_bytes(4.1, 6.0)) / 1.9;
    std::printf("link while idle: %.0f bytes per second\n", idle_per_second);
    EXPECT_LT(idle_per_second, 8000);
}

TEST_F(ClockExample, ShowsAPressWithinTwoTicks) {
    // Presses of Center at every phase of the example's 10 ms tick.
    constexpr int presses = 12;
    std::vector<double> at;
    std::string keys;
    for (int i = 0; i < presses; ++i) {
        at.push_back(2.0 + 0.25 * i + 0.00083 * i);
        keys += std::to_string(at.back()) + " press Center\n" + std::to_string(at.back() + 0.1) +
                " release Center\n";
    }
    const RunResult r = clock(keys, at.back() + 0.2);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto frames = apptest::frames_in(dir_ / "frames");
    std::vector<double> latency;
    auto f = frames.begin();
    for (const double press : at) {
        f = std::find_if(f, frames.end(), [&](const Frame &frame) {
            return frame.time >= press && bar_length(apptest::read_frame(frame.file), 10) > 0;
        });
        ASSERT_NE(f, frames.end()) << "Center's bar never showed after " << press;
        latency.push_back(f->time - press);
        // On to the frames after the release, when the bar is gone.
        f = std::find_if(f, frames.end(), [&](const Frame &frame) {
            return frame.time >= press + 0.1 &&
                   bar_length(apptest::read_frame(frame.file), 10) == 0;
        });
    }
    std::sort(latency.begin(), latency.end());
    std::printf(
        "press to visible in the clock example (simulated): median %.2f ms, %.2f to "
        "%.2f ms over %d presses\n",
        latency[latency.size() / 2] * 1e3, latency.front() * 1e3, latency.back() * 1e3, presses);
    // A press is confirmed on its second low tick and sent at once: two ticks of 10 ms, each
    // perhaps lengthened by an update (the digits and tenths at a new second, under 4 ms).
    EXPECT_LT(latency.back(), 2 * (0.010 + 0.004) + 0.001);
    EXPECT_GT(latency.front(), 0.010);
}

TEST_F(ClockExample, RunsAtAFasterClockAndRefusesOneTheControllerCannotTake) {
    const RunResult fast = clock("2.00 press UP\n2.20 release UP\n", 2.5, {"32000000"});
    ASSERT_EQ(fast.status, 0) << fast.err;
    EXPECT_EQ(fast.out, "UP Press\nUP held 0.19 s\n");
    const auto frames = apptest::frames_in(dir_ / "frames");
    ASSERT_FALSE(frames.empty());
    // The whole first frame takes a quarter of the time at 32 MHz.
    EXPECT_NEAR(frames[0].time, 1.52 + 0.1152 / 4, 0.001);

    // A speed the controller cannot take is refused before anything starts.
    std::filesystem::remove_all(dir_ / "frames");
    const RunResult refused = clock("", 2.0, {"80000000"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("80000000 Hz is outside the panel's 1000 to 62500000 Hz\n"),
              std::string::npos)
        << refused.err;
    EXPECT_TRUE(apptest::frames_in(dir_ / "frames").empty());

    const RunResult junk = clock("", 2.0, {"fast"});
    EXPECT_EQ(junk.status, 2);
    EXPECT_NE(junk.err.find("'fast' is not a number of Hz"), std::string::npos) << junk.err;
}

}  // namespace
