// The key script read once: its messages show the offending text safely, lines end in LF, CR LF
// or a lone CR, a folder is no script, a script in any order schedules as fast as one in
// order; and hatsim hands the board the very text it checked, from a pipe or a FIFO too.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "board/lgpio_api.h"
#include "sim/keys.h"
#include "sim/sim.h"
#include "tests/hatsim/long_script.h"
#include "tests/hatsim/run_support.h"
#include "tests/support/files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

using hatsim::Key;
using namespace hatsimtest;
using namespace std::string_literals;

struct MessageCase {
    const char *name;
    std::string text;
    int line;
    std::string message;
};
void PrintTo(const MessageCase &c, std::ostream *os) {
    *os << c.name;
}

std::string repeated(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

class ScriptMessages : public testing::TestWithParam<MessageCase> {};

TEST_P(ScriptMessages, ShowTheOffendingTextEscapedAndCut) {
    const hatsim::KeyScript script = hatsim::parse_key_script(GetParam().text);
    ASSERT_FALSE(script.events);
    EXPECT_EQ(script.error.line, GetParam().line);
    EXPECT_EQ(script.error.message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ScriptMessages,
    testing::Values(
        MessageCase{"bom",
                    "\xEF\xBB\xBF"
                    "7.00 press UP\n",
                    1, R"(bad time '\xef\xbb\xbf7.00')"},
        MessageCase{"nul", "7.00 press U\0P\n"s, 1, R"(unknown key 'U\x00P')"},
        MessageCase{"control_and_high_bytes", "7.00 pr\x1b\x7f\xffss UP\n", 1,
                    R"(unknown action 'pr\x1b\x7f\xffss' (press, release or glitch))"},
        MessageCase{"quote_and_backslash", "7.00 press it's\\\n", 1, R"(unknown key 'it\'s\\')"},
        MessageCase{"lone_cr_ends_lines", "7.00 press UP\r7.10 release UP\r7.20 presss UP\r", 3,
                    "unknown action 'presss' (press, release or glitch)"},
        MessageCase{"long_field", std::string(1000, '7') + "x press UP\n", 1,
                    "bad time '" + std::string(40, '7') + "'..."},
        MessageCase{"long_extra_text", "7.00 press UP " + std::string(1000, 'z') + "\n", 1,
                    "extra text '" + std::string(40, 'z') + "'..."},
        // Past the bound on a line's text, a line is refused for its length whatever it holds,
        // unless a NUL byte shows that it is no text at all.
        MessageCase{"line_past_the_bound", "1 press UP\n" + std::string(1 << 20, '7') + "\n", 2,
                    "line longer than 4096 bytes before any comment, starting '" +
                        std::string(40, '7') + "'..."},
        MessageCase{"nul_bytes_past_the_bound", std::string(1 << 20, '\0'), 1,
                    "bad time '" + repeated(R"(\x00)", 40) + "'..."}),
    [](const testing::TestParamInfo<MessageCase> &info) { return std::string(info.param.name); });

TEST(ScriptLines, EndInLfCrLfOrALoneCr) {
    for (const char *text : {"1 press UP\n2 release UP\n3 glitch K1 2ms\n",
                             "1 press UP\r\n2 release UP\r\n3 glitch K1 2ms\r\n",
                             "1 press UP\r2 release UP\r3 glitch K1 2ms\r",
                             "1 press UP\r2 release UP\n3 glitch K1 2ms"}) {
        const hatsim::KeyScript script = hatsim::parse_key_script(text);
        ASSERT_TRUE(script.events) << script.error.line << ": " << script.error.message;
        EXPECT_EQ(script.events->size(), 4u) << text;
    }
}

TEST(ScriptLines, ACommentMayBeLongerThanTheLineBound) {
    const hatsim::KeyScript script =
        hatsim::parse_key_script("1 press UP # " + std::string(1 << 20, '#') + "\n2 release UP");
    ASSERT_TRUE(script.events) << script.error.message;
    EXPECT_EQ(script.events->size(), 2u);
}

// What a script gives, in a form to compare: its events, or the line of its first fault.
std::string outcome(const hatsim::KeyScript &script) {
    if (!script.events) {
        return "fault at line " + std::to_string(script.error.line);
    }
    std::string out;
    for (const hatsim::KeyEvent &e : *script.events) {
        out += std::to_string(e.time) + " " + std::string(hatsim::key_name(e.key)) +
               (e.down ? " down\n" : " up\n");
    }
    return out;
}

TEST(ScriptPieces, GiveWhatTheWholeTextGivesWhereverTheTextIsCut) {
    for (const std::string &text :
         {"1 press UP\r\n2 release UP\r3 glitch K1 2ms # \0 in a comment\n\n4 press L"s,
          "1 press UP\r\n2 release UP\r\n3 presss K1\n4 press L\n"s,
          "1 press UP\n2 press U\0P\n3 press L\n"s, "\r\n\r\n1 press K2\r"s}) {
        const std::string whole = outcome(hatsim::parse_key_script(text));
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            hatsim::KeyScriptChecker checker;
            if (checker.add(std::string_view(text).substr(0, cut))) {
                checker.add(std::string_view(text).substr(cut));
            }
            EXPECT_EQ(outcome(checker.finish()), whole) << "cut at " << cut << " of " << text;
        }
    }
}

// The fuzzer's seeds (tests/hatsim/corpus: the scripts of the tests and any input that once broke
// the parser) through its entry function, which aborts on a broken promise.
TEST(ScriptCorpus, KeepsTheParserSound) {
    const fs::path corpus = fs::path(LCDHAT_SOURCE_DIR) / "tests/hatsim/corpus";
    int replayed = 0;
    for (const auto &entry : fs::directory_iterator(corpus)) {
        const std::string text = testsupport::read_file(entry.path());
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(text.data()),
                                         text.size()),
                  0)
            << entry.path();
        ++replayed;
    }
    EXPECT_GT(replayed, 0) << "no seeds in " << corpus;
}

