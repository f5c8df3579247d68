// hatsim as a command: its misuse, the programs it cannot start, the statuses it passes on, and
// the program's own output and environment. Small shell commands stand in for the demo where
// the board is not needed.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/app/support.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::RunResult;
using testsupport::TempDir;

// Runs the built hatsim as a child process and hands back its exit status, standard output and
// standard error for the tests to compare. GoogleTest builds a new fixture object for every test
// and every parameter, so work_ and the files in it belong to one run of hatsim or to the few runs
// of one test.
class Hatsim : public testing::Test {
protected:
    // Callers give only what follows the program's name; args is a copy, so the path of the built
    // hatsim can be put in front as argv[0]. The child runs in work_, which is why a relative name
    // such as "started" in a shell command ends up there.
    RunResult hatsim(std::vector<std::string> args, const std::vector<std::string> &env = {}) {
        args.insert(args.begin(), apptest::built("hatsim"));
        return testsupport::run({.argv = args, .cwd = work_.path(), .env = env});
    }
    // Returns the path as text, so that a test can pass it as an option and look for the same
    // spelling in hatsim's messages.
    std::string file(std::string_view name, std::string_view text) {
        testsupport::write_file(work_ / name, text);
        return (work_ / name).string();
    }
    TempDir work_;
};

// One wrong command line. The text in what becomes part of the test's name, so it must be unique
// in the table and hold only letters, digits and underscores.
struct MisuseCase {
    const char *what;
    std::vector<std::string> args;
    std::string message;       // a line that standard error must hold
    // False where the option must be the last argument: with a program added, "--until" would be
    // followed by "--" and would no longer lack a next word.
    bool then_program = true;  // whether a program follows the options
};
// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as
// MisuseCase; without it a failure would show the parameter as raw bytes.
void PrintTo(const MisuseCase &c, std::ostream *os) {
    *os << c.what;
}

class HatsimMisuse : public Hatsim, public testing::WithParamInterface<MisuseCase> {};

