// The whole demonstration as a program: lcdhat_demo runs under hatsim in a folder of its own,
// with or without the bitmap, and is judged by its console output byte for byte and by the
// frames the panel showed, read back from hatsim's PNG pictures with their simulated times.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "gui/lcd_gui.h"
#include "lcdhat/kernel_route.h"
#include "tests/app/support.h"
#include "tests/support/board.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/picture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using apptest::Frame;
using apptest::Picture;
using apptest::read_frame;
using testsupport::differences;
using testsupport::read_file;
using testsupport::RunResult;
using testsupport::TempDir;

constexpr const char *bitmap_name = "1.3inch_demo1.bmp";

// Panel start-up spends 1.52 s waiting; a frame takes 0.1152 s on the 8 MHz link, plus the
// window commands and the board's per-transfer costs.
constexpr double start_up = 1.52;
constexpr double frame_floor = 0.1152;
constexpr double frame_ceiling = frame_floor + 0.005;

std::string start_lines() {
    return "img w*h-240*240 \r\n" + apptest::model_line() + "Key Init\r\nInit gpio for lgpio\r\n";
}

constexpr const char *bitmap_lines =
    "open file ./1.3inch_demo1.bmp sucess\r\n"
    "bmp w*h: 240 x 240 bit_coun:24\r\n";

class Demo : public testing::Test {
protected:
    void with_bitmap() { fs::copy_file(apptest::built(bitmap_name), work_ / bitmap_name); }

    // `before`: a command that runs hatsim with the rest as its arguments (unshare ...).
    RunResult run(const std::vector<std::string> &options, std::string_view keys = "",
                  const std::vector<std::string> &before = {}) {
        std::vector<std::string> argv = before;
        argv.insert(argv.end(),
                    {apptest::built("hatsim"), "--frames", (work_ / "frames").string()});
        if (!keys.empty()) {
            testsupport::write_file(work_ / "test.keys", keys);
            argv.insert(argv.end(), {"--keys", (work_ / "test.keys").string()});
        }
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {"--", apptest::built("lcdhat_demo")});
        RunResult r = testsupport::run({.argv = argv, .cwd = work_.path()});
        frames_ = apptest::frames_in(work_ / "frames");
        return r;
    }

    TempDir work_;
    std::vector<Frame> frames_;
};

int count(const Picture &p, std::uint16_t color, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            n += p.at(x, y) == color;
        }
    }
    return n;
}

// What the first screen must show, upright: the shapes where the demo draws them and the three
// strings in their colours, on white.
void expect_first_screen(const Picture &p) {
    ASSERT_EQ(p.width, apptest::view);
    ASSERT_EQ(p.height, apptest::view);
    EXPECT_EQ(p.at(34, 22), RED) << "the dot of size 12 at (30, 18)";
    EXPECT_EQ(p.at(80, 9), BLUE) << "the line along y 10";
    EXPECT_EQ(p.at(4, 120), RED) << "the line down x 5";
    EXPECT_EQ(p.at(130, 19), BLUE) << "the rectangle's top edge";
    EXPECT_EQ(p.at(130, 35), WHITE) << "inside the rectangle outline";
    EXPECT_EQ(p.at(199, 59), RED) << "the circle's bottom";
    EXPECT_EQ(p.at(179, 39), RED) << "the circle's left";
    EXPECT_EQ(p.at(199, 39), YELLOW) << "the disc's centre";
    EXPECT_GT(count(p, RED, 10, 60, 145, 83), 100) << "\"abc3210!\"";
    EXPECT_GT(count(p, BLACK, 10, 100, 213, 123), 100) << "\"1.3inch LCD!\"";
    EXPECT_GT(count(p, GREEN, 10, 140, 179, 163), 100) << "\"CORVANTEX!\"";
    EXPECT_EQ(count(p, WHITE, 10, 170, 239, 239), 230 * 70) << "nothing below the text";
}

