// lcdhat-x itself under hatsim (in real time, as an X server runs), with X programs of other
// projects: xev receives every board key as the mapped key, xterm is typed into through the
// keys and the panel shows exactly what the X screen holds (xwd of the same moment), xclock's
// hands move while the link carries only the changed area, a Tk list is driven by the arrows
// and Return, --pointer moves and clicks for xev, and every ending: PROGRAM's own status,
// SIGTERM and SIGINT (panel blank, backlight off), PROGRAM not found, no Xvfb, no display.
// Nothing is left behind: no server process, lock or socket.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros would clash with its names.
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/x/server.h"
#include "tests/app/support.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using apptest::Frame;
using testsupport::Picture;
using testsupport::RunResult;

// Keys come from this time on: lcdhat-x has started its server, the panel (1.5 s of bring-up)
// and PROGRAM by then, with room for a slow build (sanitizers) on a busy machine.
constexpr double keys_from = 5.0;

bool program_exists(const char *name) {
    return testsupport::run({.argv = {"/bin/sh", "-c", std::string("command -v ") + name}})
               .status == 0;
}

class XRun : public testing::Test {
protected:
    // hatsim (real time, frames, trace, the key script) running lcdhat-x with `options`, then
    // `--` and PROGRAM.
    RunResult run(const std::string &keys, const std::vector<std::string> &options,
                  const std::vector<std::string> &program, std::vector<std::string> env = {}) {
        testsupport::write_file(dir_ / "keys", keys);
        std::vector<std::string> argv = {apptest::built("hatsim"),
                                         "--realtime",
                                         "--keys",
                                         (dir_ / "keys").string(),
                                         "--frames",
                                         (dir_ / "frames").string(),
                                         "--trace",
                                         (dir_ / "trace").string(),
                                         "--",
                                         apptest::built("lcdhat-x")};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back("--");
        argv.insert(argv.end(), program.begin(), program.end());
        return testsupport::run({.argv = argv, .cwd = dir_.path(), .env = std::move(env)});
    }

    std::vector<Frame> frames() const { return apptest::frames_in(dir_ / "frames"); }
    Picture last_frame() const {
        const auto all = frames();
        return all.empty() ? Picture{} : apptest::read_frame(all.back().file);
    }
    Picture shown_at(double t) const {
        const Frame *last = nullptr;
        const auto all = frames();
        for (const Frame &f : all) {
            if (f.time <= t) {
                last = &f;
            }
        }
        return last ? apptest::read_frame(last->file) : Picture{};
    }
    // The panel just before lcdhat-x blanked it at its end (its last frames, all at once).
    Picture shown_before_the_end() const {
        const auto all = frames();
        return all.empty() ? Picture{} : shown_at(all.back().time - 0.1);
    }
    std::vector<double> backlight_duties() const {
        static const std::regex pwm(R"(lgTxPwm\(\d+, 24, [\d.]+, ([\d.]+),)");
        std::vector<double> out;
        std::istringstream in(testsupport::read_file(dir_ / "trace"));
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_search(line, m, pwm)) {
                out.push_back(std::stod(m[1]));
            }
        }
        return out;
    }
    std::string file(const std::string &name) const { return testsupport::read_file(dir_ / name); }

    // A shell line for PROGRAM that notes its display, lcdhat-x's cookie path and the server's
    // socket first: its inode and the time it was made, since a freed inode number is soon given
    // to the next file (another test's server may take the display number after this one).
    static std::string noting(const std::string &rest) {
        return "echo \"$DISPLAY $XAUTHORITY $(stat -c '%i %.9Z' /tmp/.X11-unix/X${DISPLAY#:})\" > "
               "display; " +
               rest;
    }
    // No server of that run is left: no process with its cookie path, no lock, no socket.
    void expect_nothing_left() const {
        std::istringstream in(file("display"));
        std::string display, authority, made;
        ino_t socket = 0;
        in >> display >> authority >> socket >> made;
        ASSERT_TRUE(display.starts_with(":")) << "display noted: '" << display << "'";
        ASSERT_NE(socket, 0u);
        struct stat st {};
        const bool there = ::lstat(("/tmp/.X11-unix/X" + display.substr(1)).c_str(), &st) == 0;
        char now[48];
        std::snprintf(now, sizeof now, "%lld.%09ld", static_cast<long long>(st.st_ctim.tv_sec),
                      st.st_ctim.tv_nsec);
        EXPECT_FALSE(there && st.st_ino == socket && made == now)
            << "the socket of " << display << " is left";
        for (const fs::directory_entry &e : fs::directory_iterator("/proc")) {
            // A process of the machine that ends during the read gives an empty line.
            const std::string all = testsupport::read_file(e.path() / "cmdline");
            EXPECT_EQ(all.find(authority), std::string::npos)
                << "still running: " << e.path() << " " << all;
        }
    }

    testsupport::TempDir dir_;
};

