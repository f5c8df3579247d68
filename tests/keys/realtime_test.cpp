// The keys' wait in real time under `hatsim --realtime`: what waiting costs in processor time
// and how soon after a press its event arrives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/support.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::RunResult;

// The sanitizers' checks multiply the processor time of every call: a bound on it holds for
// the program as it is built to run, not for a sanitizer build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

struct Probe {
    std::vector<std::pair<std::string, double>> presses;  // key and board time of each press
    double cpu = -1, wall = -1;
};

enum class Reading { group, one_by_one, thread };

Probe probe(const std::string &keys, double seconds, Reading reading = Reading::group,
            int idle_poll_ms = 0) {
    const testsupport::TempDir dir;
    testsupport::write_file(dir / "keys", keys);
    std::vector<std::string> argv{
        apptest::built("hatsim"), "--realtime", "--keys",
        (dir / "keys").string(),  "--",         apptest::built("keys_wait_probe")};
    if (reading == Reading::one_by_one) {
        argv.push_back("--one-by-one");
    } else if (reading == Reading::thread) {
        argv.push_back("--thread");
    }
    if (idle_poll_ms != 0) {
        argv.insert(argv.end(), {"--idle-poll", std::to_string(idle_poll_ms)});
    }
    argv.push_back(std::to_string(seconds));
    const RunResult r = testsupport::run({.argv = argv, .cwd = dir.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    Probe p;
    std::istringstream in(r.out);
    for (std::string word; in >> word;) {
        if (word == "EVENT") {
            std::string key, action;
            unsigned held = 0;
            double at = 0;
            in >> key >> action >> held >> at;
            if (action == "press") {
                p.presses.emplace_back(key, at);
            }
        } else if (word == "cpu") {
            std::string w;
            in >> p.cpu >> w >> p.wall;
        }
    }
    return p;
}

// Waiting for keys that nobody presses: a few hundred short sleeps a second, under 2 % of a
// core, whether the lines are read as one group or one by one, or by the keys' own thread.
TEST(KeysRealTime, WaitingCostsUnderTwoPercentOfACore) {
    if (sanitized) {
        GTEST_SKIP() << "processor time in a sanitizer build is the sanitizers' more than the "
                        "program's";
    }
    // The least of up to three runs: other work on a loaded machine only ever adds to what a
    // wake-up costs (cache and scheduler), so the least is the wait's own cost.
    constexpr int attempts = 3;
    for (const Reading reading : {Reading::group, Reading::one_by_one, Reading::thread}) {
        const char *name = reading == Reading::group        ? "one group read"
                           : reading == Reading::one_by_one ? "one line at a time"
                                                            : "the keys' own thread";
        double least = 1;
        for (int attempt = 0; attempt < attempts && least >= 0.02; ++attempt) {
            const Probe p = probe("", 3.0, reading);
            ASSERT_GT(p.wall, 2.9);
            least = std::min(least, p.cpu / p.wall);
            std::printf("waiting for keys (%s): %.2f %% of a core\n", name, p.cpu / p.wall * 100);
        }
        EXPECT_LT(least, 0.02) << name;
    }
}

// Presses at every phase of the 3 ms read period: each arrives after the 10 ms debounce and,
// in the middle, within 15 ms of the key going down.
TEST(KeysRealTime, PressArrivesWithinFifteenMilliseconds) {
    constexpr int presses = 12;
    std::vector<double> at;
    std::string keys;
    const char *names[] = {"UP", "K1", "Center", "R"};
    for (int i = 0; i < presses; ++i) {
        at.push_back(0.5 + 0.2 * i + 0.00025 * i);
        char line[96];
        std::snprintf(line, sizeof line, "%.5f press %s\n%.5f release %s\n", at.back(),
                      names[i % 4], at.back() + 0.08, names[i % 4]);
        keys += line;
    }
    const Probe p = probe(keys, at.back() + 0.3);
    ASSERT_EQ(p.presses.size(), at.size());
    std::vector<double> delay;
    for (int i = 0; i < presses; ++i) {
        EXPECT_EQ(p.presses[i].first, names[i % 4]);
        delay.push_back(p.presses[i].second - at[i]);
    }
    std::sort(delay.begin(), delay.end());
    std::printf("press to event (real time): median %.2f ms, %.2f to %.2f ms over %d presses\n",
                delay[delay.size() / 2] * 1e3, delay.front() * 1e3, delay.back() * 1e3, presses);
    EXPECT_GE(delay.front(), 0.010);
    EXPECT_LT(delay[delay.size() / 2], 0.015);
}

// With an idle poll of 20 ms (lcdhat-status's): presses at every phase of it, each after the
// debounce and, in the middle, well within the 30 ms that the poll and the debounce allow.
// Each wait reads afresh from the last release, so the gap before each press grows by a step.
TEST(KeysRealTime, WithAnIdlePollAPressArrivesWithinItAndTheDebounce) {
    constexpr int idle_poll_ms = 20;
    constexpr int presses = 12;
    std::vector<double> at{0.5};
    for (int i = 1; i < presses; ++i) {
        at.push_back(at.back() + 0.2 + idle_poll_ms / 1000.0 * i / presses);
    }
    std::string keys;
    for (const double t : at) {
        char line[96];
        std::snprintf(line, sizeof line, "%.5f press K2\n%.5f release K2\n", t, t + 0.08);
        keys += line;
    }
    const Probe p = probe(keys, at.back() + 0.3, Reading::group, idle_poll_ms);
    ASSERT_EQ(p.presses.size(), at.size());
    std::vector<double> delay;
    for (int i = 0; i < presses; ++i) {
        delay.push_back(p.presses[i].second - at[i]);
    }
    std::sort(delay.begin(), delay.end());
    std::printf("press to event, idle poll %d ms (real time): median %.2f ms, %.2f to %.2f ms\n",
                idle_poll_ms, delay[delay.size() / 2] * 1e3, delay.front() * 1e3,
                delay.back() * 1e3);
    EXPECT_GE(delay.front(), 0.010);
    EXPECT_LT(delay[delay.size() / 2], 0.030);
}

}  // namespace