TEST_F(Demo, WholeRunPrintsItsLinesInOrderAndShowsEachScreenForItsTime) {
    with_bitmap();
    // Every key once, in table order, after the key-test screen is up.
    std::string keys, presses;
    for (std::size_t i = 0; i < apptest::keys.size(); ++i) {
        const std::string name(testsupport::wire_of(apptest::keys[i].key).name);
        keys += std::to_string(7.0 + 0.4 * i) + " press " + name + "\n";
        keys += std::to_string(7.2 + 0.4 * i) + " release " + name + "\n";
        presses += apptest::press_line(apptest::keys[i].key);
    }
    const RunResult r = run({"--until", "12"}, keys);

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, start_lines() + bitmap_lines + "Key Task\r\n" + presses);
    EXPECT_NE(r.err.find(" 25 frames"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" 0 protocol warnings"), std::string::npos) << r.err;

    ASSERT_EQ(frames_.size(), 3 + 2 * apptest::keys.size());
    const Picture first = read_frame(frames_[0].file);
    {
        SCOPED_TRACE("first screen");
        expect_first_screen(first);
    }
    EXPECT_GE(frames_[0].time, start_up + frame_floor);
    EXPECT_LE(frames_[0].time, start_up + frame_ceiling);

    // The bitmap, pixel for pixel as the file holds it (in RGB565), for 3 s after the first.
    EXPECT_EQ(differences(read_frame(frames_[1].file), apptest::read_bmp24(work_ / bitmap_name)),
              "");
    EXPECT_GE(frames_[1].time - frames_[0].time, 3.0 + frame_floor);
    EXPECT_LE(frames_[1].time - frames_[0].time, 3.0 + frame_ceiling);

    EXPECT_EQ(differences(read_frame(frames_[2].file), apptest::key_screen()), "");
    EXPECT_GE(frames_[2].time - frames_[1].time, 2.0 + frame_floor);
    EXPECT_LE(frames_[2].time - frames_[1].time, 2.0 + frame_ceiling);

    for (std::size_t i = 0; i < apptest::keys.size(); ++i) {
        const hatsim::Key key = apptest::keys[i].key;
        SCOPED_TRACE(std::string(testsupport::wire_of(key).name));
        EXPECT_EQ(differences(read_frame(frames_[3 + 2 * i].file), apptest::key_screen({key})), "");
        EXPECT_EQ(differences(read_frame(frames_[4 + 2 * i].file), apptest::key_screen()), "");
    }
}

TEST_F(Demo, MissingBitmapGivesAWhiteSecondScreenAndTheRunGoesOn) {
    // The build folder holds the bitmap next to the program; the current folder does not.
    ASSERT_TRUE(fs::exists(apptest::built(bitmap_name)));
    const RunResult r = run({"--until", "7.5"}, "7.0 press Center\n7.2 release Center\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, start_lines() +
                         "open bmp file failed\r\n./1.3inch_demo1.bmp: No such file or "
                         "directory\r\nKey Task\r\nCenter Press\r\n");
    ASSERT_EQ(frames_.size(), 5u);
    EXPECT_EQ(differences(read_frame(frames_[1].file), apptest::filled(WHITE)), "");
    EXPECT_GE(frames_[2].time - frames_[1].time, 2.0 + frame_floor);
    EXPECT_EQ(differences(read_frame(frames_[2].file), apptest::key_screen()), "");
}

struct MissingCase {
    const char *what;
    std::vector<std::string> options;
    std::string model_lines;  // the console lines of the model check
    std::string spi_line;     // what the SPI open says
    std::string press_lines;  // what a press of UP prints
};
void PrintTo(const MissingCase &c, std::ostream *os) {
    *os << "no " << c.what;
}

class DemoWithout : public Demo, public testing::WithParamInterface<MissingCase> {};

