// The board's configuration: the texts of its settings, and the HATSIM_* environment as a
// program started with it sees the board (the scenarios of config_scenarios.cpp).
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sim_test_support.h"
#include "tests/support/child.h"

namespace {

using namespace simtest;

// Each row pairs a setting's text with the value it must parse to, and nullopt stands for a
// refusal. A failed row prints its text in quotes, so that an empty text or a leading blank shows.
TEST(SettingTexts, ParseAsTheBoardReadsThem) {
    using Chips = std::optional<std::vector<int>>;
    // "none" gives an empty list, while an empty text is refused, so a board without chips has to
    // be asked for by name. 255 is accepted and 256 is not, and an empty item on either side of a
    // comma refuses the whole text.
    const std::pair<const char *, Chips> chips[] = {
        {"0", std::vector{0}},     {"0,4", std::vector{0, 4}}, {"none", std::vector<int>{}},
        {"255", std::vector{255}}, {"256", std::nullopt},      {"-1", std::nullopt},
        {"", std::nullopt},        {"0,", std::nullopt},       {",4", std::nullopt},
        {"4x", std::nullopt},      {" 4", std::nullopt},
    };
    for (const auto &[text, expected] : chips) {
        EXPECT_EQ(hatsim::parse_chip_list(text), expected) << "'" << text << "'";
    }
    using Seconds = std::optional<double>;
    // The expected values are all exact in binary, so comparing doubles with == is sound here.
    const std::pair<const char *, Seconds> seconds[] = {
        {"16", 16.0},          {"6.5", 6.5},          {"0", 0.0},
        {"1e1", 10.0},         {"-1", std::nullopt},  {"", std::nullopt},
        {"inf", std::nullopt}, {"nan", std::nullopt}, {"5s", std::nullopt},
        {" 5", std::nullopt},
    };
    for (const auto &[text, expected] : seconds) {
        EXPECT_EQ(hatsim::parse_seconds(text), expected) << "'" << text << "'";
    }
}

// ---------------------------------------------------------------------------------------------
// Configuration from the environment, read by a fresh program at its first lgpio call

using testsupport::RunResult;

// Runs a scenario of the scenario program (config_scenarios.cpp) with the HATSIM_* settings
// given and nothing else of HATSIM_* from this environment. Its status is 128 + the signal
// where one ended it, which no case expects.
RunResult run_scenario(const std::string &scenario, const std::vector<std::string> &settings) {
    return testsupport::run(
        {.argv = {SIM_SCENARIOS, scenario}, .env = settings, .drop = {"HATSIM"}});
}

// The scenario polls in an endless loop, so only HATSIM_UNTIL lets this child end; status 0 is
// therefore the board's own way of ending a run at its time.
TEST(Environment, HatsimRunWritesTraceFramesAndReportAndEndsAtItsTime) {
    const TempDir dir;
    ASSERT_TRUE(write_file(dir / "keys", "0.30 press UP\n0.40 release UP\n"));
    // Neither level of this path is created here, so the listing below also depends on the run
    // having made both.
    const fs::path frames = dir / "frames/nested";
    const RunResult r =
        run_scenario("hatsim_run", {"HATSIM=1", "HATSIM_KEYS=" + (dir / "keys").string(),
                                    "HATSIM_FRAMES=" + frames.string(), "HATSIM_UNTIL=0.5",
                                    "HATSIM_TRACE=" + (dir / "trace").string(),
                                    "HATSIM_REPORT=" + (dir / "report").string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // The report is compared whole. Its ended_at_until line belongs to a run stopped by
    // HATSIM_UNTIL; the report of a normal exit, tested below, has none.
    EXPECT_EQ(read_file(dir / "report"),
              "frames 1\nsimulated_seconds 0.500000\nended_at_until 1\nwarnings 0\n");

    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(frames)) {
        names.push_back(entry.path().filename().string());
    }
    // An assertion, because names[0] is read next. The name is then checked only by its prefix,
    // suffix and length, which leaves the digits after the first decimal free to vary with call
    // costs.
    ASSERT_EQ(names.size(), 1u);
    // Sent from about 0.14 s on: 320 rows of 485 us each end it near 0.295 s.
    EXPECT_TRUE(names[0].starts_with("frame-00000001-000.2") && names[0].ends_with("s.png") &&
                names[0].size() == std::string("frame-00000001-000.290000s.png").size())
        << names[0];
    // The scenario fills with 0x001F, full blue in RGB565. The last three bytes are the bottom
    // right pixel.
    const testsupport::Png png = read_png(frames / names[0]);
    ASSERT_EQ(png.width, 240);
    ASSERT_EQ(png.height, 240);
    // Blue under the backlight at 90 %: 255 x 0.9 = 229.5, rounded up.
    EXPECT_EQ((std::vector<std::uint8_t>(png.rgb.end() - 3, png.rgb.end())),
              (std::vector<std::uint8_t>{0, 0, 230}));

    // The trace shows UP read low only while the script holds it down.
    std::istringstream trace(read_file(dir / "trace"));
    std::string line;
    int reads = 0, wrong = 0;
    while (std::getline(trace, line)) {
        double t = 0;
        int level = 0;
        if (std::sscanf(line.c_str(), "%lf lgGpioRead(0, 13) = %d", &t, &level) == 2) {
            ++reads;
            wrong += level != ((t >= 0.30 && t < 0.40) ? 0 : 1);
        }
    }
    // Polling every 10 ms from about 0.295 s to 0.5 s gives some 20 reads. Without this floor, a
    // trace with no reads would pass the next check.
    EXPECT_GT(reads, 15);
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(read_file(dir / "trace").starts_with("0.000000 lgGpiochipOpen(0) = 0\n"));
}

// No HATSIM_UNTIL is set: the scenario leaves through std::exit, and the report must still appear.
// The sleep gives 1.5 s of the time, and the cost of the calls adds the last microseconds.
TEST(Environment, ReportIsWrittenAtNormalExitToo) {
    const TempDir dir;
    const RunResult r =
        run_scenario("report_at_exit", {"HATSIM=1", "HATSIM_REPORT=" + (dir / "report").string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "report"),
              "frames 0\nsimulated_seconds 1.500009\nwarnings 1\n"
              "warning 1.500009 1 data byte with no RAMWR open (no command yet): ignored\n");
}

// A status of 0 means that the scenario's own checks held, 3 that one failed and 4 that its name
// was unknown. 2 is none of these, so it marks a refusal by the board.
struct EnvCase {
    const char *name;
    std::string scenario;
    std::vector<std::string> settings;
    int status;
    std::string err;
};
// GoogleTest finds this by its name and signature, and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const EnvCase &c, std::ostream *os) {
    *os << c.name;
}

class EnvSettings : public testing::TestWithParam<EnvCase> {};

// Standard error is compared in full, so a row with an empty err also demands that the run print
// no notice.
TEST_P(EnvSettings, ConfigureTheBoardOrAreRefused) {
    const EnvCase &c = GetParam();
    const RunResult r = run_scenario(c.scenario, c.settings);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "") << "the simulated board never writes on standard output";
}

