// lcdhat-status under hatsim on a fake machine (--root over a folder the test writes): each
// page's values read back from the frames against the library's own text drawn at the same
// place, the keys turning pages and setting the backlight (its PWM in the trace), sleep and
// wake, n/a for missing files, the link's bytes while only the clock ticks, and SIGTERM; FIFOs
// and a host name of a megabyte under the root, with SIGTERM ending the run in time; the GPIO
// chip chosen by the model under the root, with the kernel refusing the program any exec.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/status/colours.h"
#include "app/status/draw.h"
#include "app/status/options.h"
#include "app/status/pages.h"
#include "gui/lcd_gui.h"
#include "lcdhat/kernel_route.h"
#include "tests/app/support.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using apptest::Frame;
using testsupport::Picture;
using testsupport::RunResult;
using namespace status;
using namespace status::layout;

constexpr int view = apptest::view;

const std::string net_dev =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
    "drop fifo colls carrier compressed\n"
    "    lo: 999 9 0 0 0 0 0 0 999 9 0 0 0 0 0 0\n"
    "  eth0: 5000 10 0 0 0 0 0 0 700 20 0 0 0 0 0 0\n";

// A Raspberry Pi whose values stand still: 40 % busy since boot, 63.5 °C, a quarter of its
// memory in use.
const std::map<std::string, std::string> pi_files = {
    {"proc/sys/kernel/hostname", "kitchen-pi\n"},
    {"proc/uptime", "93784.52 350000.10\n"},
    {"proc/stat", "cpu  300 0 100 500 100 0 0 0 40 0\n"},
    {"proc/loadavg", "0.52 0.48 0.40 1/123 4567\n"},
    {"proc/meminfo",
     "MemTotal:        4000000 kB\nMemAvailable:    3000000 kB\n"
     "SwapTotal:        100000 kB\nSwapFree:          50000 kB\n"},
    {"proc/net/dev", net_dev},
    {"sys/class/thermal/thermal_zone0/type", "cpu-thermal\n"},
    {"sys/class/thermal/thermal_zone0/temp", "63452\n"},
    {"sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq", "1500000\n"},
};

// The program's start: the panel's bring-up takes 1.5 s, then the first page is sent.
constexpr double started = 1.7;

struct Pwm {
    double time;
    double duty;
};

class StatusRun : public testing::Test {
protected:
    void SetUp() override { write_machine(pi_files); }

    void write_machine(const std::map<std::string, std::string> &files) {
        for (const auto &[name, text] : files) {
            fs::create_directories((root() / name).parent_path());
            ASSERT_TRUE(testsupport::write_file(root() / name, text)) << name;
        }
    }
    fs::path root() const { return dir_ / "root"; }