TEST_P(DemoWithout, PrintsTheUsualLinesAndRunsOnToTheKeyTest) {
    with_bitmap();
    std::vector<std::string> options = GetParam().options;
    options.insert(options.end(), {"--until", "7.5"});
    const RunResult r = run(options, "7.0 press UP\n7.2 release UP\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "img w*h-240*240 \r\n" + GetParam().model_lines +
                         "Key Init\r\nInit gpio for lgpio\r\n" + GetParam().spi_line +
                         bitmap_lines + "Key Task\r\n" + GetParam().press_lines);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, DemoWithout,
    testing::Values(
        MissingCase{"gpiochip",
                    {"--chips", "none"},
                    apptest::runs_on_pi5()
                        ? "gpiochip4 open failed\nno gpiochip is the header's pinctrl-rp1; chips "
                          "found: none that could be opened\n"
                        : "gpiochip0 open failed\nno gpiochip is the header's pinctrl-bcm2711 or "
                          "pinctrl-bcm2835; chips found: none that could be opened\n",
                    "",
                    ""},
        MissingCase{"spi",
                    {"--no-spi"},
                    apptest::model_line(),
                    "cannot open SPI /dev/spidev0.0: can not open SPI device; enable SPI with sudo "
                    "raspi-config (Interface Options, SPI) or dtparam=spi=on in "
                    "/boot/firmware/config.txt, then reboot\r\n",
                    "UP Press\r\n"}),
    [](const testing::TestParamInfo<MissingCase> &info) { return std::string(info.param.what); });

// Where the kernel's display driver has the panel (lcdhat-setup's block in the system's
// config.txt; here a /boot of its own in a mount namespace), the failed SPI open says so and
// how to give the panel back instead of the cure for SPI not enabled; every other line, and
// the key test after it, as without SPI.
TEST_F(Demo, WithThePanelOnTheKernelsDriverTheSpiLineSaysHowToGetItBack) {
    const auto probe = testsupport::run({{"/usr/bin/unshare", "-rm", "/bin/true"}});
    if (probe.status != 0 || !fs::is_directory("/boot")) {
        GTEST_SKIP() << "no mount namespace over /boot here (unshare -rm: " << probe.err << ")";
    }
    with_bitmap();
    const fs::path config = work_ / "config.txt";
    testsupport::write_file(config, "dtparam=audio=on\n" + std::string(lcdhat::kernel_block_begin) +
                                        "\n[all]\ndtparam=spi=on\n" +
                                        std::string(lcdhat::kernel_block_end) + "\n");
    const std::string script =
        "mount -t tmpfs tmpfs /boot && mkdir /boot/firmware && "
        "cp \"$0\" /boot/firmware/config.txt && exec \"$@\"";
    const RunResult r = run({"--no-spi", "--until", "7.5"}, "7.0 press UP\n7.2 release UP\n",
                            {"/usr/bin/unshare", "-rm", "/bin/sh", "-c", script, config.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, start_lines() +
                         "cannot open SPI /dev/spidev0.0: " + lcdhat::kernel_route_message() +
                         "\r\n" + bitmap_lines + "Key Task\r\nUP Press\r\n");
}

// The demo on each modelled Pi: the model check's lines of that Pi, and the same frames as on
// the default board, up to a key press on the key-test screen.
struct ModelCase {
    const char *model;
    std::string model_lines;
};
void PrintTo(const ModelCase &c, std::ostream *os) {
    *os << c.model;
}

class DemoOnPi : public Demo, public testing::WithParamInterface<ModelCase> {};

TEST_P(DemoOnPi, PrintsItsModelsLinesAndShowsTheSameFrames) {
    with_bitmap();
    constexpr std::string_view keys = "7.0 press UP\n7.2 release UP\n";
    const RunResult usual = run({"--until", "7.5"}, keys);
    ASSERT_EQ(usual.status, 0) << usual.err;
    std::vector<Picture> expected;
    for (const Frame &f : frames_) {
        expected.push_back(read_frame(f.file));
    }
    fs::remove_all(work_ / "frames");

    const RunResult r = run({"--pi", GetParam().model, "--until", "7.5"}, keys);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "img w*h-240*240 \r\n" + GetParam().model_lines +
                         "Key Init\r\nInit gpio for lgpio\r\n" + bitmap_lines + "Key Task\r\n" +
                         "UP Press\r\n");
    ASSERT_EQ(frames_.size(), expected.size());
    ASSERT_GE(frames_.size(), 4u) << "first screen, bitmap, key-test screen, UP green";
    for (std::size_t i = 0; i < frames_.size(); ++i) {
        EXPECT_EQ(differences(read_frame(frames_[i].file), expected[i]), "") << "frame " << i;
    }
}

