// hatsim --terminal in a real terminal: tmux runs it in a pane of a known size, capture-pane -e
// gives back every cell with its colours, send-keys types, resize-window resizes, and pipe-pane
// counts the bytes hatsim writes. The picture read back is compared with the PNG frames of the
// same run, scaled to the pane in a reference of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/png.h"
#include "tests/app/support.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/terminal/reference_picture.h"

namespace {

namespace fs = std::filesystem;
using hatsim::Rgb8;
using Clock = std::chrono::steady_clock;
constexpr int panel = hatsim::view_size;
constexpr const char *tmux_program = "/usr/bin/tmux";
// Lcd_Init alone waits 1.5 s; a loaded machine may take many times as long.
constexpr auto patience = std::chrono::seconds(60);

std::string quoted(const std::string &s) {
    std::string out = "'";
    for (const char c : s) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// A colour as a cell holds it: none (the terminal's default), 24-bit, or a palette entry.
struct Colour {
    enum class Kind { none, rgb, index } kind = Kind::none;
    Rgb8 rgb{};
    int index = 0;
};

struct PaneCell {
    std::string text;
    Colour fg, bg;
};
using Pane = std::vector<std::vector<PaneCell>>;

// capture-pane -e's lines: SGR sequences (whose state carries over from line to line) and
// characters, one a cell.
Pane parse_capture(const std::string &s) {
    Pane pane(1);
    Colour fg, bg;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\n') {
            pane.emplace_back();
            ++i;
        } else if (c == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < s.size() && !std::isalpha(static_cast<unsigned char>(s[j]))) {
                ++j;
            }
            if (j < s.size() && s[j] == 'm') {
                std::vector<int> p;
                const std::string params = s.substr(i + 2, j - i - 2);
                for (std::size_t k = 0; k <= params.size();) {
                    const std::size_t semi = std::min(params.find(';', k), params.size());
                    p.push_back(std::atoi(params.substr(k, semi - k).c_str()));
                    k = semi + 1;
                }
                for (std::size_t k = 0; k < p.size(); ++k) {
                    if (p[k] == 0) {
                        fg = bg = Colour{};
                    } else if (p[k] == 39) {
                        fg = Colour{};
                    } else if (p[k] == 49) {
                        bg = Colour{};
                    } else if ((p[k] == 38 || p[k] == 48) && k + 1 < p.size()) {
                        Colour &target = p[k] == 38 ? fg : bg;
                        if (p[k + 1] == 2 && k + 4 < p.size()) {
                            target = {Colour::Kind::rgb,
                                      Rgb8{std::uint8_t(p[k + 2]), std::uint8_t(p[k + 3]),
                                           std::uint8_t(p[k + 4])}};
                            k += 4;
                        } else if (p[k + 1] == 5 && k + 2 < p.size()) {
                            target = {Colour::Kind::index, {}, p[k + 2]};
                            k += 2;
                        }
                    }
                }
            }
            i = j + 1;
        } else {
            std::size_t n = 1;
            while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) {
                ++n;
            }
            pane.back().push_back({s.substr(i, n), fg, bg});
            i += n;
        }
    }
    return pane;
}

class Tmux {
public:
    Tmux(int columns, int rows, const std::string &command) {
        testsupport::write_file(dir_ / "tmux.conf", "set -g remain-on-exit on\n");
        ok_ = tmux({"new-session", "-d", "-s", "t", "-x", std::to_string(columns), "-y",
                    std::to_string(rows), command})
                  .status == 0;
        // Every byte written to the pane from here on (hatsim takes far longer to start).
        tmux({"pipe-pane", "-o", "-t", "t", "cat >> " + quoted(written_file())});
    }
    ~Tmux() { tmux({"kill-server"}); }
    bool ok() const { return ok_; }