// Every key, pressed and let go in turn, arrives at xev as the default map's key; a key held
// is repeated by the X server itself.
TEST_F(XRun, EachBoardKeyReachesXevAsTheMappedPressAndRelease) {
    const std::vector<std::pair<const char *, const char *>> keys = {
        {"UP", "Up"},         {"DOWN", "Down"}, {"LEFT", "Left"}, {"RIGHT", "Right"},
        {"Center", "Return"}, {"K1", "Escape"}, {"K2", "Tab"},    {"K3", "space"},
        {"K4", "BackSpace"},  {"L", "Prior"},   {"R", "Next"}};
    std::string script;
    double t = keys_from;
    for (const auto &[key, sym] : keys) {
        script += std::to_string(t) + " press " + key + "\n" + std::to_string(t + 0.1) +
                  " release " + key + "\n";
        t += 0.25;
    }
    // Then K1 held for 1.5 s: the X server repeats it (after its delay of 660 ms, 25 a second).
    script += std::to_string(t + 0.25) + " press K1\n" + std::to_string(t + 1.75) + " release K1\n";
    const RunResult r =
        run(script, {}, {"/bin/sh", "-c", noting("exec timeout 11 xev -event keyboard")});
    EXPECT_EQ(r.status, 124) << r.err;  // timeout's status, passed on
    static const std::regex event(R"((KeyPress|KeyRelease) event[^]*?keysym 0x[0-9a-f]+, (\w+)\))");
    std::vector<std::string> got;
    for (std::sregex_iterator i(r.out.begin(), r.out.end(), event), end; i != end; ++i) {
        got.push_back((*i)[1].str() + " " + (*i)[2].str());
    }
    std::vector<std::string> want;
    for (const auto &[key, sym] : keys) {
        want.push_back(std::string("KeyPress ") + sym);
        want.push_back(std::string("KeyRelease ") + sym);
    }
    ASSERT_GT(got.size(), want.size()) << r.out.substr(0, 2000);
    EXPECT_EQ(std::vector<std::string>(got.begin(),
                                       got.begin() + static_cast<std::ptrdiff_t>(want.size())),
              want)
        << r.out.substr(0, 2000);
    const std::vector<std::string> held(got.begin() + static_cast<std::ptrdiff_t>(want.size()),
                                        got.end());
    EXPECT_GE(std::count(held.begin(), held.end(), "KeyPress Escape"), 10);
    EXPECT_EQ(held.front(), "KeyPress Escape");
    EXPECT_EQ(held.back(), "KeyRelease Escape");
    expect_nothing_left();
}