    // `board`: hatsim's options of the board, after the four-chip board every run has.
    std::vector<std::string> hatsim_argv(const std::string &keys, double until,
                                         const std::vector<std::string> &args,
                                         const std::vector<std::string> &board = {}) {
        testsupport::write_file(dir_ / "keys", keys);
        fs::create_directories(root());
        std::vector<std::string> argv = {apptest::built("hatsim"),
                                         "--keys",
                                         (dir_ / "keys").string(),
                                         "--frames",
                                         (dir_ / "frames").string(),
                                         "--trace",
                                         (dir_ / "trace").string(),
                                         "--chips",
                                         "0,4"};
        if (until > 0) {
            argv.insert(argv.end(), {"--until", std::to_string(until)});
        }
        argv.insert(argv.end(), board.begin(), board.end());
        argv.insert(argv.end(), {"--", apptest::built("lcdhat-status"), "--root", root().string()});
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    RunResult status(const std::string &keys, double until, std::vector<std::string> args = {},
                     const std::vector<std::string> &board = {}) {
        return testsupport::run(
            {.argv = hatsim_argv(keys, until, args, board), .cwd = dir_.path(), .env = {"TZ=UTC"}});
    }

    std::vector<Frame> frames() const { return apptest::frames_in(dir_ / "frames"); }

    // What the panel showed at simulated time t: the last frame sent before it.
    Picture shown_at(double t) const {
        const auto all = frames();
        const Frame *last = nullptr;
        for (const Frame &f : all) {
            if (f.time <= t) {
                last = &f;
            }
        }
        return last ? apptest::read_frame(last->file) : Picture{};
    }

    // The backlight's PWM settings, from the trace.
    std::vector<Pwm> backlight() const {
        static const std::regex pwm(R"(^(\d+\.\d+) lgTxPwm\(\d+, 24, [\d.]+, ([\d.]+),)");
        std::vector<Pwm> out;
        std::istringstream in(testsupport::read_file(dir_ / "trace"));
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_search(line, m, pwm)) {
                out.push_back({std::stod(m[1]), std::stod(m[2])});
            }
        }
        return out;
    }
    // The backlight's duty at time t: the last setting before it.
    double duty_at(double t) const {
        double duty = -1;
        for (const Pwm &p : backlight()) {
            if (p.time <= t) {
                duty = p.duty;
            }
        }
        return duty;
    }

    // A run without end, ended by SIGTERM once the panel has shown the simulated time `until`,
    // all in real time bounds: the frames must come within `start_limit`, the end within
    // `end_limit` of the signal. A run that misses either is killed; its status is then -1.
    struct Ended {
        int status = -1;
        std::string out, err;
        double end_seconds = -1;  // from the signal to the end
    };
    Ended run_then_sigterm(const std::string &keys, double until,
                           const std::vector<std::string> &args = {},
                           std::chrono::seconds start_limit = std::chrono::seconds(30),
                           std::chrono::seconds end_limit = std::chrono::seconds(5)) {
        fs::remove_all(dir_ / "frames");
        fs::remove(dir_ / "trace");
        Ended e;
        const pid_t pid = testsupport::start(
            {.argv = hatsim_argv(keys, 0, args), .cwd = dir_.path(), .env = {"TZ=UTC"}},
            dir_ / "out", dir_ / "err");
        if (pid <= 0) {
            return e;
        }
        const auto shown_until = [&] {
            if (!fs::exists(dir_ / "frames")) {
                return false;
            }
            const auto all = frames();
            return std::any_of(all.begin(), all.end(),
                               [&](const Frame &f) { return f.time >= until; });
        };
        const auto started = std::chrono::steady_clock::now();
        while (!shown_until() && std::chrono::steady_clock::now() < started + start_limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid, SIGTERM);
        const auto signalled = std::chrono::steady_clock::now();
        int raw = 0;
        pid_t done = 0;
        while ((done = waitpid(pid, &raw, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < signalled + end_limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        e.end_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
        if (done == 0) {
            kill(pid, SIGKILL);  // hatsim's program goes with it (its parent-death signal)
            waitpid(pid, &raw, 0);
        } else if (done == pid && WIFEXITED(raw)) {
            e.status = WEXITSTATUS(raw);
        } else if (done == pid && WIFSIGNALED(raw)) {
            e.status = 128 + WTERMSIG(raw);
        }
        e.out = testsupport::read_file(dir_ / "out");
        e.err = testsupport::read_file(dir_ / "err");
        return e;
    }

    // Bytes that went over SPI between two simulated times, from the run's trace.
    std::size_t link_bytes(double from, double to) const {
        return apptest::link_bytes(dir_ / "trace", from, to);
    }

    testsupport::TempDir dir_;
};

// The library's own text drawn where a page puts a value: the picture's rows of that line (its
// ascent and descent below `top`), across columns x0 to x1, on the given background.
struct Expected {
    const Gui_Font *font;
    int x, top;
    std::string text;
    int size;
    std::uint16_t colour;
    Align align = Align::left;
    int x0 = 0, x1 = view;
    std::uint16_t background = colour::background;
};

// Whether the picture holds that text there, pixel for pixel; the differences where not.
std::string differences_from(const Picture &shown, const Expected &e) {
    Image_Init(240, 240, 0);  // the logical picture is the raster: read back directly
    Gui_Clear(e.background);
    const Gui_Text_Size size = Gui_measure_text(e.text.c_str(), e.font, e.size);
    const int left = e.align == Align::left    ? e.x
                     : e.align == Align::right ? e.x - size.width
                                               : e.x - size.width / 2;
    Gui_draw_text(left, e.top, e.text.c_str(), e.font, e.size, e.colour);
    const Picture drawn = testsupport::frame_buffer();
    if (shown.width != view || shown.height != view) {
        return "no frame";
    }
    int wrong = 0;
    std::string first;
    for (int y = e.top; y < std::min(view, e.top + size.ascent + size.descent); ++y) {
        for (int x = e.x0; x < e.x1; ++x) {
            if (shown.at(x, y) != drawn.at(x, y)) {
                if (wrong++ == 0) {
                    char where[96];
                    std::snprintf(where, sizeof where, " first at (%d, %d): 0x%04x, not 0x%04x", x,
                                  y, shown.at(x, y), drawn.at(x, y));
                    first = where;
                }
            }
        }
    }
    return wrong ? "'" + e.text + "': " + std::to_string(wrong) + " pixels differ," + first : "";
}

// The faces the program draws with (load_faces), loaded through the library's demo-compatible
// text calls, which draw the reference text.
struct Reference_Faces {
    const Gui_Font *regular;
    const Gui_Font *bold;
};
const Reference_Faces &faces() {
    static const Reference_Faces f = [] {
        const Gui_Font *regular = Gui_load_font(nullptr);
        const Gui_Font *bold = regular ? Gui_load_font("DejaVu Sans:bold") : nullptr;
        return Reference_Faces{regular, bold ? bold : regular};
    }();
    return f;
}

// The heading of a page: its title and "N/4" on the band.
std::string heading_differences(const Picture &shown, int page) {
    const std::string title(page_titles[static_cast<std::size_t>(page - 1)]);
    const std::string number = std::to_string(page) + "/4";
    return differences_from(shown, {faces().bold, margin, heading_top, title, heading_size,
                                    colour::text, Align::left, 0, 180, colour::heading}) +
           differences_from(shown, {faces().regular, right, heading_top, number, heading_size,
                                    colour::accent, Align::right, 180, view, colour::heading});
}

TEST_F(StatusRun, EachPageShowsItsValuesWhereItPutsThem) {
    const RunResult r = status(
        "3.0 press RIGHT\n3.1 release RIGHT\n"
        "5.0 press RIGHT\n5.1 release RIGHT\n"
        "7.0 press RIGHT\n7.1 release RIGHT\n",
        9.0);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(", 0 protocol warnings"), std::string::npos) << r.err;
    const Reference_Faces &f = faces();

    const Picture system = shown_at(2.9);
    EXPECT_EQ(heading_differences(system, 1), "");
    EXPECT_EQ(
        differences_from(system, {f.bold, margin, host_top, "kitchen-pi", host_size, colour::text}),
        "");
    EXPECT_EQ(differences_from(system, {f.regular, margin, uptime_top, "up 1 d 2 h 3 min",
                                        small_size, colour::label}),
              "");

    const Picture cpu = shown_at(4.9);
    EXPECT_EQ(heading_differences(cpu, 2), "");
    EXPECT_EQ(differences_from(cpu, {f.bold, margin, big_top, "40 %", big_size, colour::text,
                                     Align::left, 0, temperature_x}),
              "");
    // 63.5 °C is warm: yellow, from 60 °C as the Pi throttles; shown in whole degrees.
    EXPECT_EQ(differences_from(cpu, {f.bold, temperature_x, big_top, "63 °C", big_size,
                                     colour::warm, Align::left, temperature_x, view}),
              "");
    EXPECT_EQ(differences_from(cpu, {f.regular, margin, cpu_line1_top, "load 0.52 0.48 0.40",
                                     small_size, colour::label}),
              "");
    EXPECT_EQ(differences_from(cpu, {f.regular, margin, cpu_line2_top, "clock 1500 MHz", small_size,
                                     colour::label}),
              "");

    const Picture memory = shown_at(6.9);
    EXPECT_EQ(heading_differences(memory, 3), "");
    EXPECT_EQ(differences_from(memory, {f.bold, right, block_tops[0], "25 %", block_value_size,
                                        colour::text, Align::right, 120, view}),
              "");
    EXPECT_EQ(differences_from(memory, {f.regular, margin, block_tops[0] + block_amount_dy,
                                        "1024 MB of 4096 MB", label_size, colour::text}),
              "");
    EXPECT_EQ(differences_from(memory, {f.bold, right, block_tops[1], "50 %", block_value_size,
                                        colour::text, Align::right, 120, view}),
              "");

    const Picture network = shown_at(8.9);
    EXPECT_EQ(heading_differences(network, 4), "");
    EXPECT_EQ(
        differences_from(network, {f.regular, margin, net_top, "eth0", label_size, colour::label}),
        "");
    // The counters stand still: nothing in, nothing out.
    EXPECT_EQ(differences_from(network, {f.bold, margin, net_top + net_rate_dy, "↓ 0 B/s",
                                         small_size, colour::receive, Align::left, 0, 120}),
              "");
}

TEST_F(StatusRun, MissingFilesShowNaAndTheProgramGoesOn) {
    fs::remove_all(root());
    write_machine({{"proc/sys/kernel/hostname", "bare\n"}});
    const RunResult r = status(
        "3.0 press K2\n3.1 release K2\n5.0 press K3\n5.1 release K3\n"
        "7.0 press K4\n7.1 release K4\n",
        9.0);
    ASSERT_EQ(r.status, 0) << r.err;
    const Reference_Faces &f = faces();
    EXPECT_EQ(differences_from(shown_at(2.9), {f.regular, margin, uptime_top, "up n/a", small_size,
                                               colour::label}),
              "");
    const Picture cpu = shown_at(4.9);
    EXPECT_EQ(differences_from(cpu, {f.bold, margin, big_top, "n/a", big_size, colour::text,
                                     Align::left, 0, temperature_x}),
              "");
    EXPECT_EQ(differences_from(cpu, {f.bold, temperature_x, big_top, "n/a", big_size, colour::label,
                                     Align::left, temperature_x, view}),
              "");
    EXPECT_EQ(differences_from(
                  cpu, {f.regular, margin, cpu_line2_top, "clock n/a", small_size, colour::label}),
              "");
    const Picture memory = shown_at(6.9);
    EXPECT_EQ(differences_from(memory, {f.bold, right, block_tops[0], "n/a", block_value_size,
                                        colour::text, Align::right, 120, view}),
              "");
    EXPECT_EQ(differences_from(shown_at(8.9), {f.regular, margin, net_top, "no interface: n/a",
                                               small_size, colour::label}),
              "");
}

TEST_F(StatusRun, KeysTurnPagesRoundAndJump) {
    // Each press at a whole second and a half, each page read back half a second later.
    const std::vector<std::pair<std::string, int>> steps = {
        {"RIGHT", 2}, {"RIGHT", 3}, {"RIGHT", 4}, {"RIGHT", 1}, {"LEFT", 4},
        {"K2", 2},    {"K4", 4},    {"K1", 1},    {"K3", 3},    {"L", 3},
    };
    std::string keys;
    double t = 3.5;
    for (const auto &[key, page] : steps) {
        keys += std::to_string(t) + " press " + key + "\n" + std::to_string(t + 0.1) + " release " +
                key + "\n";
        t += 1.0;
    }
    const RunResult r = status(keys, t + 0.5);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(heading_differences(shown_at(3.4), 1), "");
    t = 3.5;
    for (const auto &[key, page] : steps) {
        EXPECT_EQ(heading_differences(shown_at(t + 0.4), page), "") << "after " << key;
        t += 1.0;
    }
}

TEST_F(StatusRun, UpDownAndCenterSetTheBacklight) {
    const RunResult r = status(
        "3.0 press UP\n3.1 release UP\n"          // 100
        "3.5 press UP\n3.6 release UP\n"          // stays 100
        "4.0 press DOWN\n4.1 release DOWN\n"      // 90
        "4.5 press DOWN\n5.35 release DOWN\n"     // held: a press, then repeats every 100 ms
        "6.0 press Center\n6.1 release Center\n"  // off
        "7.0 press DOWN\n7.1 release DOWN\n"      // wakes only: the brightness as it was
        "8.0 press DOWN\n8.1 release DOWN\n",     // 10 less
        9.0);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(duty_at(2.9), 90);
    EXPECT_EQ(duty_at(3.4), 100);
    EXPECT_EQ(duty_at(3.9), 100);
    EXPECT_EQ(duty_at(4.4), 90);
    // The press and four repeats (500 ms, then every 100 ms) down to 40.
    EXPECT_EQ(duty_at(5.9), 40);
    EXPECT_EQ(duty_at(6.9), 0);
    EXPECT_EQ(duty_at(7.9), 40);
    EXPECT_EQ(duty_at(8.9), 30);
    for (const Pwm &p : backlight()) {
        EXPECT_TRUE(p.duty == 0 || (p.duty >= 10 && p.duty <= 100)) << p.duty << " at " << p.time;
    }
}

TEST_F(StatusRun, SleepsAfterTheTimeWithoutAKeyAndAKeyWakesIt) {
    const RunResult r = status(
        "4.0 press RIGHT\n4.1 release RIGHT\n"  // turns the page: sleep counts from here
        "9.0 press RIGHT\n9.1 release RIGHT\n"  // wakes, and does not turn the page
        "11.0 press RIGHT\n11.1 release RIGHT\n",
        12.5, {"--sleep-after", "2.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(duty_at(3.9), 90) << "the first sleep is 2.5 s after the start, at about 4.2 s";
    EXPECT_EQ(duty_at(6.45), 90);
    EXPECT_EQ(duty_at(6.8), 0) << "2.5 s after the last key, within the 0.1 s of a wait";
    EXPECT_EQ(link_bytes(6.8, 9.0), 0u) << "nothing is sent while dark";
    EXPECT_EQ(duty_at(9.05), 90);
    // A refresh after the wake shows the page from before the sleep.
    EXPECT_EQ(heading_differences(shown_at(10.9), 2), "") << "the waking key did nothing else";
    EXPECT_EQ(heading_differences(shown_at(12.4), 3), "");
}

TEST_F(StatusRun, OnlyTheClockTicksOnTheSystemPage) {
    const RunResult r = status("", 12.0);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto all = frames();
    ASSERT_FALSE(all.empty());
    const double per_second = static_cast<double>(link_bytes(4.0, 12.0)) / 8.0;
    std::printf("link while only the clock ticks: %.0f bytes per second\n", per_second);
    // The seconds' digits, sometimes the tens: a few kilobytes, where a frame is 115,200.
    EXPECT_GT(per_second, 500);
    EXPECT_LT(per_second, 6000);
    // And it ticks: the clock's rows change from one second to the next.
    const Picture a = shown_at(6.9), b = shown_at(7.9);
    int changed = 0;
    for (int y = clock_top; y < view; ++y) {
        for (int x = 0; x < view; ++x) {
            changed += a.at(x, y) != b.at(x, y);
        }
    }
    EXPECT_GT(changed, 0);
}

TEST_F(StatusRun, SigtermAndSigintBlankThePanelTurnTheBacklightOffAndEndWithZero) {
    for (const auto &[signal, name] :
         {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}}) {
        SCOPED_TRACE(name);
        fs::remove_all(dir_ / "frames");
        fs::remove(dir_ / "trace");
        const pid_t pid = testsupport::start({.argv = hatsim_argv("", 0, {"--interval", "0.2"}),
                                              .cwd = dir_.path(),
                                              .env = {"TZ=UTC"}},
                                             dir_ / "out", dir_ / "err");
        ASSERT_GT(pid, 0);
        // hatsim runs the simulated board as fast as it can; wait (by a deadline) for a few
        // frames, then end it as systemctl stop (or Ctrl-C) would.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((!fs::exists(dir_ / "frames") || frames().size() < 3) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_GE(frames().size(), 3u);
        ASSERT_EQ(kill(pid, signal), 0);
        const int exit_status = testsupport::wait_for(pid);
        const std::string out = testsupport::read_file(dir_ / "out");
        EXPECT_EQ(exit_status, 0) << testsupport::read_file(dir_ / "err");
        EXPECT_NE(out.find("lcdhat-status: ended by " + std::string(name) +
                           "; the panel is blank and the backlight off\n"),
                  std::string::npos)
            << out;
        const auto all = frames();
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(
            testsupport::differences(apptest::read_frame(all.back().file), apptest::filled(BLACK)),
            "");
        const auto pwm = backlight();
        ASSERT_FALSE(pwm.empty());
        EXPECT_EQ(pwm.back().duty, 0);
        EXPECT_GE(pwm.back().time, all.back().time)
            << "the backlight goes off after the last frame";
    }
}

// A FIFO in the place of machine files (which a plain open would wait on for a writer without
// end): those values are n/a, the pages come, and SIGTERM ends the program at once.
TEST_F(StatusRun, FifosUnderTheRootAreNaAndSigtermStillEndsTheRun) {
    for (const char *name :
         {"proc/stat", "proc/uptime", "proc/meminfo", "proc/loadavg",
          "sys/class/thermal/thermal_zone0/temp", "sys/class/thermal/thermal_zone0/type"}) {
        fs::remove(root() / name);
        ASSERT_EQ(mkfifo((root() / name).c_str(), 0600), 0) << name;
    }
    // The CPU page for a second, then the System page, whose clock ticks.
    const Ended e =
        run_then_sigterm("3.0 press K2\n3.1 release K2\n4.0 press K1\n4.1 release K1\n", 5.0);
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_LT(e.end_seconds, 5.0);
    EXPECT_NE(e.out.find("lcdhat-status: ended by SIGTERM"), std::string::npos) << e.out;
    const Reference_Faces &f = faces();
    EXPECT_EQ(differences_from(shown_at(2.9), {f.regular, margin, uptime_top, "up n/a", small_size,
                                               colour::label}),
              "");
    EXPECT_EQ(differences_from(shown_at(2.9),
                               {f.bold, margin, host_top, "kitchen-pi", host_size, colour::text}),
              "")
        << "the other files still read";
    const Picture cpu = shown_at(3.9);
    EXPECT_EQ(heading_differences(cpu, 2), "");
    EXPECT_EQ(differences_from(cpu, {f.bold, margin, big_top, "n/a", big_size, colour::text,
                                     Align::left, 0, temperature_x}),
              "");
    EXPECT_EQ(differences_from(cpu, {f.bold, temperature_x, big_top, "n/a", big_size, colour::label,
                                     Align::left, temperature_x, view}),
              "");
}

// A host name of a megabyte (10^6 bytes) under the root: read to its bound, fitted in one pass, cut
// with "…" inside the margins; the pages keep their pace and SIGTERM ends the run at once.
TEST_F(StatusRun, AMegabyteHostNameIsCutToTheLineAndSigtermStillEndsTheRun) {
    write_machine({{"proc/sys/kernel/hostname", std::string(1000000, 'w') + "\n"}});
    const Ended e = run_then_sigterm("", 4.5, {}, std::chrono::seconds(30));
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_LT(e.end_seconds, 5.0);
    const Picture system = shown_at(4.4);
    ASSERT_EQ(system.width, view);
    const Gui_Text_Size line = Gui_measure_text("w", faces().bold, host_size);
    int drawn = 0, outside = 0;
    for (int y = host_top; y < host_top + line.ascent + line.descent; ++y) {
        for (int x = 0; x < view; ++x) {
            const bool ink = system.at(x, y) != colour::background;
            drawn += ink;
            outside += ink && (x < margin || x >= margin + content_width);
        }
    }
    EXPECT_GT(drawn, 0) << "the name is drawn";
    EXPECT_EQ(outside, 0) << "and kept between the margins";
}

// The model under the root chooses the chip tried first (gpiochip4 for the RP1 of a Pi 5), read
// from /proc/device-tree/model or else /proc/cpuinfo; the chip taken is the header's by its
// label. All of it under a kernel that refuses the program (and anything it starts) every exec:
// the program starts no other, not even a shell to find out the model.
TEST_F(StatusRun, TheModelUnderTheRootChoosesTheChipWithoutStartingAProgram) {
    const std::string pi5_tree("Raspberry Pi 5 Model B Rev 1.0\0", 31);
    const std::string pi4_tree("Raspberry Pi 4 Model B Rev 1.4\0", 31);
    const std::string pi5_cpuinfo =
        "Revision\t: d04170\nModel\t\t: Raspberry Pi 5 Model B Rev 1.0\n";
    struct Case {
        const char *name;
        std::map<std::string, std::string> files;
        std::vector<std::string> board;
        int first_chip;
        std::string taken;
    };
    const std::vector<Case> cases = {
        {"pi5 by the device tree",
         {{"proc/device-tree/model", pi5_tree}},
         {},
         4,
         "gpiochip4 (pinctrl-rp1)"},
        {"pi5 by cpuinfo", {{"proc/cpuinfo", pi5_cpuinfo}}, {}, 4, "gpiochip4 (pinctrl-rp1)"},
        {"the device tree before cpuinfo",
         {{"proc/device-tree/model", pi4_tree}, {"proc/cpuinfo", pi5_cpuinfo}},
         {},
         0,
         "gpiochip0 (pinctrl-bcm2711)"},
        {"no model", {}, {}, 0, "gpiochip0 (pinctrl-bcm2711)"},
        // A Pi 5 of kernel 6.6.45 on: gpiochip4 is not there, RP1 is gpiochip0.
        {"pi5 of a newer kernel",
         {{"proc/device-tree/model", pi5_tree}},
         {"--pi", "pi5"},
         4,
         "gpiochip0 (pinctrl-rp1)"},
        // Kernels between: gpiochip4 is one of the SoC's blocks, not taken.
        {"pi5 of the kernels between",
         {{"proc/device-tree/model", pi5_tree}},
         {"--pi", "pi5-between"},
         4,
         "gpiochip0 (pinctrl-rp1)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root() / "proc/device-tree");
        fs::remove(root() / "proc/cpuinfo");
        write_machine(c.files);
        std::vector<std::string> argv = hatsim_argv("", 3.0, {}, c.board);
        if (!c.board.empty()) {
            // --pi gives the board's chips; --chips would contradict it.
            const auto chips = std::find(argv.begin(), argv.end(), "--chips");
            argv.erase(chips, chips + 2);
        }
        const auto program = std::find(argv.begin(), argv.end(), apptest::built("lcdhat-status"));
        argv.insert(program, RUN_WITHOUT_EXEC);
        const RunResult r = testsupport::run({.argv = argv, .cwd = dir_.path(), .env = {"TZ=UTC"}});
        if (r.status == 125 &&
            r.err.find("run_without_exec: no seccomp filter here") != std::string::npos) {
            GTEST_SKIP() << "this kernel (or emulator) sets no seccomp filter: " << r.err;
        }
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("lcdhat-status: the header's GPIO controller is " + c.taken + "\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("lcdhat-status: showing the status"), std::string::npos) << r.out;
        static const std::regex open(R"(lgGpiochipOpen\((\d+)\))");
        std::smatch m;
        const std::string trace = testsupport::read_file(dir_ / "trace");
        ASSERT_TRUE(std::regex_search(trace, m, open));
        EXPECT_EQ(std::stoi(m[1]), c.first_chip);
    }
    // The refusal is real: a shell that starts a program under it fails.
    const RunResult shell =
        testsupport::run({.argv = {RUN_WITHOUT_EXEC, "/bin/sh", "-c", "/bin/true"}});
    EXPECT_NE(shell.status, 0) << "the exec went through";
}

// Without the board's GPIO chip or its SPI device the program cannot show anything: it says
// why and which part of the README helps, ends with status 1 (for the service to try again),
// and leaves the backlight dark rather than lit over a panel that shows nothing.
TEST_F(StatusRun, WithoutTheBoardSaysWhyLeavesTheBacklightOffAndEndsWithOne) {
    struct Case {
        std::vector<std::string> board;
        std::string message;
        bool backlight_set;  // the panel's bring-up got as far as the backlight
    };
    const std::vector<Case> cases = {
        {{"--chips", "none"},
         "lcdhat-status: cannot open the board's GPIO chip (see \"When the screen stays dark\" "
         "in the README)\n",
         false},
        {{"--no-spi"},
         "lcdhat-status: cannot open SPI device 0.0 (is SPI enabled? see \"When the screen "
         "stays dark\" in the README)\n",
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.board.front());
        fs::remove(dir_ / "trace");
        const RunResult r = status("", 10.0, {}, c.board);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("showing the status"), std::string::npos) << r.out;
        const auto pwm = backlight();
        ASSERT_EQ(pwm.empty(), !c.backlight_set);
        if (c.backlight_set) {
            EXPECT_EQ(pwm.back().duty, 0) << "left lit at " << pwm.back().time << " s";
        }
    }
}

// With the panel given to the kernel's display driver (lcdhat-setup's block in config.txt),
// SPI device 0.0 is gone on purpose: the program says so and how to give the panel back, not
// that SPI is off, and leaves the backlight dark as before.
TEST_F(StatusRun, WithThePanelOnTheKernelsDriverSaysHowToGetItBack) {
    write_machine({{"boot/firmware/config.txt",
                    "dtparam=audio=on\n" + std::string(lcdhat::kernel_block_begin) + "\n[all]\n" +
                        std::string(lcdhat::kernel_block_end) + "\n"}});
    const RunResult r = status("", 10.0, {}, {"--no-spi"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("lcdhat-status: " + lcdhat::kernel_route_message() + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("is SPI enabled"), std::string::npos) << r.err;
    const auto pwm = backlight();
    ASSERT_FALSE(pwm.empty());
    EXPECT_EQ(pwm.back().duty, 0);
}

TEST_F(StatusRun, BadOptionsSayWhyInOneLineAndEndWithTwo) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--interval", "0"},
         "lcdhat-status: --interval: '0' is not a number of seconds from 0.1 to 3600\n"},
        {{"--sleep-after", "soon"},
         "lcdhat-status: --sleep-after: 'soon' is not a number of seconds from 0 (never) to "
         "604800\n"},
        {{"--fast"}, "lcdhat-status: unknown option '--fast' (see --help)\n"},
    };
    for (const auto &[args, message] : cases) {
        std::vector<std::string> argv = {apptest::built("lcdhat-status")};
        argv.insert(argv.end(), args.begin(), args.end());
        const RunResult r = testsupport::run({.argv = argv});
        EXPECT_EQ(r.status, 2) << message;
        EXPECT_EQ(r.err, message);
        EXPECT_EQ(r.out, "");
    }
    const RunResult help = testsupport::run({.argv = {apptest::built("lcdhat-status"), "--help"}});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, help_text());
    const RunResult version =
        testsupport::run({.argv = {apptest::built("lcdhat-status"), "--version"}});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "lcdhat-status " + std::string(LCDHAT_VERSION) + "\n");
}

}  // namespace