    testsupport::RunResult tmux(std::vector<std::string> args) const {
        std::vector<std::string> argv = {tmux_program, "-S", (dir_ / "sock").string(), "-f",
                                         (dir_ / "tmux.conf").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return testsupport::run({.argv = argv});
    }
    Pane capture() const {
        return parse_capture(tmux({"capture-pane", "-p", "-e", "-t", "t"}).out);
    }
    std::string text() const { return tmux({"capture-pane", "-p", "-J", "-t", "t"}).out; }
    // The screen with the lines that went into the history above it.
    std::string all_text() const {
        return tmux({"capture-pane", "-p", "-J", "-S", "-", "-t", "t"}).out;
    }
    fs::path written_file() const { return dir_ / "written"; }
    std::size_t written() const {
        std::error_code ec;
        const auto n = fs::file_size(written_file(), ec);
        return ec ? 0 : std::size_t(n);
    }
    // Whether the last bytes written to the pane left the alternate screen and showed the
    // cursor again (a dead pane's cursor flag is always off, so it is read from the bytes).
    bool left_screen() const {
        const std::string w = testsupport::read_file(written_file());
        const std::size_t enter = w.rfind("\x1b[?1049h"), leave = w.rfind("\x1b[?1049l");
        const std::size_t hide = w.rfind("\x1b[?25l"), show = w.rfind("\x1b[?25h");
        return leave != std::string::npos && show != std::string::npos &&
               (enter == std::string::npos || enter < leave) &&
               (hide == std::string::npos || hide < show);
    }
    std::string format(const std::string &f) const {
        std::string out = tmux({"display-message", "-p", "-t", "t", f}).out;
        while (!out.empty() && out.back() == '\n') {
            out.pop_back();
        }
        return out;
    }
    void keys(const std::string &key) const { tmux({"send-keys", "-t", "t", key}); }

private:
    testsupport::TempDir dir_;
    bool ok_ = false;
};

// Waits until `done` holds, or the deadline passes: false then.
bool wait_until(const std::function<bool()> &done) {
    const auto deadline = Clock::now() + patience;
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The last frame that the run wrote, as 8-bit colours (under the backlight, as the terminal
// shows them too).
std::vector<Rgb8> last_frame(const fs::path &frames) {
    const std::vector<apptest::Frame> all = apptest::frames_in(frames);
    std::vector<Rgb8> out;
    if (all.empty()) {
        return out;
    }
    const testsupport::Png png = testsupport::read_png(all.back().file);
    for (std::size_t i = 0; i + 2 < png.rgb.size(); i += 3) {
        out.push_back(Rgb8{png.rgb[i], png.rgb[i + 1], png.rgb[i + 2]});
    }
    return out;
}

double distance(const std::array<double, 3> &a, Rgb8 b) {
    return std::sqrt((a[0] - b.r) * (a[0] - b.r) + (a[1] - b.g) * (a[1] - b.g) +
                     (a[2] - b.b) * (a[2] - b.b));
}

// How many of the picture's cells (side x side / 2, from the top-left) differ from the frame
// scaled to that size: 24-bit colours within the rounding of the mean, palette entries as near
// as the nearest entry within a rounding. Cells right of the picture must hold no half block.
std::size_t wrong_cells(const Pane &pane, const std::vector<Rgb8> &frame, int side, bool truecolor,
                        std::string *first) {
    if (frame.empty() || int(pane.size()) < side / 2) {
        *first = "no frame or too few rows";
        return std::size_t(-1);
    }
    const auto want = terminaltest::reference_scale(frame, side);
    std::size_t wrong = 0;
    const auto check = [&](const Colour &got, const std::array<double, 3> &w) {
        if (truecolor) {
            return got.kind == Colour::Kind::rgb && std::abs(got.rgb.r - w[0]) <= 0.5 + 1e-9 &&
                   std::abs(got.rgb.g - w[1]) <= 0.5 + 1e-9 &&
                   std::abs(got.rgb.b - w[2]) <= 0.5 + 1e-9;
        }
        if (got.kind != Colour::Kind::index || got.index < 16 || got.index > 255) {
            return false;
        }
        double best = 1e9;
        for (int e = 16; e < 256; ++e) {
            best = std::min(best, distance(w, terminaltest::xterm_entry(e)));
        }
        return distance(w, terminaltest::xterm_entry(got.index)) <= best + 3.0;
    };
    for (int row = 0; row < side / 2; ++row) {
        const auto &cells = pane[std::size_t(row)];
        for (int x = 0; x < int(cells.size()) || x < side; ++x) {
            if (x >= int(cells.size())) {
                ++wrong;
                continue;
            }
            const PaneCell &c = cells[std::size_t(x)];
            const bool half = c.text == "\u2580";
            bool right = x < side ? half && check(c.fg, want[std::size_t(2 * row) * side + x]) &&
                                        check(c.bg, want[std::size_t(2 * row + 1) * side + x])
                                  : !half;
            if (!right && wrong++ == 0) {
                *first = "cell " + std::to_string(x) + "," + std::to_string(row);
            }
        }
    }
    return wrong;
}

struct TerminalRunFiles {
    testsupport::TempDir work;
    fs::path frames = work / "frames", log = work / "run.log";
    fs::path pid_file = work / "pid", status_file = work / "status";
    // The pane's shell: a line before the run, hatsim (its pid written first, by the shell that
    // becomes it), and hatsim's exit status in a file.
    std::string command(bool truecolor, const std::string &fixture_arg = "") const {
        return "printf 'before-run\\n'; sh -c 'echo $$ > \"$0\"; exec \"$@\"' " + quoted(pid_file) +
               " env " + std::string(truecolor ? "COLORTERM=truecolor" : "-u COLORTERM") + " " +
               quoted(apptest::built("hatsim")) + " --terminal --frames " + quoted(frames) +
               " --log " + quoted(log) + " -- " + quoted(TERMINAL_FIXTURE) +
               (fixture_arg.empty() ? "" : " " + fixture_arg) + "; echo $? > " +
               quoted(status_file);
    }
    // hatsim's exit status once it has ended.
    std::optional<std::string> status() const {
        std::string s = testsupport::read_file(status_file);
        if (s.empty() || s.back() != '\n') {
            return std::nullopt;
        }
        s.pop_back();
        return s;
    }
    pid_t hatsim_pid() const { return std::stoi(testsupport::read_file(pid_file)); }
};

bool have_tmux() {
    return fs::exists(tmux_program);
}

// The whole life of a run in a full-size pane: the picture at full size, cell for cell; the
// output under it and in the log; keys typed reaching the program, with few bytes written for
// what they change; a resize refitting the picture; Escape ending the run with 0 and the
// screen as it was.
TEST(TerminalRun, PictureKeysResizeAndEscape) {
    if (!have_tmux()) {
        GTEST_SKIP() << "tmux is not installed (tools/check-deps names it)";
    }
    TerminalRunFiles run;
    Tmux tmux(240, 130, run.command(true));
    ASSERT_TRUE(tmux.ok());
    std::string first;
    ASSERT_TRUE(wait_until([&] { return tmux.text().find("fixture ready") != std::string::npos; }))
        << tmux.text();
    ASSERT_TRUE(wait_until([&] {
        return wrong_cells(tmux.capture(), last_frame(run.frames), 240, true, &first) == 0;
    })) << "first wrong: "
        << first;
    EXPECT_EQ(tmux.format("#{alternate_on} #{cursor_flag}"), "1 0");
    const std::string shown = tmux.text();
    EXPECT_NE(shown.find("Escape or Ctrl-C ends the run"), std::string::npos) << shown;
    EXPECT_NE(shown.find("fixture says this on standard error"), std::string::npos) << shown;

    // Keys: each typed key is held for a moment, then let go.
    const std::size_t before_keys = tmux.written();
    for (const auto &[key, name] :
         {std::pair{"Up", "UP"}, std::pair{"Enter", "Center"}, std::pair{"1", "K1"}}) {
        tmux.keys(key);
        EXPECT_TRUE(wait_until([&] {
            return tmux.text().find(std::string(name) + " Release") != std::string::npos;
        })) << name
            << ":\n"
            << tmux.text();
    }
    // Six frames of a 40 x 40 square and the lines: a small part of the picture's bytes.
    ASSERT_TRUE(wait_until([&] {
        return wrong_cells(tmux.capture(), last_frame(run.frames), 240, true, &first) == 0;
    })) << "first wrong: "
        << first;
    const std::size_t for_keys = tmux.written() - before_keys;
    EXPECT_LT(for_keys * 2, before_keys)
        << for_keys << " bytes for the keys, " << before_keys << " for the start";

    // A smaller pane: the picture refitted, averaged down.
    tmux.tmux({"resize-window", "-t", "t", "-x", "100", "-y", "60"});
    EXPECT_TRUE(wait_until([&] {
        return wrong_cells(tmux.capture(), last_frame(run.frames), 100, true, &first) == 0;
    })) << "first wrong: "
        << first;

    tmux.keys("Escape");
    ASSERT_TRUE(wait_until([&] { return run.status().has_value(); }));
    EXPECT_EQ(run.status(), "0");
    EXPECT_EQ(tmux.format("#{alternate_on}"), "0");
    EXPECT_TRUE(tmux.left_screen());
    const std::string after = tmux.all_text();
    EXPECT_EQ(after.find("\u2580"), std::string::npos) << after;
    EXPECT_EQ(after.rfind("before-run", 0), 0U) << after;
    EXPECT_NE(after.find("hatsim: run ended in the terminal"), std::string::npos) << after;
    // The program's output repeated on the normal screen, and kept in the log as written.
    EXPECT_NE(after.find("UP Press"), std::string::npos) << after;
    const std::string log = testsupport::read_file(run.log);
    EXPECT_NE(log.find("fixture ready\nfixture says this on standard error\n"), std::string::npos)
        << log;
    for (const char *line : {"UP Press\n", "UP Release\n", "Center Press\n", "K1 Release\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << log;
    }
}

// Without COLORTERM the cells take the 256-colour palette; the picture is averaged to the pane.
TEST(TerminalRun, PaletteColoursWithoutTruecolor) {
    if (!have_tmux()) {
        GTEST_SKIP() << "tmux is not installed (tools/check-deps names it)";
    }
    TerminalRunFiles run;
    Tmux tmux(150, 80, run.command(false));
    ASSERT_TRUE(tmux.ok());
    std::string first;
    ASSERT_TRUE(wait_until([&] { return tmux.text().find("fixture ready") != std::string::npos; }))
        << tmux.text();
    EXPECT_TRUE(wait_until([&] {
        return wrong_cells(tmux.capture(), last_frame(run.frames), 150, false, &first) == 0;
    })) << "first wrong: "
        << first;
    tmux.keys("C-c");
    ASSERT_TRUE(wait_until([&] { return run.status().has_value(); })) << tmux.text();
    EXPECT_EQ(run.status(), "0");
}

// However the run ends, the normal screen and the cursor come back, with the status of the end.
TEST(TerminalRun, ScreenRestoredOnEveryEnding) {
    if (!have_tmux()) {
        GTEST_SKIP() << "tmux is not installed (tools/check-deps names it)";
    }
    struct Ending {
        const char *name;
        std::string fixture_arg;
        std::function<void(const Tmux &, const TerminalRunFiles &)> end;  // empty: by itself
        std::string status, summary;
    };
    const std::vector<Ending> endings = {
        {"Escape", "", [](const Tmux &t, const TerminalRunFiles &) { t.keys("Escape"); }, "0",
         "run ended in the terminal"},
        {"Ctrl-C", "", [](const Tmux &t, const TerminalRunFiles &) { t.keys("C-c"); }, "0",
         "run ended in the terminal"},
        {"program crashes", "crash", nullptr, "134", "was killed by signal 6"},
        {"SIGTERM to hatsim", "",
         [](const Tmux &, const TerminalRunFiles &r) { kill(r.hatsim_pid(), SIGTERM); }, "143",
         "was killed by signal 15"},
    };
    for (const Ending &e : endings) {
        SCOPED_TRACE(e.name);
        TerminalRunFiles run;
        Tmux tmux(80, 40, run.command(true, e.fixture_arg));
        ASSERT_TRUE(tmux.ok());
        ASSERT_TRUE(wait_until([&] {
            return tmux.text().find("fixture ready") != std::string::npos ||
                   run.status().has_value();
        }));
        if (e.end) {
            ASSERT_EQ(tmux.format("#{alternate_on}"), "1");
            e.end(tmux, run);
        }
        ASSERT_TRUE(wait_until([&] { return run.status().has_value(); })) << tmux.text();
        EXPECT_EQ(run.status(), e.status);
        EXPECT_EQ(tmux.format("#{alternate_on}"), "0");
        EXPECT_TRUE(tmux.left_screen());
        const std::string after = tmux.all_text();
        EXPECT_EQ(after.rfind("before-run", 0), 0U) << after;
        EXPECT_EQ(after.find("\u2580"), std::string::npos) << after;
        EXPECT_NE(after.find(e.summary), std::string::npos) << after;
        EXPECT_NE(after.find("fixture ready"), std::string::npos) << after;
    }
}

// Where standard output is no terminal: one line, status 2, and the program never started.
TEST(TerminalRefusal, NotATerminal) {
    testsupport::TempDir work;
    const testsupport::RunResult r = testsupport::run(
        {.argv = {apptest::built("hatsim"), "--terminal", "--", "/bin/sh", "-c", "touch started"},
         .cwd = work.path()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "hatsim: --terminal: standard output is not a terminal\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(work / "started"));
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--terminal", "--window"},
          std::vector<std::string>{"--log", "x.log"}, std::vector<std::string>{"--terminal=1"}}) {
        std::vector<std::string> argv = {apptest::built("hatsim")};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), {"--", "/bin/sh", "-c", "touch started"});
        const testsupport::RunResult m = testsupport::run({.argv = argv, .cwd = work.path()});
        EXPECT_EQ(m.status, 2) << args[0];
        EXPECT_FALSE(fs::exists(work / "started"));
    }
}

}  // namespace