constexpr const char *pi5_found_at_0 = ": using gpiochip0, the header's GPIO controller\n";

INSTANTIATE_TEST_SUITE_P(
    Models, DemoOnPi,
    testing::Values(
        ModelCase{"pi5-old", "open pi 5 gpiochip\n"},
        ModelCase{"pi5-between",
                  std::string("open pi 5 gpiochip\ngpiochip4 is gpio-brcmstb@107d517c20, not the "
                              "header's pinctrl-rp1") +
                      pi5_found_at_0},
        ModelCase{"pi5", std::string("open pi 5 gpiochip\ngpiochip4 cannot be opened (can not "
                                     "open gpiochip)") +
                             pi5_found_at_0},
        ModelCase{"pi5-link", "open pi 5 gpiochip\n"}, ModelCase{"pi4", "open pi gpiochip\n"},
        ModelCase{"pi3", "open pi gpiochip\n"}),
    [](const testing::TestParamInfo<ModelCase> &info) {
        std::string name = info.param.model;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST_F(Demo, WithoutSpiThePanelShowsNoFrame) {
    with_bitmap();
    const RunResult r = run({"--no-spi", "--until", "7.5"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(frames_.empty());
    // Each transfer to the handle that did not open would be a warning of the board's.
    EXPECT_NE(r.err.find(" 0 protocol warnings"), std::string::npos) << r.err;
}

// Starts argv with standard output and error to files in `dir`, waits until `file` holds `text`
// (or 10 s have passed), then sends SIGTERM. Returns whether the text came and the exit status.
std::pair<bool, int> run_until_printed(const std::vector<std::string> &argv, const fs::path &dir,
                                       const std::string &file, const std::string &text) {
    const pid_t pid = testsupport::start({.argv = argv, .cwd = dir}, dir / "out", dir / "err");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        // The file is read while the other process is still writing it.
        seen = read_file(dir / file).find(text) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGTERM);
    return {seen, testsupport::wait_for(pid)};
}

TEST_F(Demo, EachLineReachesAFileWhileTheProgramRuns) {
    // The demo never ends by itself. Its lines must be in the file before it is killed: a fully
    // buffered stdout would hold them until an exit that never comes.
    with_bitmap();
    const auto [seen, status] =
        run_until_printed({apptest::built("hatsim"), "--", apptest::built("lcdhat_demo")},
                          work_.path(), "out", "Key Task\r\n");
    EXPECT_TRUE(seen) << read_file(work_ / "out");
    EXPECT_EQ(read_file(work_ / "out"), start_lines() + bitmap_lines + "Key Task\r\n");
    // hatsim passed the signal on and said so.
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_NE(read_file(work_ / "err").find("killed by signal 15"), std::string::npos)
        << read_file(work_ / "err");
}

TEST_F(Demo, StartedDirectlyItSaysOnStandardErrorHowToUseHatsim) {
#if LCDHAT_REAL_LGPIO
    GTEST_SKIP() << "the demo links the real lgpio: started directly it drives the board";
#endif
    with_bitmap();
    const auto [seen, status] =
        run_until_printed({apptest::built("lcdhat_demo")}, work_.path(), "err", "hatsim");
    EXPECT_TRUE(seen) << read_file(work_ / "err");
    const std::string err = read_file(work_ / "err");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("simulated board"), std::string::npos) << err;
    // Standard output holds only the demo's own lines, as far as it got.
    const std::string out = read_file(work_ / "out");
    const std::string full = start_lines() + bitmap_lines + "Key Task\r\n";
    EXPECT_EQ(full.compare(0, out.size(), out), 0) << out;
    EXPECT_EQ(status, 128 + SIGTERM);
}

}  // namespace