TEST(ScriptFile, AFolderIsRefused) {
    const testsupport::TempDir dir;
    const hatsim::KeyScript script = hatsim::read_key_script(dir.path().string());
    ASSERT_FALSE(script.events);
    EXPECT_EQ(script.error.line, 0);
    EXPECT_EQ(script.error.message, "Is a directory");
}

// The scheduling work of a script, counted (KeySchedule::work): its events added, then read
// through to the end.
std::uint64_t schedule_work(const std::string &text) {
    hatsim::KeySchedule schedule;
    const hatsim::KeyScript script = hatsim::parse_key_script(text);
    for (const hatsim::KeyEvent &e : *script.events) {
        schedule.add(e.key, e.time, e.down);
    }
    for (const double t : {0.0, 1e9}) {
        for (const Key k : {Key::UP, Key::K1, Key::Center}) {
            schedule.down(k, t);
        }
    }
    return schedule.work();
}

TEST(ScriptSchedule, OutOfOrderTakesNLogNWorkAndGivesTheSameKeys) {
#ifdef LCDHAT_UNDER_EMULATOR
    GTEST_SKIP() << "400,000 lines parsed under qemu-user with the sanitizers outlast the test's "
                    "time limit: run natively";
#endif
    const std::string sorted = long_script(true), reversed = long_script(false);
    const double n = long_script_lines;
    const std::uint64_t in_order = schedule_work(sorted), out_of_order = schedule_work(reversed);
    // In order, each event is added and stepped over once. Out of order, putting the events in
    // order costs n log n comparisons; quadratic scheduling took some n * n / 4 (4e10).
    EXPECT_LE(in_order, static_cast<std::uint64_t>(2 * n));
    EXPECT_LT(out_of_order, static_cast<std::uint64_t>(2 * n * std::log2(n)))
        << "in order " << in_order << ", out of order " << out_of_order;

    // The same keys down at the same times, however the script was ordered.
    const auto keys_over_time = [](const std::string &text) {
        hatsim::reset();
        hatsim::schedule(*hatsim::parse_key_script(text).events);
        std::string seen;
        while (hatsim::now() < 401) {
            for (const Key k : {Key::UP, Key::K1, Key::Center}) {
                seen += hatsim::key_down(k) ? '1' : '0';
            }
            lguSleep(0.0507);
        }
        return seen;
    };
    const std::string expected = keys_over_time(sorted);
    EXPECT_NE(expected.find('1'), std::string::npos);
    EXPECT_EQ(keys_over_time(reversed), expected);
}

// ---------------------------------------------------------------------------------------------
// hatsim hands the board the script it checked

constexpr const char *k1_script = "0.10 press K1\n0.20 release K1\n";
constexpr const char *k1_seen = "ready ";

class ScriptHandedOver : public HatsimRun {
protected:
    // The program's K1 changes after its "ready" line.
    static std::string presses(const std::string &out) {
        const std::size_t ready = out.find('\n');
        return ready == std::string::npos ? out : out.substr(ready + 1);
    }
};

TEST_F(ScriptHandedOver, ThroughAPipe) {
    // The script on hatsim's standard input, as --keys <(...) or a shell pipe gives it.
    testsupport::Command c = command({});
    c.argv = {"/bin/sh", "-c",
              "printf '" + std::string(k1_script) +
                  "' | \"$0\" --keys /dev/stdin --until 0.5 -- "
                  "\"$1\" keys 1",
              hatsim_path(), scenarios_path()};
    const RunResult r = testsupport::run(c);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with(k1_seen)) << r.out;
    EXPECT_EQ(presses(r.out), "K1 down\nK1 up\n") << r.err;
}

TEST_F(ScriptHandedOver, ThroughAFifo) {
    const fs::path fifo = work_ / "keys.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The writer blocks until hatsim opens the FIFO, and is done when hatsim has read it all.
    std::thread writer([&fifo] { testsupport::write_file(fifo, k1_script); });
    const RunResult r =
        hatsim({"--keys", fifo.string(), "--until", "0.5", "--", scenarios_path(), "keys", "1"});
    writer.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(presses(r.out), "K1 down\nK1 up\n") << r.err;
}

TEST_F(ScriptHandedOver, AsCheckedWhenTheFileChangesAfterwards) {
    // The program spoils the script before it first calls lgpio: the board has the checked one.
    const std::string keys = file("run.keys", k1_script);
    const RunResult r =
        hatsim({"--keys", keys, "--until", "0.5", "--", "/bin/sh", "-c",
                "echo '0.1 press K9' > \"$0\"; exec \"$1\" keys 1", keys, scenarios_path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(presses(r.out), "K1 down\nK1 up\n") << r.err;
}

TEST_F(ScriptHandedOver, BadTextIsShownEscapedWithTheFileAndLine) {
    const std::string keys = file("bom.keys",
                                  "\xEF\xBB\xBF"
                                  "0.10 press K1\n");
    const RunResult r = hatsim({"--keys", keys, "--", scenarios_path(), "keys", "1"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, keys + R"(:1: bad time '\xef\xbb\xbf0.10')"
                            "\n");
    EXPECT_EQ(r.out, "");
}

}  // namespace
