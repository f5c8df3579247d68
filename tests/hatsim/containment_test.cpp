// The program under test is contained: standard output closed in hatsim does not send the
// program's lines into the trace, the program dies with hatsim even when hatsim is killed, what
// it leaves running is ended and said, and no run leaves a file in the temporary folder (the
// fixture checks that after every test).
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tests/hatsim/run_support.h"
#include "tests/support/files.h"

namespace {

using namespace hatsimtest;

using Contained = HatsimRun;

TEST_F(Contained, ClosedStandardOutputKeepsTheProgramsLinesOutOfTheTrace) {
    const fs::path trace = work_ / "trace";
    const std::vector<std::string> args{hatsim_path(), "--trace",        trace.string(),
                                        "--",          scenarios_path(), "print"};
    const RunResult r = testsupport::run_in_child([&]() -> int {
        // hatsim started with descriptor 1 closed.
        std::vector<char *> argv;
        for (const std::string &a : args) {
            argv.push_back(const_cast<char *>(a.c_str()));
        }
        argv.push_back(nullptr);
        if (setenv("TMPDIR", tmp_.c_str(), 1) != 0 || chdir(work_.path().c_str()) != 0) {
            return 126;
        }
        close(STDOUT_FILENO);
        execv(argv[0], argv.data());
        return 127;
    });
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string lines = testsupport::read_file(trace);
    EXPECT_EQ(lines, "0.000000 lgGpiochipOpen(0) = 0\n");
}

TEST_F(Contained, KillingHatsimKillsTheProgramAndLeavesNoFileBehind) {
    const fs::path frames = work_ / "frames";
    const pid_t pid = start(
        {"--frames", frames.string(), "--record", "run.gif", "--", scenarios_path(), "frames"});
    const std::string program = wait_for_line(work_ / "out", "ready ");
    ASSERT_NE(program, "") << err();
    ASSERT_TRUE(holds_files(frames, 2, std::chrono::seconds(60))) << err();
    kill(pid, SIGKILL);
    EXPECT_EQ(testsupport::wait_for(pid), 128 + SIGKILL);
    EXPECT_TRUE(ends_within(std::stoi(program), std::chrono::seconds(10)))
        << "the program " << program << " runs on after hatsim was killed";
    // Nothing of the run in the temporary folder (see TearDown), and only whole frames.
    for (const std::string &name : names_in(frames)) {
        EXPECT_TRUE(name.starts_with("frame-") || name.starts_with(".frame-")) << name;
    }
}

TEST_F(Contained, WhatTheProgramLeavesRunningIsEndedAndSaid) {
#ifdef LCDHAT_UNDER_EMULATOR
    GTEST_SKIP() << "under qemu-user hatsim cannot become the reaper of the program's orphans "
                    "(PR_SET_CHILD_SUBREAPER is the emulator's, not the program's): run natively";
#endif
    // A copy of the program that goes on using the board after the program has exited.
    const auto started = std::chrono::steady_clock::now();
    const RunResult r = hatsim({"--", scenarios_path(), "fork_and_exit"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("hatsim: ended 1 process that " + scenarios_path() + " left running\n"),
              std::string::npos)
        << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(left (\d+)\n)"))) << r.out;
    EXPECT_TRUE(ends_within(std::stoi(m[1]), std::chrono::milliseconds(0)));

    // A process that does not use the board, too, and the program's own status stays.
    const RunResult shell = hatsim({"--", "/bin/sh", "-c", "sleep 1000 & sleep 1000 & exit 3"});
    EXPECT_EQ(shell.status, 3) << shell.err;
    EXPECT_NE(shell.err.find("hatsim: ended 2 processes that /bin/sh left running\n"),
              std::string::npos)
        << shell.err;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

TEST_F(Contained, ARunThatLeavesNothingRunningSaysNothingOfIt) {
    const RunResult r = hatsim({"--", "/bin/sh", "-c", "sleep 0 & wait"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("left running"), std::string::npos) << r.err;
}

}  // namespace
