// hatsim --terminal's pieces on their own: the picture's fit to a terminal, the area averaging
// against a reference in floating point, the 256-colour palette against a search of all of it,
// the escape bytes of a picture's changes played on a model screen, the keyboard's bytes and the
// program's output lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "sim/png.h"
#include "tests/terminal/reference_picture.h"
#include "tools/hatsim/terminal_keys.h"
#include "tools/hatsim/terminal_output.h"
#include "tools/hatsim/terminal_picture.h"

namespace {

namespace tm = hatsim_tool::terminal;
using hatsim::Key;
using hatsim::Rgb8;
// The panel's side in pixels. A view holds panel * panel RGB565 values, row by row.
constexpr int panel = 240;

std::vector<Rgb8> expanded(const std::vector<std::uint16_t> &view) {
    std::vector<Rgb8> out;
    for (const std::uint16_t c : view) {
        out.push_back(hatsim::expand_rgb565(c));
    }
    return out;
}

// The standard fixes mt19937's sequence, so a seed gives the same view on every run and a failure
// can be repeated. The cast keeps the low 16 bits, so any RGB565 value can occur.
std::vector<std::uint16_t> random_view(unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint16_t> v(panel * panel);
    for (auto &p : v) {
        p = static_cast<std::uint16_t>(rng());
    }
    return v;
}

TEST(TerminalFit, LargestPictureThatLeavesHelpAndOutput) {
    struct Case {
        int columns, rows, side;
    };
    // A cell shows two pixels, one above the other, so a side needs side / 2 rows. Side 240 takes
    // 120 rows and three more for help and output, hence 123; with 122 rows, 119 remain and give
    // 238. Very low terminals give up the output first: 3 rows still show side 4 and the help
    // line.
    for (const Case c : {Case{240, 130, 240}, Case{400, 300, 240}, Case{240, 123, 240},
                         Case{240, 122, 238}, Case{100, 60, 100}, Case{80, 24, 42},
                         Case{81, 200, 80},  // an odd width: whole cells of two pixels
                         Case{80, 3, 4}, Case{80, 2, 2}, Case{1, 50, 0}, Case{0, 0, 0}}) {
        const tm::Layout l = tm::fit(c.columns, c.rows);
        EXPECT_EQ(l.side, c.side) << c.columns << " x " << c.rows;
        EXPECT_LE(l.side, c.columns);
        if (l.side > 0) {
            // Rows count from 0, so the help line's row has to be below the number of rows.
            EXPECT_LT(l.help_row(), c.rows) << "the help line fits";
        }
    }
}

TEST(TerminalScale, FullSizeIsThePanelAndSmallerSizesAreAreaMeans) {
    const std::vector<std::uint16_t> view = random_view(7);
    const std::vector<Rgb8> full = tm::scale_view(view, panel);
    for (std::size_t i = 0; i < view.size(); ++i) {
        const Rgb8 e = hatsim::expand_rgb565(view[i]);
        ASSERT_TRUE(full[i].r == e.r && full[i].g == e.g && full[i].b == e.b) << i;
    }
    for (const int side : {238, 160, 120, 100, 42, 7, 2}) {
        SCOPED_TRACE("side " + std::to_string(side));
        const std::vector<Rgb8> got = tm::scale_view(view, side);
        const auto want = terminaltest::reference_scale(expanded(view), side);
        ASSERT_EQ(got.size(), want.size());
        double worst = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            worst = std::max({worst, std::abs(got[i].r - want[i][0]),
                              std::abs(got[i].g - want[i][1]), std::abs(got[i].b - want[i][2])});
        }
        EXPECT_LE(worst, 0.5 + 1e-9) << "rounded to the nearest value";
    }
}

