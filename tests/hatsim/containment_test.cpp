// The program under test is contained: standard output closed in hatsim does not send the
// program's lines into the trace, the program dies with hatsim even when hatsim is killed, what
// it leaves running is ended and said, and no run leaves a file in the temporary folder (the
// fixture checks that after every test).
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/hatsim/run_support.h"
#include "tests/support/files.h"

extern char **environ;

namespace {

using namespace hatsimtest;

using Contained = HatsimRun;

TEST_F(Contained, ClosedStandardOutputKeepsTheProgramsLinesOutOfTheTrace) {
    const fs::path trace = work_ / "trace";
    const testsupport::Command c =
        command({"--trace", trace.string(), "--", scenarios_path(), "print"});
    const RunResult r = testsupport::run_in_child([&c]() -> int {
        std::vector<std::string> env{"TMPDIR=" + c.env.front().substr(7)};
        for (char **e = environ; *e != nullptr; ++e) {
            env.emplace_back(*e);
        }
        std::vector<char *> argv, envp;
        for (const std::string &a : c.argv) {
            argv.push_back(const_cast<char *>(a.c_str()));
        }
        for (std::string &e : env) {
            envp.push_back(e.data());
        }
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        if (chdir(c.cwd.c_str()) != 0) {
            return 126;
        }
        close(STDOUT_FILENO);
        execve(argv[0], argv.data(), envp.data());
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
    while (names_in(frames).size() < 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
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
