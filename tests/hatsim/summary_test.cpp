// The summary tells the truth: the board's report after the signals that end a run, whether the
// program was in a call, between calls or in a real-time sleep; after SIGKILL, that the program
// used the board; the true number of protocol warnings; and a run ended at --until however
// close the time is to the report's rounding.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/hatsim/run_support.h"
#include "tests/support/files.h"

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
                    // A call that never ends: its wait watches for the end.
                    SignalCase{"in_an_endless_real_sleep", {"--realtime"}, {"poll", "inf"}}),
    [](const testing::TestParamInfo<SignalCase> &info) { return std::string(info.param.name); });

// Whether every line of a trace file is whole: "TIME lgName(ARGS)" with its result, nothing cut
// off, and the file ends at a line's end.
std::string broken_trace_line(const std::string &trace) {
    static const std::regex whole(
        "[0-9]+\\.[0-9]{6} lg[A-Za-z]+\\([^()]*\\)( = -?[0-9]+)?( dc=[01])?");
    if (trace.empty() || trace.back() != '\n') {
        return "the trace does not end at a line's end";
    }
    std::size_t start = 0;
    for (std::size_t end; (end = trace.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = trace.substr(start, end - start);
        if (!std::regex_match(line, whole)) {
            return line;
        }
    }
    return "";
}

// Programs that keep signal handling of their own, or that are signalled in the middle of heavy
// tracing: the signal ends the run by itself, with the report, the trace whole, and the
// program's own handlers left alone.
struct OwnSignalCase {
    const char *name;
    std::vector<std::string> options;  // hatsim's
    std::vector<std::string> program;  // the scenario and its argument
    std::string wait_for;              // the start of a line the program says first
    int signal;
};
void PrintTo(const OwnSignalCase &c, std::ostream *os) {
    *os << c.name;
}

class SignalledProgram : public HatsimRun, public testing::WithParamInterface<OwnSignalCase> {};

TEST_P(SignalledProgram, NeitherHangsNorLosesTheReport) {
    const OwnSignalCase &c = GetParam();
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--trace", (work_ / "trace").string(), "--", scenarios_path()});
    args.insert(args.end(), c.program.begin(), c.program.end());
    const pid_t pid = start(args);
    ASSERT_NE(wait_for_line(work_ / "out", "ready "), "") << err();
    ASSERT_NE(wait_for_line(work_ / "out", c.wait_for), "") << out() << err();
    kill(pid, c.signal);
    if (!ends_within(pid, std::chrono::seconds(30))) {
        kill(pid, SIGKILL);
        ADD_FAILURE() << "the run did not end after the signal";
    }
    EXPECT_EQ(testsupport::wait_for(pid), 128 + c.signal) << err();
    EXPECT_NE(err().find(" was killed by signal " + std::to_string(c.signal)), std::string::npos)
        << err();
    EXPECT_EQ(err().find("no report"), std::string::npos) << err();
    EXPECT_EQ(out().find("SIGALRM taken"), std::string::npos) << "the board took the program's";
    EXPECT_EQ(broken_trace_line(testsupport::read_file(work_ / "trace")), "");
}

INSTANTIATE_TEST_SUITE_P(
    Programs, SignalledProgram,
    testing::Values(
        // Its SIGALRM handler runs throughout, and the signal lands in the middle of calls.
        OwnSignalCase{"own_alarm_reading", {}, {"own_alarm", "reads"}, "alarms ", SIGTERM},
        // Inside a call that never ends, with SIGALRM the program's: nothing of the board's may
        // wait for an alarm.
        OwnSignalCase{"own_alarm_in_an_endless_real_sleep",
                      {"--realtime"},
                      {"own_alarm", "sleep"},
                      "alarms ",
                      SIGTERM},
        OwnSignalCase{"tracing_heavily_sigterm", {}, {"trace_heavily"}, "ready ", SIGTERM},
        OwnSignalCase{"tracing_heavily_sigint", {}, {"trace_heavily"}, "ready ", SIGINT},
        OwnSignalCase{"tracing_heavily_sighup", {}, {"trace_heavily"}, "ready ", SIGHUP}),
    [](const testing::TestParamInfo<OwnSignalCase> &info) { return std::string(info.param.name); });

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