TEST(TerminalScale, OneColourStaysExactAtEverySize) {
    // The mean of equal values is that value, so weights that don't add up to their divisor would
    // shift the colour at some size.
    const std::vector<std::uint16_t> view(panel * panel, 0xFC10);
    const Rgb8 e = hatsim::expand_rgb565(0xFC10);
    for (int side = 2; side <= panel; side += 2) {
        for (const Rgb8 c : tm::scale_view(view, side)) {
            ASSERT_TRUE(c.r == e.r && c.g == e.g && c.b == e.b) << side;
        }
    }
}

// Under the backlight's light each channel is dimmed before the means (sim/png.h: shown_rgb):
// at half light white is 128 (127.5 rounded up), and with no light every cell is black.
TEST(TerminalScale, TheBacklightDimsThePicture) {
    const std::vector<std::uint16_t> white(panel * panel, 0xFFFF);
    for (const int side : {240, 120}) {
        for (const Rgb8 c : tm::scale_view(white, side, hatsim::full_light / 2)) {
            ASSERT_TRUE(c.r == 128 && c.g == 128 && c.b == 128) << side;
        }
        for (const Rgb8 c : tm::scale_view(random_view(3), side, 0)) {
            ASSERT_TRUE(c.r == 0 && c.g == 0 && c.b == 0) << side;
        }
    }
}

// The squared distance, which keeps the order of distances and stays in integers. Its largest
// value, 3 * 255 * 255 = 195075, fits an int easily.
int distance2(Rgb8 a, Rgb8 b) {
    return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

TEST(Terminal256, KnownEntriesAndNearestOfAllEntries) {
    struct Case {
        Rgb8 colour;
        int index;
    };
    for (const Case c :
         {Case{{0, 0, 0}, 16}, Case{{255, 255, 255}, 231}, Case{{255, 0, 0}, 196},
          Case{{95, 135, 175}, 67}, Case{{128, 128, 128}, 244}, Case{{8, 8, 8}, 232}}) {
        EXPECT_EQ(tm::nearest_256(c.colour), c.index)
            << int(c.colour.r) << "," << int(c.colour.g) << "," << int(c.colour.b);
    }
    // xterm's entries 16 to 255, and every colour's choice as near as the best of them.
    std::vector<Rgb8> entries;
    for (int i = 16; i < 256; ++i) {
        entries.push_back(terminaltest::xterm_entry(i));
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Rgb8 c = tm::colour_of_256(std::uint8_t(16 + i));
        ASSERT_EQ(distance2(c, entries[i]), 0) << 16 + i;
    }
    std::mt19937 rng(3);
    for (int n = 0; n < 20000; ++n) {
        const Rgb8 c{std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng())};
        int best = 1 << 30;
        for (const Rgb8 e : entries) {
            best = std::min(best, distance2(c, e));
        }
        // The cube and the ramp are searched by their levels: within a rounding of the best.
        const int got = distance2(c, tm::colour_of_256(tm::nearest_256(c)));
        ASSERT_LE(std::sqrt(double(got)), std::sqrt(double(best)) + 3.0)
            << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

// A model screen that plays the bytes draw_changes writes: cursor moves, the colour settings
// it uses and half blocks.
struct Screen {
    int width, height;
    bool truecolor;
    std::vector<tm::Cell> cells;
    // Which cells the bytes touched, kept apart from the contents, so that rewriting a cell with
    // the same value shows too.
    std::vector<bool> written;
    Screen(int w, int h, bool tc)
        : width(w), height(h), truecolor(tc), cells(std::size_t(w) * h), written(cells.size()) {}

    // Starts at the top left with default colours on each call, so the bytes can't rely on a
    // cursor or colour left from an earlier call. The ASSERTs leave only this method, and the test
    // goes on with whatever was played.
    void play(const std::string &bytes) {
        int row = 0, col = 0;
        Rgb8 fg{}, bg{};
        std::size_t i = 0;
        while (i < bytes.size()) {
            if (bytes[i] == '\x1b') {
                ASSERT_EQ(bytes[i + 1], '[');
                std::size_t j = i + 2;
                // The first letter ends the sequence and tells its kind.
                while (j < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[j]))) {
                    ++j;
                }
                const std::string params = bytes.substr(i + 2, j - i - 2);
                std::vector<int> p;
                // Splits at the semicolons: "38;2;1;2;3" gives five numbers. The <= lets empty
                // parameters yield a single 0, so a bare reset reads like one with 0.
                for (std::size_t k = 0; k <= params.size();) {
                    const std::size_t semi = std::min(params.find(';', k), params.size());
                    p.push_back(std::atoi(params.substr(k, semi - k).c_str()));
                    k = semi + 1;
                }
                // Cursor positions count from 1. A palette index goes into the red byte with green
                // and blue at 0, which must match how cells_of fills a cell in 256-colour mode, or
                // the comparisons of cells would fail.
                if (bytes[j] == 'H') {
                    row = p[0] - 1;
                    col = p[1] - 1;
                } else if (bytes[j] == 'm' && p.size() >= 5 && p[1] == 2) {
                    (p[0] == 38 ? fg : bg) =
                        Rgb8{std::uint8_t(p[2]), std::uint8_t(p[3]), std::uint8_t(p[4])};
                } else if (bytes[j] == 'm' && p.size() == 3 && p[1] == 5) {
                    (p[0] == 38 ? fg : bg) = Rgb8{std::uint8_t(p[2]), 0, 0};
                } else if (bytes[j] == 'm' && p == std::vector<int>{0}) {
                    fg = bg = Rgb8{};
                } else {
                    ADD_FAILURE() << "unexpected sequence " << bytes.substr(i, j - i + 1);
                }
                i = j + 1;
            } else {
                // The upper half block is three bytes in UTF-8. Its foreground colours the upper
                // pixel and its background the lower one.
                ASSERT_EQ(bytes.substr(i, 3), "\u2580");
                // The model doesn't wrap at the right edge, so a missing cursor move for the next
                // row fails here.
                ASSERT_TRUE(row >= 0 && row < height && col >= 0 && col < width);
                const std::size_t at = std::size_t(row) * width + col;
                cells[at] = {fg, bg};
                written[at] = true;
                ++col;
                i += 3;
            }
        }
    }
};