// With chip 4 alone and no SPI, the "board" scenario exits 0 only if chip 0 and the SPI device
// fail to open and chip 4 opens. The refused rows use the same scenario, but must end with 2
// before it reaches its own exit.
INSTANTIATE_TEST_SUITE_P(
    Settings, EnvSettings,
    testing::Values(
        EnvCase{"DirectRunSaysSoAndRunsInRealTime",
                "direct",
                {},
                0,
                "lcdhat: no LCD board here: running on the simulated board. To press keys and "
                "see the panel, run it under hatsim (hatsim --help).\n"},
        EnvCase{"ChipsAndSpi", "board", {"HATSIM=1", "HATSIM_CHIPS=4", "HATSIM_SPI=0"}, 0, ""},
        EnvCase{"UnreadableKeyScript",
                "board",
                {"HATSIM=1", "HATSIM_KEYS=/nonexistent/keys"},
                2,
                "lcdhat: cannot read the key script /nonexistent/keys: No such file or directory\n"},
        EnvCase{"BadChips",
                "board",
                {"HATSIM=1", "HATSIM_CHIPS=0,x"},
                2,
                "lcdhat: bad HATSIM_CHIPS '0,x' (chip numbers separated by commas, or none)\n"},
        EnvCase{"BadPi",
                "board",
                {"HATSIM=1", "HATSIM_PI=pi6"},
                2,
                "lcdhat: bad HATSIM_PI 'pi6' (one of pi5-old, pi5-between, pi5, pi5-link, pi4, "
                "pi3)\n"},
        EnvCase{"BadUntil",
                "board",
                {"HATSIM=1", "HATSIM_UNTIL=soon"},
                2,
                "lcdhat: bad HATSIM_UNTIL 'soon' (seconds)\n"},
        EnvCase{"BadSpi",
                "board",
                {"HATSIM=1", "HATSIM_SPI=yes"},
                2,
                "lcdhat: bad HATSIM_SPI 'yes' (0 or 1)\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// This stands outside the table because the message contains a path known only at run time. The
// first script line is valid, so the 2 in the message shows that lines are counted from 1.
TEST(Environment, KeyScriptThatDoesNotParseEndsTheRun) {
    const TempDir dir;
    const fs::path keys = dir / "keys";
    ASSERT_TRUE(write_file(keys, "1 press UP\n2 press K9\n"));
    const RunResult r = run_scenario("board", {"HATSIM=1", "HATSIM_KEYS=" + keys.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "lcdhat: " + keys.string() + ":2: unknown key 'K9'\n");
}

}  // namespace
