// The key script: good scripts and their events, bad ones and the line and fault they name.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "sim_test_support.h"

namespace {

using namespace simtest;

// Feeds script texts to the parser through two tables, one of scripts that must give a list of
// events and one of scripts that must give a line number and a message. A last test takes the same
// two outcomes through files, and adds the file that cannot be read. The parser's result holds
// either events or an error, so the tests look at whether events are present before they use them.
struct ScriptCase {
    const char *name;
    const char *text;
    std::vector<hatsim::KeyEvent> events;
};
void PrintTo(const ScriptCase &c, std::ostream *os) {
    *os << c.name;
}

// Holds no state: parsing needs no board, so there is nothing to set up or reset.
class GoodScripts : public testing::TestWithParam<ScriptCase> {};

TEST_P(GoodScripts, Parse) {
    const hatsim::KeyScript script = hatsim::parse_key_script(GetParam().text);
    // Present but empty is a success, as the empty script shows. The assertion must come first
    // because the next line reaches into the optional.
    ASSERT_TRUE(script.events) << script.error.message;
    const std::vector<hatsim::KeyEvent> &events = *script.events;
    const auto &want = GetParam().events;
    // Stops before the loop, which indexes both lists by the length of the expected one.
    ASSERT_EQ(events.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        // Times are compared with a small tolerance because a glitch's release is a sum: 7.00 s
        // plus 2 ms gives 7.002.
        EXPECT_DOUBLE_EQ(events[i].time, want[i].time) << i;
        EXPECT_EQ(events[i].key, want[i].key) << i;
        EXPECT_EQ(events[i].down, want[i].down) << i;
    }
}

// A glitch becomes two events, a press and a release. Events stay in the order written even when
// their times run backwards, a comment may start right after a word, and the last line needs no
// newline.
INSTANTIATE_TEST_SUITE_P(
    Scripts, GoodScripts,
    testing::Values(ScriptCase{"PressAndRelease",
                               "6.50 press UP\n6.80 release UP\n",
                               {{6.5, Key::UP, true}, {6.8, Key::UP, false}}},
                    ScriptCase{"GlitchInMilliseconds",
                               "7.00 glitch K1 2ms",
                               {{7.0, Key::K1, true}, {7.002, Key::K1, false}}},
                    ScriptCase{"GlitchInSeconds",
                               "1 glitch Center 0.5s\n",
                               {{1.0, Key::Center, true}, {1.5, Key::Center, false}}},
                    ScriptCase{
                        "CommentsBlanksTabsAndCrLf",
                        "# a script\n\n  \t\n\t0.25\tpress   K4  # held\r\n.5 release K4#done\n",
                        {{0.25, Key::K4, true}, {0.5, Key::K4, false}}},
                    ScriptCase{"TimesNeedNotBeInOrder",
                               "3 press L\n1 press R\n",
                               {{3.0, Key::L, true}, {1.0, Key::R, true}}},
                    ScriptCase{"Empty", "", {}}),
    [](const auto &info) { return std::string(info.param.name); });

struct BadScriptCase {
    const char *name;
    const char *text;
    // Counted from 1, with blank and comment lines included.
    int line;
    const char *message;
};
void PrintTo(const BadScriptCase &c, std::ostream *os) {
    *os << c.name;
}

class BadScripts : public testing::TestWithParam<BadScriptCase> {};

TEST_P(BadScripts, NameTheLineAndTheFault) {
    const hatsim::KeyScript script = hatsim::parse_key_script(GetParam().text);
    EXPECT_FALSE(script.events) << "nothing from a script that does not parse";
    EXPECT_EQ(script.error.line, GetParam().line);
    EXPECT_EQ(script.error.message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, BadScripts,
    testing::Values(BadScriptCase{"UnknownKey", "1 press K9", 1, "unknown key 'K9'"},
                    BadScriptCase{"KeyNamesAreExact", "1 press up", 1, "unknown key 'up'"},
                    BadScriptCase{"BadTime", "x1 press UP", 1, "bad time 'x1'"},
                    BadScriptCase{"NegativeTime", "-1 press UP", 1, "bad time '-1'"},
                    BadScriptCase{"ExponentTime", "1e3 press UP", 1, "bad time '1e3'"},
                    BadScriptCase{"TwoPoints", "1.2.3 press UP", 1, "bad time '1.2.3'"},
                    BadScriptCase{"UnknownAction", "1 push UP", 1,
                                  "unknown action 'push' (press, release or glitch)"},
                    BadScriptCase{"MissingAction", "1", 1, "missing action"},
                    BadScriptCase{"MissingKey", "1 press", 1, "missing key"},
                    BadScriptCase{"MissingDuration", "1 glitch UP", 1, "missing duration"},
                    BadScriptCase{"DurationWithoutUnit", "1 glitch UP 2", 1,
                                  "bad duration '2' (a positive number and ms or s, e.g. 2ms)"},
                    BadScriptCase{"ZeroDuration", "1 glitch UP 0ms", 1,
                                  "bad duration '0ms' (a positive number and ms or s, e.g. 2ms)"},
                    BadScriptCase{"ExtraText", "1 press UP foo", 1, "extra text 'foo'"},
                    BadScriptCase{"ExtraAfterGlitch", "1 glitch UP 2ms 3ms", 1, "extra text '3ms'"},
                    BadScriptCase{"LaterLine", "# fine\n2 press UP\n\n3 pres UP\n", 4,
                                  "unknown action 'pres' (press, release or glitch)"}),
    [](const auto &info) { return std::string(info.param.name); });

// hatsim and the board read a script's file through the same function.
TEST(KeyScriptFile, IsReadAndParsedOrNamesWhyNot) {
    const TempDir dir;
    ASSERT_TRUE(write_file(dir / "good", "1 press UP\n1.5 release UP\n"));
    ASSERT_TRUE(write_file(dir / "bad", "# fine\n2 press K9\n"));

    const hatsim::KeyScript good = hatsim::read_key_script(dir / "good");
    ASSERT_TRUE(good.events) << good.error.message;
    // Guards the index 1 used in the next two checks.
    ASSERT_EQ(good.events->size(), 2u);
    EXPECT_DOUBLE_EQ((*good.events)[1].time, 1.5);
    EXPECT_FALSE((*good.events)[1].down);

    const hatsim::KeyScript bad = hatsim::read_key_script(dir / "bad");
    EXPECT_FALSE(bad.events);
    EXPECT_EQ(bad.error.line, 2);
    EXPECT_EQ(bad.error.message, "unknown key 'K9'");

    // This name was never written to the directory, so opening it fails.
    const hatsim::KeyScript missing = hatsim::read_key_script(dir / "missing");
    EXPECT_FALSE(missing.events);
    EXPECT_EQ(missing.error.line, 0) << "no line of a file that was not read";
    // The message is the system's own text for the error, without the path. The board puts the
    // path in front when it reports an unreadable script.
    EXPECT_EQ(missing.error.message, std::strerror(ENOENT));
}

}  // namespace