TEST(TerminalCells, ChangesPlayedOnAScreenGiveThePicture) {
    for (const bool truecolor : {true, false}) {
        SCOPED_TRACE(truecolor ? "24-bit" : "256 colours");
        const int side = 100;
        const std::vector<std::uint16_t> first = random_view(1);
        std::vector<std::uint16_t> second = first;
        // A key's rectangle: a block of 30 x 10 panel pixels changes.
        for (int y = 50; y < 60; ++y) {
            for (int x = 90; x < 120; ++x) {
                second[std::size_t(y) * panel + x] = 0x07E0;
            }
        }
        const auto cells = [&](const std::vector<std::uint16_t> &v) {
            return tm::cells_of(tm::scale_view(v, side), side, truecolor);
        };
        const std::vector<tm::Cell> a = cells(first), b = cells(second);
        Screen screen(side, side / 2, truecolor);
        // With no earlier cells nothing is known to be on the screen, so the whole picture must be
        // written.
        screen.play(tm::draw_changes({}, a, side, truecolor));
        EXPECT_EQ(screen.cells, a);
        EXPECT_EQ(std::count(screen.written.begin(), screen.written.end(), true),
                  static_cast<long>(a.size()));

        std::fill(screen.written.begin(), screen.written.end(), false);
        const std::string change = tm::draw_changes(a, b, side, truecolor);
        // Played over the first picture, so the cells that are left out have to be right already.
        screen.play(change);
        EXPECT_EQ(screen.cells, b);
        std::size_t differing = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            differing += !(a[i] == b[i]);
            // Checks both directions: a changed cell must be written and an unchanged one must
            // not.
            EXPECT_EQ(screen.written[i], !(a[i] == b[i])) << "cell " << i;
        }
        // Only those cells: about 13 x 5 of them here, in a few hundred bytes.
        EXPECT_GT(differing, 0U);
        // A 24-bit colour setting takes at most 19 bytes, so two of them and the half block make
        // 41 of the 45 allowed per cell. The rest is for cursor moves.
        EXPECT_LT(change.size(), differing * 45 + 5 * 12);
        // An unchanged picture costs no bytes at all, not even a colour reset.
        EXPECT_EQ(tm::draw_changes(b, b, side, truecolor), "");
    }
}

