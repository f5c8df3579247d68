// The summary tells the truth: the board's report after the signals that end a run, whether the
// program was in a call, between calls or in a real-time sleep; after SIGKILL, that the program
// used the board; the true number of protocol warnings; and a run ended at --until however
// close the time is to the report's rounding.
#include <signal.h>

#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/hatsim/run_support.h"

namespace {

using namespace hatsimtest;

struct SignalCase {
    const char *name;
    std::vector<std::string> options;  // hatsim's
    std::vector<std::string> program;  // the scenario and its argument
};
void PrintTo(const SignalCase &c, std::ostream *os) {
    *os << c.name;
}

class SignalledRun : public HatsimRun, public testing::WithParamInterface<SignalCase> {};

TEST_P(SignalledRun, EndsWithTheBoardsReport) {
    std::vector<std::string> args = GetParam().options;
    args.insert(args.end(), {"--", scenarios_path()});
    args.insert(args.end(), GetParam().program.begin(), GetParam().program.end());
    const pid_t pid = start(args);
    ASSERT_NE(wait_for_line(work_ / "out", "ready "), "") << err();
    kill(pid, SIGTERM);
    EXPECT_EQ(testsupport::wait_for(pid), 128 + SIGTERM);
    const std::regex summary(
        " was killed by signal 15 \\(Terminated\\): 0 frames, "
        "[0-9.]+ s simulated in [0-9.]+ s wall time");
    EXPECT_TRUE(std::regex_search(err(), summary)) << err();
    EXPECT_EQ(err().find("no report"), std::string::npos) << err();
}

INSTANTIATE_TEST_SUITE_P(
    Programs, SignalledRun,
    testing::Values(SignalCase{"in_calls", {}, {"poll", "0.001"}},
                    SignalCase{"between_calls", {}, {"idle"}},
                    SignalCase{"in_a_real_sleep", {"--realtime"}, {"poll", "100"}},
                    // A call that never ends: after a few seconds the board ends the run anyway.
                    SignalCase{"in_an_endless_real_sleep", {"--realtime"}, {"poll", "inf"}}),
    [](const testing::TestParamInfo<SignalCase> &info) { return std::string(info.param.name); });

using Summary = HatsimRun;

TEST_F(Summary, AProgramKilledOutrightHadUsedTheBoard) {
    const pid_t pid = start({"--", scenarios_path(), "poll", "0.001"});
    const std::string program = wait_for_line(work_ / "out", "ready ");
    ASSERT_NE(program, "") << err();
    kill(std::stoi(program), SIGKILL);
    EXPECT_EQ(testsupport::wait_for(pid), 128 + SIGKILL);
    EXPECT_NE(err().find("no report from the simulated board (the program ended before the "
                         "board could write it)\n"),
              std::string::npos)
        << err();
}

TEST_F(Summary, CountsEveryProtocolWarning) {
    const RunResult r = hatsim({"--", scenarios_path(), "warnings", "10005"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(", 10005 protocol warnings\n"), std::string::npos) << r.err.substr(0, 500);
    EXPECT_NE(r.err.find("\nhatsim:   and 5 more protocol warnings, counted but not kept\n"),
              std::string::npos);
    std::size_t listed = 0;
    for (std::size_t at = 0; (at = r.err.find("hatsim:   warning at ", at)) != std::string::npos;
         ++at) {
        ++listed;
    }
    EXPECT_EQ(listed, 10000u);
}

struct UntilCase {
    const char *name;
    std::string until;
    std::vector<std::string> program;  // the scenario and its argument
    std::string ending;
};
void PrintTo(const UntilCase &c, std::ostream *os) {
    *os << c.name;
}

class UntilRun : public HatsimRun, public testing::WithParamInterface<UntilCase> {};

TEST_P(UntilRun, IsToldFromTheProgramsOwnExit) {
    std::vector<std::string> args{"--until", GetParam().until, "--", scenarios_path()};
    args.insert(args.end(), GetParam().program.begin(), GetParam().program.end());
    const RunResult r = hatsim(args);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string ending = GetParam().ending.empty()
                                   ? scenarios_path() + " exited with status 0: "
                                   : GetParam().ending;
    EXPECT_EQ(r.err.rfind("hatsim: " + ending, 0), 0u) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Times, UntilRun,
    testing::Values(
        // The board ends the run just after 2.0000004 s: "2.000000" in six decimals.
        UntilCase{
            "below_the_rounding", "2.0000004", {"until"}, "run ended at --until 2.0000004 s: "},
        UntilCase{"whole", "2", {"until"}, "run ended at --until 2 s: "},
        UntilCase{"own_exit_before", "5", {"keys", "0.1"}, ""}),
    [](const testing::TestParamInfo<UntilCase> &info) { return std::string(info.param.name); });

}  // namespace
