// hatsim --window in a real X server: Xvfb runs the window, xdotool presses keys and the mouse
// in it, and screenshots (ImageMagick's import) are compared with the panel's view pixel for
// pixel. Where Xvfb is not installed the cases that need it are skipped.
#include <fcntl.h>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/png.h"
#include "tests/app/support.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tools/hatsim/window_layout.h"

namespace {

namespace fs = std::filesystem;
namespace layout = hatsim_tool::window_layout;
using apptest::Picture;
using hatsim::Key;
using Clock = std::chrono::steady_clock;

constexpr int scale = 2;
constexpr auto demo_start = std::chrono::seconds(30);  // to the key-test screen, in real time
constexpr auto settle = std::chrono::seconds(5);       // for a change to reach the screen

std::optional<std::string> find_program(std::string_view name) {
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const fs::path p = fs::path(dir) / name;
        if (access(p.c_str(), X_OK) == 0) {
            return p.string();
        }
    }
    return std::nullopt;
}

// An Xvfb server on a display number of its own choosing, ended with the object.
class XServer {
public:
    explicit XServer(const std::string &xvfb) {
        // Only the write end goes to the server, which writes the display's number there.
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        fcntl(fds[1], F_SETFD, 0);
        pid_ = testsupport::start({.argv = {xvfb, "-displayfd", std::to_string(fds[1]), "-screen",
                                            "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"}},
                                  "/dev/null", "/dev/null");
        close(fds[1]);
        pollfd p{fds[0], POLLIN, 0};
        std::string number;
        char c = 0;
        while (pid_ > 0 && poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) {
            display_ = ":" + number;
        }
    }
    ~XServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            testsupport::wait_for(pid_);
        }
    }
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;
    const std::string &display() const { return display_; }  // empty where it did not start

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The pids of a process's children.
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> out;
    for (const fs::directory_entry &e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string stat = testsupport::read_file(e.path() / "stat");
        const std::size_t close_paren = stat.rfind(')');
        if (close_paren == std::string::npos) {
            continue;
        }
        std::istringstream rest(stat.substr(close_paren + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent) {
            out.push_back(std::stoi(name));
        }
    }
    return out;
}

bool alive(pid_t pid) {
    const std::string stat = testsupport::read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t p = stat.rfind(')');
    return p != std::string::npos && p + 2 < stat.size() && stat[p + 2] != 'Z';
}