// What a reader gives for bytes that come one read at a time.
std::vector<tm::Input> fed_byte_by_byte(const std::string &bytes) {
    tm::InputReader r;
    std::vector<tm::Input> all;
    for (const char c : bytes) {
        for (const tm::Input &in : r.feed(std::string(1, c))) {
            all.push_back(in);
        }
    }
    return all;
}

TEST(TerminalKeys, BytesOfTheKeyboard) {
    using K = tm::Input::Kind;
    const auto key = [](Key k) { return tm::Input{K::key, k}; };
    const tm::Input end{K::end};
    struct Case {
        std::string bytes;
        std::vector<tm::Input> inputs;
    };
    const std::vector<Case> cases = {
        {"\x1b[A\x1b[B\x1b[C\x1b[D",
         {key(Key::UP), key(Key::DOWN), key(Key::RIGHT), key(Key::LEFT)}},
        {"\x1bOA\x1bOD", {key(Key::UP), key(Key::LEFT)}},  // application cursor mode
        {"\x1b[1;5A", {key(Key::UP)}},                     // with a modifier
        {"\r\n\x1bOM", {key(Key::Center), key(Key::Center), key(Key::Center)}},
        {"1234qQeE",
         {key(Key::K1), key(Key::K2), key(Key::K3), key(Key::K4), key(Key::L), key(Key::L),
          key(Key::R), key(Key::R)}},
        {"\x03", {end}},
        {"x \x1b[15~\x1bx\t", {}},  // other keys, F5, Alt-x
        {"\x1b\x1b[A", {end, key(Key::UP)}},
    };
    for (const Case &c : cases) {
        tm::InputReader r;
        std::vector<tm::Input> got = r.feed(c.bytes);
        EXPECT_FALSE(r.waiting());
        EXPECT_EQ(got, c.inputs) << testing::PrintToString(c.bytes);
        EXPECT_EQ(fed_byte_by_byte(c.bytes), c.inputs) << testing::PrintToString(c.bytes);
    }
    // A sequence split between reads; a lone ESC is Escape only once no more came.
    tm::InputReader r;
    EXPECT_TRUE(r.feed("\x1b").empty());
    EXPECT_TRUE(r.waiting());
    EXPECT_EQ(r.feed("[").size(), 0U);
    EXPECT_EQ(r.feed("A"), std::vector<tm::Input>{key(Key::UP)});
    EXPECT_TRUE(r.feed("\x1b").empty());
    EXPECT_EQ(r.flush(), std::vector<tm::Input>{end});
    EXPECT_FALSE(r.waiting());
}