// Typed through the keys (a map of letters), the text reaches the program in xterm, and the
// panel then shows exactly the X screen that xwd reads at the same moment.
TEST_F(XRun, TextTypedIntoXtermArrivesAndThePanelShowsTheXScreenExactly) {
    if (!program_exists("xterm") || !program_exists("xwd")) {
        GTEST_SKIP() << "xterm or xwd not installed";
    }
    std::string script;
    double t = keys_from;
    for (const char *key : {"K1", "K2", "K3", "Center"}) {  // h, i, ! and Return
        script += std::to_string(t) + " press " + key + "\n" + std::to_string(t + 0.08) +
                  " release " + key + "\n";
        t += 0.3;
    }
    const std::string program = noting(
        "xterm -fa Monospace -fs 9 -e sh -c 'read line; echo \"$line\" > typed; sleep 60' & "
        "sleep 8.5; xwd -root -silent -out screen.xwd; sleep 1; kill $!; wait");
    const RunResult r = run(script, {"--keys", "K1=h,K2=i,K3=exclam"}, {"/bin/sh", "-c", program});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file("typed"), "hi!\n");
    // The screen before the keys and after them differ: the text is on the panel.
    EXPECT_NE(shown_at(keys_from - 0.5), shown_at(t + 1.0));

    // The X screen from xwd: a header of 25 big-endian words, the colour map, then the pixels.
    const std::string xwd = file("screen.xwd");
    ASSERT_GE(xwd.size(), 100u);
    auto word = [&](std::size_t i) {
        const auto *b = reinterpret_cast<const unsigned char *>(xwd.data()) + 4 * i;
        return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 |
               b[3];
    };
    const std::uint32_t header = word(0), width = word(4), height = word(5), byte_order = word(7),
                        bpp = word(11), bpl = word(12), colours = word(19);
    ASSERT_EQ(width, 240u);
    ASSERT_EQ(height, 240u);
    ASSERT_EQ(bpp, 32u);
    const std::size_t at = header + std::size_t{colours} * 12;
    ASSERT_GE(xwd.size(), at + std::size_t{bpl} * height);
    const Picture screen = Picture::of(240, 240, [&](int x, int y) {
        const auto *p = reinterpret_cast<const unsigned char *>(xwd.data()) + at +
                        static_cast<std::size_t>(y) * bpl + static_cast<std::size_t>(x) * 4;
        const std::uint32_t v = byte_order == 0
                                    ? (std::uint32_t{p[3]} << 24 | p[2] << 16 | p[1] << 8 | p[0])
                                    : (std::uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3]);
        return testsupport::rgb565((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    });
    // The panel at the moment of the xwd, which is after the last key by far.
    EXPECT_EQ(testsupport::differences(shown_at(t + 3.0), screen), "");
    expect_nothing_left();
}

// xclock's second hand moves, and the link carries the changed area, far from whole frames.
TEST_F(XRun, XclockHandsMoveAndTheLinkCarriesOnlyWhatChanged) {
    if (!program_exists("xclock")) {
        GTEST_SKIP() << "xclock not installed";
    }
    const RunResult r = run("", {}, {"/bin/sh", "-c", noting("exec timeout 9 xclock -update 1")});
    EXPECT_EQ(r.status, 124) << r.err;
    EXPECT_NE(shown_at(5.0), shown_at(7.0));
    const double seconds = 3;
    const std::size_t bytes = apptest::link_bytes(dir_ / "trace", 5.0, 5.0 + seconds);
    constexpr std::size_t whole_frame = 240 * 240 * 2;
    EXPECT_GT(bytes, 0u);
    EXPECT_LT(bytes / seconds, whole_frame / 8.0) << bytes << " bytes in " << seconds << " s";
    expect_nothing_left();
}

// A Tk list: the arrows move its selection and Return activates it.
TEST_F(XRun, ATkListIsDrivenByTheArrowsAndReturn) {
    if (testsupport::run({.argv = {"/usr/bin/python3", "-c", "import tkinter"}}).status != 0) {
        GTEST_SKIP() << "python3-tk not installed";
    }
    testsupport::write_file(dir_ / "list.py",
                            "import tkinter as tk\n"
                            "root = tk.Tk()\n"
                            "box = tk.Listbox(root)\n"
                            "for word in ['alpha', 'beta', 'gamma', 'delta', 'epsilon']:\n"
                            "    box.insert('end', word)\n"
                            "box.pack(fill='both', expand=True)\n"
                            "box.selection_set(0)\n"
                            "box.activate(0)\n"
                            "box.focus_set()\n"
                            "def chosen(event):\n"
                            "    print('chosen', box.get(box.curselection()[0]), flush=True)\n"
                            "    root.destroy()\n"
                            "box.bind('<Return>', chosen)\n"
                            "root.after(20000, root.destroy)\n"
                            "root.mainloop()\n");
    std::string script;
    double t = keys_from;
    for (const char *key : {"DOWN", "DOWN", "UP", "DOWN", "DOWN", "Center"}) {
        script += std::to_string(t) + " press " + key + "\n" + std::to_string(t + 0.08) +
                  " release " + key + "\n";
        t += 0.3;
    }
    const RunResult r = run(script, {}, {"/bin/sh", "-c", noting("exec python3 list.py")});
    EXPECT_EQ(r.status, 0) << r.err;
    // A line of its own, the first or after others.
    EXPECT_NE(("\n" + r.out).find("\nchosen delta\n"), std::string::npos) << r.out << r.err;
    expect_nothing_left();
}