struct Shot {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    layout::Rgb at(int x, int y) const {
        const std::size_t i = (std::size_t(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

bool same(layout::Rgb a, layout::Rgb b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        const auto xvfb = find_program("Xvfb");
        if (!xvfb) {
            GTEST_SKIP() << "Xvfb is not installed (Debian's xvfb): hatsim's window is not tested";
        }
        xdotool_ = find_program("xdotool").value_or("");
        import_ = find_program("import").value_or("");
        ASSERT_FALSE(xdotool_.empty()) << "xdotool is missing (tools/check-deps installs it)";
        ASSERT_FALSE(import_.empty()) << "import is missing (imagemagick)";
        x_.emplace(*xvfb);
        ASSERT_FALSE(x_->display().empty()) << "Xvfb did not start";
        fs::copy_file(apptest::built("1.3inch_demo1.bmp"), work_ / "1.3inch_demo1.bmp");
    }

    void TearDown() override {
        if (hatsim_ > 0) {
            for (const pid_t c : children_of(hatsim_)) {
                kill(c, SIGKILL);
            }
            kill(hatsim_, SIGKILL);
            testsupport::wait_for(hatsim_);
        }
    }

    std::vector<std::string> x_env() const { return {"DISPLAY=" + x_->display()}; }

    void start(std::vector<std::string> args, std::vector<std::string> env = {}) {
        args.insert(args.begin(), {apptest::built("hatsim"), "--window"});
        env.push_back("DISPLAY=" + x_->display());
        hatsim_ = testsupport::start({.argv = args, .cwd = work_.path(), .env = env}, work_ / "out",
                                     work_ / "err");
        ASSERT_GT(hatsim_, 0);
    }

    // hatsim's children: the program, once hatsim has started it (after opening its window).
    std::vector<pid_t> program() const {
        const auto until = Clock::now() + std::chrono::seconds(5);
        std::vector<pid_t> found = children_of(hatsim_);
        while (found.empty() && Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            found = children_of(hatsim_);
        }
        return found;
    }

    std::string out() const { return testsupport::read_file(work_ / "out"); }
    std::string err() const { return testsupport::read_file(work_ / "err"); }

    bool wait_for_output(std::string_view text, Clock::duration limit) const {
        const auto until = Clock::now() + limit;
        while (Clock::now() < until) {
            if (out().find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Whether the folder holds `count` frames within `limit`.
    static bool wait_for_frames(const fs::path &dir, std::size_t count, Clock::duration limit) {
        const auto until = Clock::now() + limit;
        while (Clock::now() < until) {
            std::error_code ec;
            if (fs::is_directory(dir, ec) && apptest::frames_in(dir).size() >= count) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::string x(std::vector<std::string> args) const {
        const testsupport::RunResult r =
            testsupport::run({.argv = args, .cwd = work_.path(), .env = x_env()});
        EXPECT_EQ(r.status, 0) << args[0] << " " << (args.size() > 1 ? args[1] : "") << ": "
                               << r.err;
        return r.out;
    }

    std::string window() {
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (window_.empty() && Clock::now() < until) {
            const testsupport::RunResult r =
                testsupport::run({.argv = {xdotool_, "search", "--name", "lcdhat board"},
                                  .cwd = work_.path(),
                                  .env = x_env()});
            std::istringstream ids(r.out);
            ids >> window_;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return window_;
    }

    void xdo(std::vector<std::string> args) {
        args.insert(args.begin(), xdotool_);
        x(args);
    }

    Shot shot() {
        const std::string geometry = x({xdotool_, "getwindowgeometry", window()});
        Shot s;
        const std::size_t g = geometry.find("Geometry: ");
        EXPECT_NE(g, std::string::npos) << geometry;
        if (g != std::string::npos) {
            std::sscanf(geometry.c_str() + g, "Geometry: %dx%d", &s.width, &s.height);
        }
        const fs::path file = work_ / "shot.rgb";
        x({import_, "-window", window(), "-depth", "8", "rgb:" + file.string()});
        const std::string bytes = testsupport::read_file(file);
        s.rgb.assign(bytes.begin(), bytes.end());
        EXPECT_EQ(s.rgb.size(), std::size_t(s.width) * s.height * 3);
        return s;
    }

    // Pixels of the panel's place in the shot that differ from the view `p` at the scale, under
    // the program's backlight.
    static int panel_differences(const Shot &s, const Picture &p) {
        if (s.rgb.size() != std::size_t(s.width) * s.height * 3 ||
            s.width < layout::panel_x(scale) + apptest::view * scale) {
            return -1;
        }
        int wrong = 0;
        for (int y = 0; y < apptest::view * scale; ++y) {
            for (int x = 0; x < apptest::view * scale; ++x) {
                const hatsim::Rgb8 c = hatsim::expand_rgb565(
                    p.colours[std::size_t(y / scale) * apptest::view + x / scale]);
                const auto lit = [](std::uint8_t v) {
                    return std::uint8_t(apptest::lit(v, apptest::program_duty));
                };
                wrong += !same(s.at(layout::panel_x(scale) + x, layout::panel_y(scale) + y),
                               {lit(c.r), lit(c.g), lit(c.b)});
            }
        }
        return wrong;
    }

    // The colour of a key's cap in the shot, near its bottom, below the label.
    static layout::Rgb cap(const Shot &s, Key key) {
        for (const layout::KeyDrawing &d : layout::drawings) {
            if (d.key == key) {
                return s.at(d.cx * scale, (d.cy + d.h / 2 - 2) * scale);
            }
        }
        return {};
    }

    // Waits until the panel shows the key-test screen with `held` green and the caps of all
    // keys are drawn as held or at rest accordingly.
    ::testing::AssertionResult shows(const std::vector<Key> &held) {
        const Picture expected = apptest::key_screen(held);
        const auto until = Clock::now() + settle;
        std::string last;
        while (Clock::now() < until) {
            const Shot s = shot();
            const int wrong = panel_differences(s, expected);
            std::string caps;
            for (const layout::KeyDrawing &d : layout::drawings) {
                const bool down = std::find(held.begin(), held.end(), d.key) != held.end();
                if (!same(cap(s, d.key), down ? layout::cap_held : layout::cap_rest)) {
                    // Appended piece by piece: `" " + std::string` makes GCC 12 in a Release
                    // build report a -Wrestrict overlap that cannot happen (GCC bug 105329).
                    caps += ' ';
                    caps += hatsim::key_name(d.key);
                }
            }
            if (wrong == 0 && caps.empty()) {
                return ::testing::AssertionSuccess();
            }
            last = std::to_string(wrong) + " panel pixels differ; caps drawn wrong:" + caps;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return ::testing::AssertionFailure()
               << "with " << apptest::names(held) << " held: " << last;
    }

    // Waits for hatsim to end; its exit status (128 + the signal that ended it), or -1 after
    // `limit`.
    int finish(Clock::duration limit) {
        const auto until = Clock::now() + limit;
        while (Clock::now() < until) {
            siginfo_t ended{};
            if (waitid(P_PID, hatsim_, &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                ended.si_pid == hatsim_) {
                const int status = testsupport::wait_for(hatsim_);
                hatsim_ = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    // Escape in the window ends the run: status 0 within `limit`, the program gone with it and
    // `summary` on standard error.
    void escape_ends_the_run(Clock::duration limit, const std::string &summary) {
        const std::vector<pid_t> running = program();
        ASSERT_EQ(running.size(), 1U);
        // The press alone: the window ends the run on it, and may be gone before a release
        // could be sent to it (which xdotool then reports as BadWindow).
        xdo({"keydown", "--window", window(), "Escape"});
        EXPECT_EQ(finish(limit), 0) << err();
        EXPECT_FALSE(alive(running[0]));
        EXPECT_NE(err().find(summary), std::string::npos) << err();
    }

    std::optional<XServer> x_;
    testsupport::TempDir work_;
    pid_t hatsim_ = -1;
    std::string window_, xdotool_, import_;
};

struct Press {
    const char *xkey;  // xdotool's name of the keyboard key
    Key key;
};
constexpr Press presses[] = {
    {"Up", Key::UP},       {"Down", Key::DOWN},     {"Left", Key::LEFT},
    {"Right", Key::RIGHT}, {"Return", Key::Center}, {"KP_Enter", Key::Center},
    {"1", Key::K1},        {"2", Key::K2},          {"3", Key::K3},
    {"4", Key::K4},        {"q", Key::L},           {"e", Key::R},
};

// The keyboard and the mouse hold the board's keys: each key's line is printed, the panel
// shows it green pixel for pixel, its drawing is drawn pressed while held and at rest after;
// two keys at once; then Escape ends the run with status 0 and no process left behind.
TEST_F(WindowTest, KeyboardAndMouseHoldTheKeys) {
    const fs::path timing = work_ / "timing";
    start({"--", apptest::built("lcdhat_demo")}, {"HATSIM_WINDOW_TIMING=" + timing.string()});
    ASSERT_TRUE(wait_for_output("Key Task\r\n", demo_start)) << out() << err();
    ASSERT_FALSE(window().empty());
    EXPECT_TRUE(shows({}));
    std::string expected = out();
    for (const Press &p : presses) {
        SCOPED_TRACE(p.xkey);
        xdo({"keydown", "--window", window(), p.xkey});
        expected += apptest::press_line(p.key);
        EXPECT_TRUE(wait_for_output(expected, settle)) << out();
        EXPECT_TRUE(shows({p.key}));
        xdo({"keyup", "--window", window(), p.xkey});
        EXPECT_TRUE(shows({}));
    }

    xdo({"keydown", "--window", window(), "Up"});
    xdo({"keydown", "--window", window(), "3"});
    EXPECT_TRUE(shows({Key::K3, Key::UP}));
    xdo({"keyup", "--window", window(), "Up"});
    EXPECT_TRUE(shows({Key::K3}));
    xdo({"keyup", "--window", window(), "3"});
    EXPECT_TRUE(shows({}));
    const std::string both = out().substr(expected.size());
    EXPECT_TRUE(both == "UP Press\r\nK3 Press\r\n" || both == "K3 Press\r\nUP Press\r\n") << both;
    expected = out();

    // The mouse held on K2's drawing holds K2 until the button is let go.
    const layout::KeyDrawing &k2 = layout::drawings[static_cast<std::size_t>(Key::K2)];
    xdo({"mousemove", "--window", window(), std::to_string(k2.cx * scale),
         std::to_string(k2.cy * scale)});
    xdo({"mousedown", "1"});
    EXPECT_TRUE(wait_for_output(expected + "K2 Press\r\n", settle)) << out();
    EXPECT_TRUE(shows({Key::K2}));
    xdo({"mouseup", "1"});
    EXPECT_TRUE(shows({}));

    ASSERT_NO_FATAL_FAILURE(
        escape_ends_the_run(std::chrono::seconds(5), "hatsim: run ended in the window: "));
    EXPECT_EQ(err().find("no report"), std::string::npos) << err();

    // What the window measured: from a key's press to the first frame that shows it, and the
    // window's own part of that, from the board's publishing the frame to its being shown.
    std::istringstream lines(testsupport::read_file(timing));
    std::string line;
    int measured = 0;
    while (std::getline(lines, line)) {
        ++measured;
        std::printf("timing: %s\n", line.c_str());
    }
    EXPECT_GT(measured, 0);
}

enum class Ending { close_button, ctrl_c };
struct EndingCase {
    const char *name;
    Ending how;
};
void PrintTo(const EndingCase &c, std::ostream *os) {
    *os << c.name;
}

class WindowEnding : public WindowTest, public testing::WithParamInterface<EndingCase> {};

// Closing the window or Ctrl-C (SIGINT to hatsim and the program, as the terminal sends it)
// ends the run at once with status 0 and the board's report, even while the program waits in
// a long lguSleep (the demo's first screen holds for 3 s).
TEST_P(WindowEnding, EndsTheRunCleanly) {
    const fs::path gif = work_ / "run.gif";
    start({"--record", gif.string(), "--frames", (work_ / "frames").string(), "--",
           apptest::built("lcdhat_demo")});
    // The first frame is the first screen: the demo then waits 3 s before the next.
    ASSERT_TRUE(wait_for_frames(work_ / "frames", 1, demo_start)) << out() << err();
    ASSERT_FALSE(window().empty());
    const std::vector<pid_t> demo = program();
    ASSERT_EQ(demo.size(), 1U);
    const auto asked = Clock::now();
    if (GetParam().how == Ending::close_button) {
        x({CLOSE_WINDOW, window()});
    } else {
        kill(demo[0], SIGINT);
        kill(hatsim_, SIGINT);
    }
    EXPECT_EQ(finish(std::chrono::seconds(5)), 0) << err();
    const double took = std::chrono::duration<double>(Clock::now() - asked).count();
    EXPECT_LT(took, 1.0) << "the board did not end the program itself";
    EXPECT_FALSE(alive(demo[0]));
    EXPECT_NE(err().find("hatsim: run ended in the window: 1 frame,"), std::string::npos) << err();

    // The recording holds the frames that the panel got, as the PNG frames do.
    int e = 0;
    GifFileType *g = DGifOpenFileName(gif.c_str(), &e);
    ASSERT_NE(g, nullptr) << GifErrorString(e);
    ASSERT_EQ(DGifSlurp(g), GIF_OK);
    int comments = 0;
    for (int i = 0; i < g->ImageCount; ++i) {
        for (int k = 0; k < g->SavedImages[i].ExtensionBlockCount; ++k) {
            comments += g->SavedImages[i].ExtensionBlocks[k].Function == COMMENT_EXT_FUNC_CODE;
        }
    }
    DGifCloseFile(g, &e);
    EXPECT_EQ(std::size_t(comments), apptest::frames_in(work_ / "frames").size());
}

INSTANTIATE_TEST_SUITE_P(Ways, WindowEnding,
                         testing::Values(EndingCase{"CloseButton", Ending::close_button},
                                         EndingCase{"CtrlC", Ending::ctrl_c}),
                         [](const auto &info) { return std::string(info.param.name); });

// A program that never uses the board cannot be asked: it is ended with a signal, and the run
// still ends with status 0 and a summary.
TEST_F(WindowTest, ProgramThatNeverDrawsIsEnded) {
    start({"--", "/bin/sleep", "60"});
    ASSERT_FALSE(window().empty());
    ASSERT_NO_FATAL_FAILURE(
        escape_ends_the_run(std::chrono::seconds(8), "hatsim: run ended in the window: 0 frames,"));
}

// Where no display can be opened, one line and status 2, and the program is not started.
TEST(WindowNoDisplay, OneLineAndStatusTwo) {
    struct Case {
        std::vector<std::string> env;
        const char *message;
    };
    const Case cases[] = {
        {{"DISPLAY=", "WAYLAND_DISPLAY="},
         "hatsim: --window: no display to open the window on (neither DISPLAY nor "
         "WAYLAND_DISPLAY is set)\n"},
        // A display that no server serves.
        {{"DISPLAY=:4999", "WAYLAND_DISPLAY="}, "hatsim: --window: cannot open the display: "},
    };
    for (const Case &c : cases) {
        testsupport::TempDir work;
        const testsupport::RunResult r = testsupport::run(
            {.argv = {apptest::built("hatsim"), "--window", "--", "/usr/bin/touch", "started"},
             .cwd = work.path(),
             .env = c.env});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind(c.message, 0), 0U) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(work / "started"));
    }
}

}  // namespace