// Sequences that a terminal sends besides keys, some with the bytes of keys inside them: each
// is read to its end and dropped whole, in one read or byte by byte, and the key after it
// counts.
TEST(TerminalKeys, OtherSequencesPressNothing) {
    using K = tm::Input::Kind;
    const tm::Input k1{K::key, Key::K1};
    const tm::Input end{K::end};
    struct Case {
        const char *name;
        std::string bytes;
        std::vector<tm::Input> inputs;  // of bytes, then "1"
    };
    const std::string st = "\x1b\\";
    const std::vector<Case> cases = {
        {"SGR mouse press and release", "\x1b[<0;10;20M\x1b[<0;10;20m", {k1}},
        {"SGR mouse wheel", "\x1b[<64;3;4M", {k1}},
        {"urxvt mouse", "\x1b[32;10;20M", {k1}},
        // Button 1 at column 17, row 2: raw bytes that are '1', 'q' and '3' otherwise.
        {"X10 mouse", "\x1b[M1q3", {k1}},
        {"X10 mouse far out", "\x1b[M \xff\x1b", {k1}},
        {"OSC title to BEL", "\x1b]0;K3 title 3\x07", {k1}},
        {"OSC colour reply to ST", "\x1b]11;rgb:1e1e/1e1e/1e1e" + st, {k1}},
        {"DCS status reply", "\x1bP1$r0;1;4q" + st, {k1}},
        {"APC, PM and SOS", "\x1b_Gq=2;OK" + st + "\x1b^e1" + st + "\x1bX4" + st, {k1}},
        {"BEL does not end a DCS", "\x1bPq\x07e" + st, {k1}},
        {"focus in and out", "\x1b[I\x1b[O", {k1}},
        {"device attributes reply", "\x1b[?64;1;2;6;9;15;18;21;22c", {k1}},
        {"private marker before a final A", "\x1b[?1A\x1b[>4;1A", {k1}},
        {"intermediate before a final A", "\x1b[1 A", {k1}},
        {"sub-parameters", "\x1b[1:5A", {k1}},
        {"function keys", "\x1bOP\x1b[15~\x1b[1;2Q", {k1}},
        {"bracketed paste around a key", "\x1b[200~2\x1b[201~", {{K::key, Key::K2}, k1}},
        {"character set designation", "\x1b(B\x1b)0\x1b#8", {k1}},
        // (A hex escape takes every hex digit after it: the key's byte follows as text.)
        {"CAN cancels a sequence", std::string("\x1b[1\x18") + "4", {{K::key, Key::K4}, k1}},
        {"SUB cancels a string", std::string("\x1b]0;x\x1a") + "e", {{K::key, Key::R}, k1}},
        {"ESC begins anew inside a sequence", "\x1b[12\x1b[A", {{K::key, Key::UP}, k1}},
        {"ESC ends a string and begins a sequence", "\x1b]0;t\x1b[B", {{K::key, Key::DOWN}, k1}},
        {"Ctrl-C inside a sequence still ends", std::string("\x1b]0;a\x03") + "b\x07", {end, k1}},
        {"control bytes inside a sequence are not keys", "\x1b[1\r\n;5A", {{K::key, Key::UP}, k1}},
        {"an arrow with too long parameters",
         "\x1b[" + std::string(tm::InputReader::max_key_sequence + 1, '1') + "A",
         {k1}},
        {"an arrow with parameters up to the bound",
         "\x1b[" + std::string(tm::InputReader::max_key_sequence, '1') + "A",
         {{K::key, Key::UP}, k1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tm::InputReader r;
        std::vector<tm::Input> got = r.feed(c.bytes);
        for (const tm::Input &in : r.feed("1")) {
            got.push_back(in);
        }
        EXPECT_FALSE(r.waiting());
        EXPECT_EQ(got, c.inputs);
        EXPECT_EQ(fed_byte_by_byte(c.bytes + "1"), c.inputs);
    }
    // A string not ended when no more bytes come is dropped; a lone ESC after it was Escape.
    tm::InputReader r;
    EXPECT_TRUE(r.feed("\x1b]0;123").empty());
    EXPECT_TRUE(r.waiting());
    EXPECT_TRUE(r.flush().empty());
    EXPECT_EQ(r.feed("1"), std::vector<tm::Input>{k1});
    EXPECT_TRUE(r.feed("\x1bP1q\x1b").empty());
    EXPECT_EQ(r.flush(), std::vector<tm::Input>{end});
}

// A 4 MB paste of a sequence without an end, in the reads of the terminal view (256 bytes):
// each byte is read once, where reading all the pending bytes again at every read took
// 16.7 s. Nothing in it is a key, and the keyboard works again after it.
TEST(TerminalKeys, AVeryLongSequenceCostsItsLengthOnce) {
    using K = tm::Input::Kind;
    constexpr std::size_t paste = std::size_t{4} << 20;
    constexpr std::size_t read_size = 256;
    for (const std::string &start : {std::string("\x1b["), std::string("\x1b]0;")}) {
        SCOPED_TRACE(testing::PrintToString(start));
        std::string bytes = start;
        for (std::size_t i = 0; bytes.size() < paste; ++i) {
            bytes += "0123456789;"[i % 11];
        }
        tm::InputReader r;
        std::vector<tm::Input> got;
        const auto began = std::chrono::steady_clock::now();
        for (std::size_t at = 0; at < bytes.size(); at += read_size) {
            for (const tm::Input &in : r.feed(std::string_view(bytes).substr(at, read_size))) {
                got.push_back(in);
            }
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        EXPECT_LT(seconds, 2.0);
        EXPECT_TRUE(got.empty());
        EXPECT_TRUE(r.waiting());
        const std::vector<tm::Input> up{{K::key, Key::UP}};
        EXPECT_EQ(r.feed("\x1b[A"), up);
    }
}

TEST(TerminalOutput, LinesAsATerminalWouldShowThem) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;  // the last three, 12 columns wide
    };
    // A carriage return starts its line over, unless a line feed follows and ends it. Tab stops
    // are 8 columns apart, so "b" lands in column 8 after seven spaces. The width counts
    // characters, not bytes: thirteen two-byte letters are cut to twelve, which is 24 bytes.
    const std::vector<Case> cases = {
        {"Key Init\r\nUP Press\r\n", {"Key Init", "UP Press"}},
        {"a\nb\nc\nd\n", {"b", "c", "d"}},
        {"done 10%\rdone 20%\n", {"done 20%"}},
        {"\x1b[31mred\x1b[0m\x1b]x\n", {"redx"}},  // CSI left out; ESC and one byte too
        {"a\tb\n", {"a       b"}},
        {"\xff\xc3ok \xc3\xa4\xe2\x82\xac\n", {"ok \xc3\xa4\xe2\x82\xac"}},  // invalid bytes out
        {"twelve chars and more\n", {"twelve chars"}},
        {"\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4"
         "\xc3\xa4\xc3\xa4\n",
         {"\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4"
          "\xc3\xa4"}},
        {"one\ntwo\nunfinished", {"one", "two", "unfinished"}},
        {std::string("bel\x07 nul\0!\n", 11), {"bel nul!"}},
    };
    for (const Case &c : cases) {
        tm::OutputLines out(100, 1000);
        out.add(c.bytes);
        EXPECT_EQ(out.last(3, 12), c.lines) << testing::PrintToString(c.bytes);
        // Cleaning affects only the lines shown; the kept bytes stay as they came, control and
        // invalid ones included.
        EXPECT_EQ(out.kept_bytes(), c.bytes);
    }
    // A UTF-8 character split between two reads.
    tm::OutputLines split(100, 1000);
    // The first two bytes of a three-byte character must be held back, not thrown out as invalid,
    // until the third arrives.
    split.add("x\xe2\x82");
    split.add("\xac\n");
    EXPECT_EQ(split.last(1, 80), std::vector<std::string>{"x\xe2\x82\xac"});
    // Only the last lines and bytes are kept.
    tm::OutputLines small(2, 10);
    // Nine lines of two bytes are 18 bytes. The limit of 10 drops the first 8, while the limit of
    // two lines applies separately and leaves "8" and "9", although five are asked for.
    small.add("1\n2\n3\n4\n5\n6\n7\n8\n9\n");
    EXPECT_EQ(small.last(5, 80), (std::vector<std::string>{"8", "9"}));
    EXPECT_EQ(small.kept_bytes(), "5\n6\n7\n8\n9\n");
    EXPECT_EQ(small.dropped_bytes(), 8U);
}

}  // namespace