// With --pointer the joystick moves the pointer over xev's window and Center clicks.
TEST_F(XRun, ThePointerOptionMovesAndClicks) {
    const std::string script = std::to_string(keys_from) + " press RIGHT\n" +
                               std::to_string(keys_from + 0.4) + " release RIGHT\n" +
                               std::to_string(keys_from + 0.8) + " press Center\n" +
                               std::to_string(keys_from + 0.9) + " release Center\n";
    const RunResult r =
        run(script, {"--pointer"}, {"/bin/sh", "-c", noting("exec timeout 8 xev -event mouse")});
    EXPECT_EQ(r.status, 124) << r.err;
    static const std::regex motion(R"(MotionNotify event[^]*?root:\((\d+),(\d+)\))");
    std::vector<int> xs;
    for (std::sregex_iterator i(r.out.begin(), r.out.end(), motion), end; i != end; ++i) {
        xs.push_back(std::stoi((*i)[1]));
    }
    ASSERT_GE(xs.size(), 5u) << r.out.substr(0, 1000);
    EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()));
    EXPECT_GE(xs.back() - xs.front(), 20);  // 0.4 s of steps of 2 pixels
    EXPECT_NE(r.out.find("ButtonPress event"), std::string::npos);
    EXPECT_NE(r.out.find("ButtonRelease event"), std::string::npos);
    EXPECT_NE(r.out.find("button 1,"), std::string::npos);
}

// An existing display: its screen fitted to the panel by area averaging, keeping its shape, or a
// region of it.
TEST_F(XRun, AnExistingDisplayIsFittedOrARegionOfItShown) {
    auto server = lcdx::Xvfb_server::start(480, 240, std::chrono::seconds(20));
    ASSERT_TRUE(server) << server.error().message;
    // The server's cookie, for this test and the lcdhat-x it runs.
    setenv("XAUTHORITY", server->authority().c_str(), 1);
    ::Display *d = XOpenDisplay(server->display().c_str());
    ASSERT_NE(d, nullptr);
    // Left half: red and white columns in turn (averaged: pink); right half: blue.
    GC gc = XCreateGC(d, DefaultRootWindow(d), 0, nullptr);
    for (int x = 0; x < 240; ++x) {
        XSetForeground(d, gc, x % 2 ? 0xFFFFFF : 0xFF0000);
        XFillRectangle(d, DefaultRootWindow(d), gc, x, 0, 1, 240);
    }
    XSetForeground(d, gc, 0x0000FF);
    XFillRectangle(d, DefaultRootWindow(d), gc, 240, 0, 240, 240);
    XFreeGC(d, gc);
    XSync(d, False);
    const std::uint16_t pink = testsupport::rgb565(255, 128, 128), blue = 0x001F;
    struct Case {
        std::vector<std::string> options;
        Picture shown;
    };
    const std::vector<Case> cases = {
        {{"--display", server->display()},
         Picture::of(240, 240,
                     [&](int x, int y) {
                         return y < 60 || y >= 180 ? std::uint16_t{0} : x < 120 ? pink : blue;
                     })},
        {{"--display", server->display(), "--region", "240x240+120+0"},
         Picture::of(240, 240,
                     [&](int x, int) {
                         return x < 120 ? (x % 2 ? std::uint16_t{0xFFFF} : std::uint16_t{0xF800})
                                        : blue;
                     })},
    };
    for (const Case &c : cases) {
        fs::remove_all(dir_ / "frames");
        const RunResult r = run("", c.options, {"/bin/sh", "-c", "sleep 1"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(testsupport::differences(shown_before_the_end(), c.shown), "")
            << c.options.back();
    }
    XCloseDisplay(d);
}

// The starts of the bursts of link traffic (gaps of 50 ms and more between them) in a time span,
// from the trace. The gap is measured from the write before, also where that lies before the
// span: a burst under way when the span begins did not start in it.
std::vector<double> bursts(const fs::path &trace, double from, double to) {
    static const std::regex spi(R"(^(\d+\.\d+) lgSpiWrite\()");
    std::istringstream in(testsupport::read_file(trace));
    std::vector<double> starts;
    double last = -1;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, spi)) {
            const double t = std::stod(m[1]);
            if (t >= from && t < to && (last < 0 || t - last >= 0.05)) {
                starts.push_back(t);
            }
            last = t;
        }
    }
    return starts;
}