TEST_P(HatsimMisuse, SaysWhatIsWrongAndExitsWithStatus2BeforeStarting) {
    // The program would leave a file behind if it were started.
    std::vector<std::string> args = GetParam().args;
    if (GetParam().then_program) {
        args.insert(args.end(), {"--", "/bin/sh", "-c", "touch started"});
    }
    const RunResult r = hatsim(args);
    EXPECT_EQ(r.status, 2);
    // The added newline makes the message run to the end of its line, so extra words after it fail
    // the test; messages in the table must not bring a newline of their own.
    EXPECT_NE(r.err.find(GetParam().message + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(work_ / "started"));
}

// Values are given both as a separate word ("--until soon") and after an equals sign
// ("--until=-1"), so both spellings are covered. The key script "/" differs from the nonexistent
// one: a folder can be opened for reading on Linux, and only the read itself fails.
INSTANTIATE_TEST_SUITE_P(
    Options, HatsimMisuse,
    testing::Values(
        MisuseCase{"unknown_option", {"--fast"}, "hatsim: unknown option '--fast'"},
        MisuseCase{"missing_value", {"--until"}, "hatsim: option --until needs a value", false},
        MisuseCase{"bad_number",
                   {"--until", "soon"},
                   "hatsim: --until: 'soon' is not a number of seconds"},
        MisuseCase{
            "negative_time", {"--until=-1"}, "hatsim: --until: '-1' is not a number of seconds"},
        MisuseCase{"bad_chips",
                   {"--chips", "0,x"},
                   "hatsim: --chips: '0,x' is not a list of chip numbers such as 0,4 or 'none'"},
        MisuseCase{"unknown_pi",
                   {"--pi", "pi6"},
                   "hatsim: --pi: no model 'pi6'; the models are pi5-old, pi5-between, pi5, "
                   "pi5-link, pi4, pi3"},
        MisuseCase{"pi_with_chips",
                   {"--pi=pi4", "--chips", "0"},
                   "hatsim: --pi and --chips cannot be used together: a model has its own chips"},
        MisuseCase{
            "flag_with_value", {"--realtime=yes"}, "hatsim: option --realtime takes no value"},
        MisuseCase{"every_window_without_frames",
                   {"--frames-every-window"},
                   "hatsim: --frames-every-window says how --frames writes: use it with --frames"},
        MisuseCase{"missing_key_script",
                   {"--keys", "/nonexistent/demo.keys"},
                   "hatsim: cannot read key script '/nonexistent/demo.keys': No such file or "
                   "directory"},
        MisuseCase{"folder_as_key_script",
                   {"--keys", "/"},
                   "hatsim: cannot read key script '/': Is a directory"},
        MisuseCase{"trace_in_missing_folder",
                   {"--trace", "/nonexistent/run.trace"},
                   "hatsim: cannot write the trace '/nonexistent/run.trace': No such file or "
                   "directory"}),
    [](const testing::TestParamInfo<MisuseCase> &info) { return std::string(info.param.what); });

TEST_F(Hatsim, BadKeyScriptLineIsReportedWithFileAndLine) {
    const std::string keys = file("bad.keys", "# fine so far\n6.50 press UP\n\n7.00 press K9\n");
    const RunResult r = hatsim({"--keys", keys, "--", "/bin/sh", "-c", "touch started"});
    EXPECT_EQ(r.status, 2);
    // Searching backwards from position 0 can match only at the very start, so this means "begins
    // with".
    EXPECT_EQ(r.err.rfind(keys + ":4: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("K9"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(work_ / "started"));
}

// Unlike the misuse messages, message is matched as it stands: an entry that must reach the end of
// the line holds its own newline, and "not_on_path" stops at the colon, leaving the reason open.
struct StartCase {
    const char *what;
    std::vector<std::string> command;
    int status;
    std::string message;  // a part of standard error
};
void PrintTo(const StartCase &c, std::ostream *os) {
    *os << c.what;
}

class HatsimStart : public Hatsim, public testing::WithParamInterface<StartCase> {};

// Three kinds of result share one exit status: 127 when the program could not be started, the
// program's own status (3 stays 3), and 128 plus the signal's number when it was killed, so
// SIGKILL gives 128 + 9 = 137.
TEST_P(HatsimStart, PassesOnHowTheProgramEndedOrWhyItCouldNotStart) {
    std::vector<std::string> args{"--"};
    args.insert(args.end(), GetParam().command.begin(), GetParam().command.end());
    const RunResult r = hatsim(args);
    EXPECT_EQ(r.status, GetParam().status) << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, HatsimStart,
    testing::Values(
        StartCase{"missing",
                  {"/nonexistent/program"},
                  127,
                  "hatsim: cannot start /nonexistent/program: No such file or directory\n"},
        StartCase{"not_executable",
                  {"/etc/passwd"},
                  127,
                  "hatsim: cannot start /etc/passwd: Permission denied\n"},
        StartCase{"not_on_path",
                  {"no-such-program-here"},
                  127,
                  "hatsim: cannot start no-such-program-here:"},
        StartCase{"own_status", {"/bin/sh", "-c", "exit 3"}, 3, "exited with status 3"},
        StartCase{
            "killed", {"/bin/sh", "-c", "kill -KILL $$"}, 128 + SIGKILL, "was killed by signal 9"}),
    [](const testing::TestParamInfo<StartCase> &info) { return std::string(info.param.what); });

TEST_F(Hatsim, ProgramOutputIsUntouchedAndItsEnvironmentConfiguresTheBoard) {
    // Settings inherited from outside are not passed on; the options' are. The key script is
    // handed over as hatsim read it.
    const std::string keys = file("ok.keys", "7.00 glitch K1 2ms\n");
    // No shell stands between the test and hatsim, so the variables are expanded only by the
    // /bin/sh that hatsim starts, and show what that program received. The command substitution
    // drops the key script's final newline.
    const RunResult r =
        hatsim({"--keys", keys, "--until", "9.5", "--chips=0,4", "--no-spi", "--realtime", "--",
                "/bin/sh", "-c",
                "printf 'a\\r\\nb\\n%s|%s|%s|%s|%s|%s|%s' \"$HATSIM\" \"$(cat \"$HATSIM_KEYS\")\" "
                "\"$HATSIM_UNTIL\" \"$HATSIM_CHIPS\" \"$HATSIM_SPI\" \"$HATSIM_REALTIME\" "
                "\"$HATSIM_TRACE\""},
               {"HATSIM_TRACE=/tmp/inherited.trace"});
    EXPECT_EQ(r.status, 0) << r.err;
    // After the untouched "\r\n" come the seven fields in the order of the printf: --no-spi
    // arrives as 0 and --realtime as 1, and the last field is empty because the inherited
    // HATSIM_TRACE was not passed on.
    EXPECT_EQ(r.out, "a\r\nb\n1|7.00 glitch K1 2ms|9.5|0,4|0|1|");
}

TEST_F(Hatsim, HelpGoesToStandardOutput) {
    const RunResult r = hatsim({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("usage: hatsim [options] [--] [PROGRAM [ARGS...]]\n", 0), 0u) << r.out;
    for (const char *option : {"--keys", "--frames", "--until", "--realtime", "--trace"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
}

}  // namespace

namespace {

// Under --pi the program reads the modelled Pi's model however it opens the files (cat's
// openat, sed's fopen, Python's open(), od); any other file is the machine's, and the run
// leaves nothing in the temporary folder. Without --pi the files are the machine's.
struct ModelRead {
    const char *how;
    std::string command;
    // The whole of standard output, compared exactly, final newline included.
    std::string out;
};

TEST_F(Hatsim, PiModelsFilesAreWhatTheProgramReads) {
    // Kept apart from work_, where other.txt is written, because this folder must be empty at the
    // end.
    const TempDir tmp;
    const std::string other = file("other.txt", "plain text\n");
    // The revision appears in two forms: as the text d04170 in cpuinfo, and as a four-byte number
    // with its highest byte first in linux,revision, hence 00 d0 41 70. The model file ends in a
    // zero byte, which Python shows as \x00 and the tr command removes.
    const std::vector<ModelRead> rows = {
        {"cat", "cat /proc/cpuinfo | grep Model",
         "Model\t\t: Raspberry Pi 5 Model B Rev 1.0\n"},
        {"cat of two files", "cat /proc/cpuinfo /dev/null | wc -l", "2\n"},
        {"another file", "cat " + other + "; echo x | cat", "plain text\nx\n"},
        {"sed (fopen)", "sed -n 's/^Revision.*: //p' /proc/cpuinfo", "d04170\n"},
        {"Python's open()",
         "python3 -c \"print(repr(open('/proc/device-tree/model', 'rb').read()))\"",
         "b'Raspberry Pi 5 Model B Rev 1.0\\x00'\n"},
        {"the firmware's device tree",
         "tr -d '\\000' < /sys/firmware/devicetree/base/model; echo",
         "Raspberry Pi 5 Model B Rev 1.0\n"},
        {"linux,revision", "od -An -tx1 /proc/device-tree/system/linux,revision",
         " 00 d0 41 70\n"},
        {"the other folder's linux,revision",
         "od -An -tx1 /sys/firmware/devicetree/base/system/linux,revision", " 00 d0 41 70\n"},
    };
    for (const ModelRead &row : rows) {
        SCOPED_TRACE(row.how);
        const RunResult r = hatsim({"--pi", "pi5", "--", "/bin/sh", "-c", row.command},
                                   {"TMPDIR=" + tmp.path().string()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, row.out);
    }
    // Checked once after all the rows, so a file left by any of them is caught.
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
    // (Its lines, counted: the machine's clock rates change between two reads.)
    const std::string host = testsupport::read_file("/proc/cpuinfo");
    const RunResult plain = hatsim({"--", "/bin/sh", "-c", "cat /proc/cpuinfo | wc -l"});
    EXPECT_EQ(plain.out, std::to_string(std::count(host.begin(), host.end(), '\n')) + "\n")
        << "without --pi, the machine's own";
}

}  // namespace
