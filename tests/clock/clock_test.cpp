// The program's own clocks under hatsim: on the simulated clock, its sleeps of every kind return
// at once and pass on the board, every clock it reads moves with the board's time, a thread that
// sleeps does not hold up another that calls the board, timed waits wait in real time and then
// show their deadline, or end as soon as another thread has moved the board past it; with
// --realtime all of them are the machine's.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/support.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"

namespace {

struct ClientRun {
    testsupport::RunResult result;
    std::map<std::string, std::string> said;  // the client's "NAME VALUE" lines
    double simulated = -1;                    // the summary's seconds
    double wall = -1;
};

ClientRun run_client(const std::vector<std::string> &hatsim_options, const std::string &mode) {
    const testsupport::TempDir dir;
    std::vector<std::string> argv{apptest::built("hatsim")};
    argv.insert(argv.end(), hatsim_options.begin(), hatsim_options.end());
    argv.insert(argv.end(), {"--", CLOCK_CLIENT, mode});
    ClientRun run;
    run.result = testsupport::run({.argv = argv, .cwd = dir.path()});
    std::istringstream lines(run.result.out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t cut = line.rfind(' ');
        if (cut != std::string::npos) {
            run.said[line.substr(0, cut)] = line.substr(cut + 1);
        }
    }
    static const std::regex summary(R"(([0-9.]+) s simulated in ([0-9.]+) s wall time)");
    if (std::smatch m; std::regex_search(run.result.err, m, summary)) {
        run.simulated = std::stod(m[1]);
        run.wall = std::stod(m[2]);
    }
    return run;
}

TEST(ProgramClock, SleepsOfEveryKindPassOnTheBoardAndEveryClockShowsIt) {
    const ClientRun run = run_client({}, "sleeps");
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    // 0.5 + 0.25 + 1 + 0.125 + 0.0625 + 0.0625 s, to the nanosecond on every clock.
    for (const char *clock :
         {"CLOCK_MONOTONIC", "CLOCK_MONOTONIC_RAW", "CLOCK_BOOTTIME", "CLOCK_REALTIME",
          "CLOCK_REALTIME_COARSE", "steady_clock", "system_clock"}) {
        EXPECT_EQ(run.said.at(clock), "2.000000000") << clock;
    }
    EXPECT_EQ(run.said.at("gettimeofday"), "2.000000");
    const std::string seconds = run.said.at("time");
    EXPECT_TRUE(seconds == "2" || seconds == "3") << seconds;  // whole seconds across 2 s
    // The board's own clock: the same 2 s, and the one lguTimestamp's cost of 1 us.
    EXPECT_EQ(run.said.at("board"), "2.000001000");
    // The summary's board time is where the client's clock ended (its last reading costs 1 us),
    // after next to no wall time.
    EXPECT_NEAR(run.simulated, std::stod(run.said.at("board_end")), 2e-6) << run.result.err;
    EXPECT_GT(run.simulated, 2.0);
    EXPECT_LT(run.wall, 1.5) << run.result.err;
}

TEST(ProgramClock, RealtimeKeepsTheMachinesClocks) {
    const ClientRun run = run_client({"--realtime"}, "sleeps");
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    for (const char *clock : {"CLOCK_MONOTONIC", "CLOCK_REALTIME", "steady_clock", "board"}) {
        const double d = std::stod(run.said.at(clock));
        EXPECT_GE(d, 2.0) << clock;
        EXPECT_LT(d, 3.0) << clock;
    }
    EXPECT_GE(run.wall, 2.0) << run.result.err;
}

TEST(ProgramClock, ASleepingThreadLetsAnotherCallTheBoard) {
    const ClientRun run = run_client({}, "threads");
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    // The sleeper's 200 sleeps of 10 ms, on its clock and on the board's (whose first reading
    // costs 1 us), while the other thread's calls went on.
    EXPECT_EQ(run.said.at("sleeper"), "2.000000000");
    EXPECT_EQ(run.said.at("board"), "2.000001000");
    EXPECT_EQ(run.said.at("calls_made"), "yes");
    EXPECT_LT(run.wall, 10.0) << run.result.err;
}

TEST(ProgramClock, TimedWaitsWaitInRealTimeThenShowTheirDeadline) {
    const ClientRun run = run_client({}, "waits");
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_EQ(run.result.out.substr(0, run.result.out.find("CLOCK_MONOTONIC")),
              "condition_variable::wait_for: timed out\n"
              "pthread_cond_timedwait: Connection timed out\n"
              "pthread_mutex_timedlock: Connection timed out\n"
              "sem_timedwait: Connection timed out\n");
    // Four waits of 0.1 s: on the program's clock each ends at its deadline, and the board
    // reads 30 s ahead of the machine throughout, which no wait added to.
    const double waited = std::stod(run.said.at("CLOCK_MONOTONIC"));
    EXPECT_GE(waited, 0.4);
    EXPECT_LT(waited, 0.41);
    EXPECT_GE(run.wall, 0.4) << run.result.err;
    EXPECT_LT(run.wall, 10.0) << run.result.err;
}

TEST(ProgramClock, AWaitEndsWhenAnotherThreadMovesTheBoardPastItsDeadline) {
    const ClientRun run = run_client({}, "handoff");
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_EQ(run.result.out, "sem_timedwait: Connection timed out\nwaited_at_least_5s yes\n");
    // Its 5 s came on the board, not in real time.
    EXPECT_LT(run.wall, 4.0) << run.result.err;
    EXPECT_GE(run.simulated, 5.0) << run.result.err;
}

}  // namespace