// A terminal that never stops writing: --fps caps the panel's updates.
TEST_F(XRun, FpsCapsTheUpdatesOfAScreenThatNeverRests) {
    if (!program_exists("xterm")) {
        GTEST_SKIP() << "xterm not installed";
    }
    const std::string flood = "exec timeout 7 xterm -e sh -c 'while :; do date +%N; done'";
    const RunResult r = run("", {"--fps", "4"}, {"/bin/sh", "-c", flood});
    EXPECT_EQ(r.status, 124) << r.err;
    // 8 updates in 2 s where the machine keeps up; a loaded one may show fewer, but not more, and
    // they are the cap's 250 ms apart (the median: a loaded machine may stall one update's
    // transfers long enough to part them in two).
    const std::vector<double> starts = bursts(dir_ / "trace", 4.0, 6.0);
    ASSERT_GE(starts.size(), 3u);
    EXPECT_LE(starts.size(), 9u);
    std::vector<double> gaps;
    for (std::size_t i = 1; i < starts.size(); ++i) {
        gaps.push_back(starts[i] - starts[i - 1]);
    }
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    EXPECT_GE(gaps[gaps.size() / 2], 0.2);
}

TEST_F(XRun, ItEndsWithPROGRAMsOwnStatus) {
    const RunResult r = run("", {}, {"/bin/sh", "-c", noting("sleep 0.5; exit 3")});
    EXPECT_EQ(r.status, 3) << r.err;
    expect_nothing_left();
}

// A signal to lcdhat-x ends PROGRAM (whose status it passes on), blanks the panel and turns
// the backlight off.
TEST_F(XRun, SIGTERMAndSIGINTEndPROGRAMBlankThePanelAndTurnTheBacklightOff) {
    for (const auto &[sig, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}}) {
        SCOPED_TRACE(name);
        fs::remove_all(dir_ / "frames");
        // PROGRAM's parent is lcdhat-x: it draws (xlogo), then signals lcdhat-x and waits.
        const std::string program =
            noting("xlogo & sleep 4; kill -" + std::string(name + 3) + " $PPID; sleep 30");
        const RunResult r = run("", {"--backlight", "60"}, {"/bin/sh", "-c", program});
        EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;  // PROGRAM ended by lcdhat-x's SIGTERM
        EXPECT_NE(r.out.find(std::string("lcdhat-x: ended by ") + name +
                             "; the panel is blank and the backlight off"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(shown_at(3.9), Picture::filled(240, 240, 0));  // xlogo was shown
        EXPECT_EQ(last_frame(), Picture::filled(240, 240, 0));
        const auto duties = backlight_duties();
        ASSERT_GE(duties.size(), 2u);
        EXPECT_EQ(duties[duties.size() - 2], 60);
        EXPECT_EQ(duties.back(), 0);
        expect_nothing_left();
    }
}

// lcdhat-x killed or crashing: the server and PROGRAM end with it (their parent-death signal),
// and the server's files go.
TEST_F(XRun, KilledOrCrashedItLeavesNoServerBehind) {
    for (const auto &[sig, name] : {std::pair{SIGKILL, "KILL"}, std::pair{SIGABRT, "ABRT"}}) {
        SCOPED_TRACE(name);
        const RunResult r =
            run("", {},
                {"/bin/sh", "-c",
                 noting(std::string("xlogo & sleep 3; kill -") + name + " $PPID; sleep 30")});
        EXPECT_EQ(r.status, 128 + sig) << r.err;
        expect_nothing_left();
    }
}

// While nothing changes lcdhat-x only looks at the keys now and then: under 1 % of a core
// (measured 0.3 to 0.5 %), its processor time from /proc read by PROGRAM over 6 s of a still
// xlogo.
TEST_F(XRun, ItCostsAlmostNothingWhileNothingChanges) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "processor time in a sanitizer build is the sanitizers' more than the "
                    "program's";
#endif
    constexpr double seconds = 6;
    // The least of up to three runs: other work on a loaded machine only adds to it.
    double least = 1;
    for (int attempt = 0; attempt < 3 && least >= 0.01; ++attempt) {
        const RunResult r =
            run("", {},
                {"/bin/sh", "-c",
                 noting("xlogo & sleep 3; cat /proc/$PPID/stat > before; sleep " +
                        std::to_string(seconds) + "; cat /proc/$PPID/stat > after; kill $!")});
        ASSERT_EQ(r.status, 0) << r.err;
        auto ticks = [this](const std::string &name) {
            std::istringstream in(file(name).substr(file(name).rfind(')') + 2));
            std::vector<std::string> fields;
            for (std::string f; in >> f;) {
                fields.push_back(f);
            }
            // utime and stime: fields 14 and 15 of the line, 12 and 13 after the name.
            return fields.size() > 12 ? std::stol(fields[11]) + std::stol(fields[12]) : -1L;
        };
        const long used = ticks("after") - ticks("before");
        ASSERT_GE(used, 0);
        least = std::min(least, static_cast<double>(used) / sysconf(_SC_CLK_TCK) / seconds);
        std::printf("lcdhat-x at rest: %.2f %% of a core\n", least * 100);
    }
    EXPECT_LT(least, 0.01);
}

// On hatsim's simulated clock the X programs' real time and the board's part ways: said, and
// not under --realtime (every other run here).
TEST_F(XRun, OnASimulatedClockItSaysToRunInRealTime) {
    const std::string said =
        "lcdhat-x: the board's clock is simulated, but X programs run in "
        "real time";
    const RunResult simulated = testsupport::run(
        {.argv = {apptest::built("hatsim"), "--", apptest::built("lcdhat-x"), "--", "/bin/true"},
         .cwd = dir_.path()});
    EXPECT_EQ(simulated.status, 0) << simulated.err;
    EXPECT_NE(simulated.err.find(said), std::string::npos) << simulated.err;
    const RunResult real = run("", {}, {"/bin/true"});
    EXPECT_EQ(real.status, 0) << real.err;
    EXPECT_EQ(real.err.find(said), std::string::npos) << real.err;
}

TEST_F(XRun, WhatIsMissingIsSaid) {
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> program;
        std::vector<std::string> env;
        int status;
        const char *said;
    };
    const testsupport::TempDir empty;
    const std::vector<Case> cases = {
        {{},
         {"no-such-program-of-lcdhat-x"},
         {},
         127,
         "lcdhat-x: cannot find the program 'no-such-program-of-lcdhat-x'"},
        {{},
         {"/bin/true"},
         {"PATH=" + empty.path().string()},
         1,
         "lcdhat-x: Xvfb is not installed (it is in the package xvfb"},
        {{"--display", ":987"}, {"/bin/true"}, {}, 1, "lcdhat-x: cannot open the X display :987"},
        {{"--fps", "0"}, {"/bin/true"}, {}, 2, "lcdhat-x: --fps"},
    };
    for (const Case &c : cases) {
        const RunResult r = run("", c.options, c.program, c.env);
        EXPECT_EQ(r.status, c.status) << c.said << "\n" << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
}

}  // namespace
