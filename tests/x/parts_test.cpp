// lcdhat-x's parts that need no X server: the command line and key map, the fit of a screen
// to the panel and its pixels, the merging of changed rectangles, the window sizes a kiosk
// gives, and the server's last lines.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/x/kiosk.h"
#include "app/x/options.h"
#include "app/x/pixels.h"
#include "app/x/screen.h"
#include "app/x/server.h"

namespace {

using lcdhat::Rect;
using namespace lcdx;

// Calls lcdx's parsing, fitting, converting, merging and sizing functions directly and compares
// the results with values worked out by hand. Most tests walk a table of cases in which an input
// stands beside its expected result, and the failure text names the case. The picture tests form a
// chain: a Fit maps a source rectangle to the panel, and convert then uses that Fit to write
// RGB565 pixels into a panel-sized frame. The tests share no state and may run in any order.
// Beyond plain memory they touch a memfd and the machine's programs, both in the last test.
Command_Line parse(std::vector<const char *> args) {
    return parse_options(std::span<const char *const>(args.data(), args.size()));
}

// The enum's numeric value is the index into keysyms, and the default map's test indexes
// board_key_names the same way, so a reordered Board_key has to be matched in both tables.
KeySym sym_of(const Key_map &m, Board_key k) {
    return m.keysyms[static_cast<std::size_t>(k)];
}

TEST(Options, ValuesReachTheOptionsAndPROGRAMKeepsItsOwnOptions) {
    // Both spellings of a value are used, "--fps 30" and "--backlight=40". The closing "--fps" has
    // no value and would be refused as an option of lcdhat-x, so the run succeeds only if reading
    // stops at "--".
    const Command_Line c =
        parse({"--fps", "30", "--backlight=40", "--pointer", "--keys", "K1=a,Center=KP_Enter",
               "--spi-speed", "32000000", "--", "xterm", "-fa", "Monospace", "--fps"});
    ASSERT_EQ(c.action, Action::run) << c.message;
    EXPECT_EQ(c.options.fps, 30);
    EXPECT_EQ(c.options.backlight, 40);
    EXPECT_TRUE(c.options.pointer);
    EXPECT_EQ(c.options.spi_hz, 32'000'000);
    EXPECT_EQ(sym_of(c.options.keys, Board_key::K1), XK_a);
    EXPECT_EQ(sym_of(c.options.keys, Board_key::Center), XK_KP_Enter);
    EXPECT_EQ(sym_of(c.options.keys, Board_key::K2), XK_Tab);  // kept from the default
    EXPECT_EQ(c.options.program, (std::vector<std::string>{"xterm", "-fa", "Monospace", "--fps"}));
    EXPECT_TRUE(c.options.display.empty());

    // With --display a PROGRAM may be left out; the same line without --display is refused in the
    // next test.
    const Command_Line d = parse({"--display", ":7", "--region", "480x240+10+20"});
    ASSERT_EQ(d.action, Action::run) << d.message;
    EXPECT_EQ(d.options.display, ":7");
    // The text gives the size first and Rect the place first: 480x240+10+20 becomes x 10, y 20, w
    // 480, h 240.
    EXPECT_EQ(d.options.region, (Rect{10, 20, 480, 240}));
    EXPECT_TRUE(d.options.program.empty());

    // The first word that is no option starts PROGRAM, so -update goes to xclock and is not
    // refused as unknown.
    const Command_Line bare = parse({"xclock", "-update", "1"});  // PROGRAM without "--"
    EXPECT_EQ(bare.options.program, (std::vector<std::string>{"xclock", "-update", "1"}));
    EXPECT_EQ(parse({"--help"}).action, Action::help);
}

TEST(Options, BadValuesAreRefusedWithWhatIsWrong) {
    struct Case {
        std::vector<const char *> args;
        const char *said;
    };
    // Most cases end in a valid PROGRAM, so that the option under test is the one thing to refuse.
    // The lone --region has a well-formed geometry for the same reason: what is wrong there is the
    // missing --display.
    const std::vector<Case> cases = {
        {{"--fps", "0", "--", "x"}, "--fps"},
        {{"--fps", "-3", "--", "x"}, "--fps"},
        {{"--fps", "nan", "--", "x"}, "--fps"},
        {{"--fps", "12abc", "--", "x"}, "--fps"},
        {{"--backlight", "101", "--", "x"}, "--backlight"},
        {{"--backlight", "", "--", "x"}, "--backlight"},
        {{"--spi-speed", "70000000", "--", "x"}, "--spi-speed"},
        {{"--display", "7"}, "--display"},
        {{"--display", ":x"}, "--display"},
        {{"--display", ":7", "--region", "0x10+0+0"}, "--region"},
        {{"--display", ":7", "--region", "10x10+0"}, "--region"},
        {{"--region", "10x10+0+0", "--", "x"}, "--region needs --display"},
        {{"--keys", "K9=a", "--", "x"}, "no board key 'K9'"},
        {{"--keys", "K1=NoSuchKeysym", "--", "x"}, "no X keysym 'NoSuchKeysym'"},
        {{"--keys", "K1", "--", "x"}, "'K1' is no KEY=KEYSYM"},
        {{"--keys", "K1=", "--", "x"}, "no X keysym ''"},
        {{"--frobnicate", "--", "x"}, "unknown option --frobnicate"},
        {{"--fps"}, "--fps needs a value"},
        {{}, "no PROGRAM"},
        {{"--"}, "no PROGRAM"},
    };
    for (const Case &c : cases) {
        const Command_Line got = parse(c.args);
        EXPECT_EQ(got.action, Action::fail) << c.said;
        // A part of the message is enough, so its wording may change around the option or the
        // value it has to name.
        EXPECT_NE(got.message.find(c.said), std::string::npos) << got.message;
        EXPECT_TRUE(got.message.starts_with("lcdhat-x: ")) << got.message;
    }
}

TEST(KeyMap, TheDefaultSuitsTerminalsAndEveryKeyIsMapped) {
    const Key_map m = default_key_map();
    // XK_Page_Up and XK_Page_Down are the same numbers as XK_Prior and XK_Next, so a program may
    // report these keys under the other names.
    const std::vector<std::pair<Board_key, KeySym>> expected = {
        {Board_key::UP, XK_Up},       {Board_key::DOWN, XK_Down},     {Board_key::LEFT, XK_Left},
        {Board_key::RIGHT, XK_Right}, {Board_key::Center, XK_Return}, {Board_key::K1, XK_Escape},
        {Board_key::K2, XK_Tab},      {Board_key::K3, XK_space},      {Board_key::K4, XK_BackSpace},
        {Board_key::L, XK_Page_Up},   {Board_key::R, XK_Page_Down}};
    for (const auto &[key, sym] : expected) {
        EXPECT_EQ(sym_of(m, key), sym) << board_key_names[static_cast<std::size_t>(key)];
    }
    // A map that names every key replaces all of them; the last of two entries for a key wins.
    const auto all = parse_key_map(
        "K1=1,K2=2,K3=3,K4=4,L=q,R=e,UP=w,DOWN=s,LEFT=a,RIGHT=d,"
        "Center=Return,K1=F1");
    // Has to stop the test on failure, since the lines below dereference the result.
    ASSERT_TRUE(all) << all.error().message;
    // K1 is given as 1 at the start and as F1 at the end of the list, and the later entry holds.
    EXPECT_EQ(sym_of(*all, Board_key::K1), XK_F1);
    EXPECT_EQ(sym_of(*all, Board_key::LEFT), XK_a);
    EXPECT_EQ(keysym_name(XK_BackSpace), "BackSpace");
}

TEST(Geometry, TakesOnlyWidthHeightAndAPlace) {
    EXPECT_EQ(parse_geometry("240x240+0+0"), (Rect{0, 0, 240, 240}));
    EXPECT_EQ(parse_geometry("1x2+3+4"), (Rect{3, 4, 1, 2}));
    // The whole text has to match: a trailing plus or space is refused, as are negative numbers, a
    // missing offset and a side of 0.
    for (const char *bad : {"", "240x240", "240x240+0", "240x240+0+0+", "-1x5+0+0", "5x5-1+0",
                            "5x5+0+-1", "0x5+0+0", "5x0+0+0", "axb+0+0", "5x5+0+0 "}) {
        EXPECT_FALSE(parse_geometry(bad)) << bad;
    }
}

TEST(Fit, APanelSizedScreenIsShownPixelForPixelAndOthersKeepTheirShapeCentred) {
    struct Case {
        Rect source;
        Rect placed;
    };
    // The longer side fills the 240 pixels and the other follows. For 1920 x 1080 the scale is
    // 1/8, so the height is 135 and the top (240 - 135) / 2 = 52, rounded down. For 100 x 400 it
    // is 0.6, giving a width of 60 and a left edge of 90. The source's own place, as in 100,50,
    // has no influence.
    const std::vector<Case> cases = {
        {{0, 0, 240, 240}, {0, 0, 240, 240}},    {{100, 50, 480, 480}, {0, 0, 240, 240}},
        {{0, 0, 1920, 1080}, {0, 52, 240, 135}}, {{0, 0, 100, 400}, {90, 0, 60, 240}},
        {{0, 0, 120, 120}, {0, 0, 240, 240}},  // enlarged
        {{0, 0, 5000, 1}, {0, 119, 240, 1}},   // never less than a pixel
    };
    for (const Case &c : cases) {
        const Fit fit(c.source);
        EXPECT_EQ(fit.placed(), c.placed) << c.source.w << "x" << c.source.h;
    }
    EXPECT_TRUE(Fit({0, 0, 240, 240}).one_to_one());
    EXPECT_FALSE(Fit({0, 0, 480, 480}).one_to_one());
}

// Every screen pixel of a fitted source belongs to exactly one panel pixel's footprint (when
// shrinking), and dest_of/source_of agree: the panel pixels a change reaches cover it back.
TEST(Fit, FootprintsTileTheSourceAndAChangeReachesEveryPanelPixelItTouches) {
    for (const Rect source : {Rect{0, 0, 240, 240}, Rect{10, 20, 1920, 1080}, Rect{0, 0, 333, 257},
                              Rect{0, 0, 120, 90}}) {
        const Fit fit(source);
        // The source column at which the next footprint has to start. Carrying last_x over from
        // the column before shows both gaps and overlaps.
        int expect = source.x;
        for (int d = 0; d < fit.placed().w; ++d) {
            ASSERT_GE(fit.first_x(d), source.x);
            // When enlarging, neighbouring panel columns share a source column (120 wide on 240
            // gives two for each), so footprints cannot follow one another without overlap.
            if (source.w >= fit.placed().w) {
                ASSERT_EQ(fit.first_x(d), expect) << "column " << d;
            }
            expect = fit.last_x(d);
        }
        // last_x is exclusive, like right(), so the last footprint ends exactly at the source's
        // edge.
        EXPECT_EQ(fit.last_x(fit.placed().w - 1), source.right());
        // The first pixel, a patch inside and the last pixel: the two corners are where a rounding
        // error would drop a change or reach past the source.
        for (const Rect change : {Rect{source.x, source.y, 1, 1},
                                  Rect{source.x + source.w / 3, source.y + source.h / 2, 7, 3},
                                  Rect{source.right() - 1, source.bottom() - 1, 1, 1}}) {
            const Rect dest = fit.dest_of(change);
            ASSERT_FALSE(dest.empty());
            const Rect back = fit.source_of(dest);
            // The way back may cover more than the change, because whole footprints are taken, but
            // it must not cover less.
            EXPECT_EQ(lcdhat::intersect(back, change), lcdhat::intersect(change, source));
            // One panel pixel less on any side would leave part of the change unshown.
            for (int d = 0; d < fit.placed().w; ++d) {
                // Half-open ranges overlap when each starts before the other ends; a footprint
                // that merely touches the change's edge does not count.
                const bool meets = fit.first_x(d) < change.right() && fit.last_x(d) > change.x;
                // Footprints are counted from the placed picture's left edge, while dest is in
                // panel coordinates.
                const int px = fit.placed().x + d;
                EXPECT_EQ(meets, px >= dest.x && px < dest.right()) << "column " << d;
            }
        }
        // right() and bottom() lie just outside the source, so this change touches nothing that is
        // shown.
        EXPECT_TRUE(fit.dest_of({source.right(), source.bottom(), 5, 5}).empty());
    }
}

// A small screen in a known pattern: each pixel's value says where it is.
std::vector<std::uint32_t> pattern(const Rect &r) {
    std::vector<std::uint32_t> px;
    for (int y = r.y; y < r.bottom(); ++y) {
        for (int x = r.x; x < r.right(); ++x) {
            // Packed as 0xRRGGBB with each channel cut to 8 bits. The pixel at 30,40 has red 210,
            // green 200 and blue 70, which is 0xD2C846.
            px.push_back(static_cast<std::uint32_t>(((x * 7) & 0xFF) << 16 | ((y * 5) & 0xFF) << 8 |
                                                    ((x + y) & 0xFF)));
        }
    }
    return px;
}

TEST(Convert, OneToOneTurnsThePictureHalfRoundIntoTheRaster) {
    const Rect src{0, 0, 240, 240};
    const Fit fit(src);
    const Rect part{30, 40, 17, 9};
    // Holds the changed part alone, so its rows are 17 pixels (68 bytes) apart and its first pixel
    // is the screen's 30,40.
    const auto px = pattern(part);
    // The fill value marks pixels that convert has not written, which the loop below counts on
    // outside the part.
    std::vector<std::uint16_t> frame(lcdhat::panel_pixels, 0x1234);
    convert({reinterpret_cast<const std::uint8_t *>(px.data()), part.w * 4, part, {}}, fit, part,
            frame);
    int wrong = 0, outside = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 240; ++x) {
            // Half a turn sends screen pixel x,y to column 239 - x of row 239 - y: 30,40 lands in
            // row 199, column 209, at index 47969.
            const std::uint16_t got = frame[static_cast<std::size_t>((239 - y) * 240 + (239 - x))];
            if (x >= part.x && x < part.right() && y >= part.y && y < part.bottom()) {
                const std::uint32_t p =
                    px[static_cast<std::size_t>((y - part.y) * part.w + (x - part.x))];
                wrong += got != lcdhat::rgb565(p >> 16, (p >> 8) & 0xFF, p & 0xFF);
            } else {
                outside += got != 0x1234;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(outside, 0);
    // The turned rectangle starts where the old one ended: right() is 30 + 17 = 47 and bottom() 40
    // + 9 = 49, giving 193,191 with the size unchanged.
    EXPECT_EQ(raster_of(part), (Rect{240 - 47, 240 - 49, 17, 9}));
}

TEST(Convert, AFittedScreenIsAreaAveraged) {
    // 480 x 480 in 2 x 2 blocks of a black, two whites and a grey of 2: each panel pixel their
    // mean, rounded.
    const Rect src{0, 0, 480, 480};
    std::vector<std::uint32_t> px(480 * 480);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 480; ++x) {
            const int i = (y % 2) * 2 + (x % 2);
            const std::uint32_t v[] = {0x000000, 0xFFFFFF, 0xFFFFFF, 0x020202};
            px[static_cast<std::size_t>(y * 480 + x)] = v[i];
        }
    }
    const Fit fit(src);
    // Starts as 0, which differs from the expected mean, so a pixel left unwritten lowers the
    // count.
    std::vector<std::uint16_t> frame(lcdhat::panel_pixels, 0);
    convert({reinterpret_cast<const std::uint8_t *>(px.data()), 480 * 4, src, {}}, fit,
            lcdhat::panel_rect, frame);
    // The sum is 512 and the mean exactly 128, or 0x80. One less is 0x7F, which differs in the
    // upper bits that RGB565 keeps, so an average slightly too low is noticed.
    const std::uint16_t mean = lcdhat::rgb565(128, 128, 128);  // (0 + 255 + 255 + 2) / 4
    EXPECT_EQ(std::count(frame.begin(), frame.end(), mean), 240 * 240);
}

TEST(Convert, ChannelsOfOtherWidthsAreWidenedToEightBits) {
    // The masks stand in the order red, green, blue.
    const Pixel_format rgb565_layout{0xF800, 0x07E0, 0x001F};
    EXPECT_EQ(to_rgb565(0xFFFF, rgb565_layout), 0xFFFF);
    // Red 20, green 45 and blue 5 have to survive the widening to 8 bits and the cut back to 5 and
    // 6 bits unchanged.
    EXPECT_EQ(to_rgb565(0xA5A5, rgb565_layout), 0xA5A5);
    const Pixel_format bgr{0x0000FF, 0x00FF00, 0xFF0000};
    EXPECT_EQ(to_rgb565(0x0000FF, bgr), 0xF800);  // red in the low byte
    // Channels wider than 8 bits have to be narrowed: a full 1023 comes out as the full 31 of red
    // or blue.
    const Pixel_format ten_bits{0x3FF00000, 0x000FFC00, 0x000003FF};
    EXPECT_EQ(to_rgb565(0x3FF00000, ten_bits), 0xF800);
    EXPECT_EQ(to_rgb565(0x000003FF, ten_bits), 0x001F);
}

TEST(MergeRects, NearbyChangesAreReadTogetherAndFarOnesApart) {
    struct Case {
        std::vector<Rect> in;
        // How many pixels a merged rectangle may have beyond the sum of the two areas.
        long slack;
        // The limit on the count goes before slack: the four corner squares have slack 0, and
        // joining two along a side costs 416 - 32 = 384 extra pixels, yet two rectangles have to
        // come out.
        std::size_t max;
        std::size_t out;
    };
    // The first pair spans 15 x 15 = 225 pixels against 100 + 100, so it is joined at a slack of
    // 25 and kept apart at 24. The pair with the gap spans 22 x 10 = 220, 20 extra and well within
    // 100.
    const std::vector<Case> cases = {
        {{{0, 0, 10, 10}, {5, 5, 10, 10}}, 25, 16, 1},  // overlapping: 25 pixels more than both
        {{{0, 0, 10, 10}, {5, 5, 10, 10}}, 24, 16, 2},
        {{{0, 0, 10, 10}, {10, 0, 10, 10}}, 0, 16, 1},        // side by side: nothing extra
        {{{0, 0, 10, 10}, {200, 200, 10, 10}}, 1024, 16, 2},  // far apart
        {{{0, 0, 10, 10}, {12, 0, 10, 10}}, 100, 16, 1},      // a small gap
        {{{0, 0, 4, 4}, {100, 0, 4, 4}, {0, 100, 4, 4}, {100, 100, 4, 4}}, 0, 2, 2},
        {{{0, 0, 0, 5}, {3, 3, 2, 2}}, 0, 16, 1},  // the empty one dropped
    };
    for (const Case &c : cases) {
        std::vector<Rect> rects = c.in;
        merge_rects(rects, c.slack, c.max);
        // The pointer difference is the case's index in the table, as the cases have no names.
        EXPECT_EQ(rects.size(), c.out) << &c - cases.data();
        // Every pixel of the input is still covered.
        for (const Rect &r : c.in) {
            // An empty rectangle has no pixels to cover and may vanish from the result.
            if (r.empty()) {
                continue;
            }
            // Results may overlap and then count a shared pixel twice, so the sum is compared with
            // "at least", not "equal".
            long covered = 0;
            for (const Rect &m : rects) {
                const Rect i = lcdhat::intersect(r, m);
                covered += static_cast<long>(i.w) * i.h;
            }
            EXPECT_GE(covered, static_cast<long>(r.w) * r.h);
        }
    }
    std::vector<Rect> many;
    // Places repeat after 240 steps, so the list holds many duplicates as well as scattered single
    // pixels.
    for (int i = 0; i < 2000; ++i) {
        many.push_back({i % 240, (i * 7) % 240, 1, 1});
    }
    merge_rects(many, 0, 16);
    // With slack 0 it is the limit of 16 that forces scattered pixels together.
    EXPECT_LE(many.size(), 16u);
}

TEST(Kiosk, TopLevelWindowsFillTheScreenAsFarAsTheirHintsAllow) {
    struct Case {
        const char *what;
        XSizeHints hints;
        Size size;
    };
    // flags tells which fields of the hints are valid; the others stay zero from h{}.
    auto hints = [](long flags, auto fill) {
        XSizeHints h{};
        h.flags = flags;
        fill(h);
        return h;
    };
    // With steps, the size is the base plus as many whole steps as fit: (240 - 4) / 7 gives 33
    // columns and a width of 235, (240 - 4) / 13 gives 18 rows and a height of 238. Without a base
    // the steps count from the minimum, 10 + 4 * 50 = 210 and 20 + 4 * 50 = 220.
    const std::vector<Case> cases = {
        {"no hints", hints(0, [](XSizeHints &) {}), {240, 240}},
        {"a small maximum",
         hints(PMaxSize,
               [](XSizeHints &h) {
                   h.max_width = 100;
                   // The maximum lies beyond the screen, so the screen's 240 limits the height.
                   h.max_height = 300;
               }),
         {100, 240}},
        {"a terminal's cells of 7 x 13 beyond a base of 4 x 4",
         hints(PResizeInc | PBaseSize | PMinSize,
               [](XSizeHints &h) {
                   h.width_inc = 7;
                   h.height_inc = 13;
                   h.base_width = 4;
                   h.base_height = 4;
                   h.min_width = 11;
                   h.min_height = 17;
               }),
         {4 + 33 * 7, 4 + 18 * 13}},
        {"steps from the minimum without a base",
         hints(PResizeInc | PMinSize,
               [](XSizeHints &h) {
                   h.width_inc = 50;
                   h.height_inc = 50;
                   h.min_width = 10;
                   h.min_height = 20;
               }),
         {210, 220}},
        {"a minimum beyond the screen",
         hints(PMinSize,
               [](XSizeHints &h) {
                   // A minimum goes before the screen's size: the window becomes 400 wide and
                   // reaches past the edge, while the smaller minimum height leaves 240 as it is.
                   h.min_width = 400;
                   h.min_height = 100;
               }),
         {400, 240}},
        {"steps of 0 are no steps",
         hints(PResizeInc,
               [](XSizeHints &h) {
                   // The flag is set although the steps are 0, so the flag alone must not lead to
                   // a division by the step.
                   h.width_inc = 0;
                   h.height_inc = 0;
               }),
         {240, 240}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(fitted_size(c.hints, {240, 240}), c.size) << c.what;
    }
}

TEST(Server, TheLastLinesOfItsOutputSayWhyItFailed) {
    const int fd = memfd_create("log", 0);
    ASSERT_GE(fd, 0);
    // The empty line at the end is not to count as one of the last lines, or a request for two
    // would give "four" and nothing else of use.
    const std::string text = "one\ntwo\nthree\nfour\n\n";
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // The write has left the file offset at the end, so last_lines has to find the text whatever
    // the offset is, and again on the calls that follow.
    EXPECT_EQ(last_lines(fd, 2), "three\nfour");
    // Asking for more lines than there are gives all of them.
    EXPECT_EQ(last_lines(fd, 10), "one\ntwo\nthree\nfour");
    EXPECT_EQ(last_lines(fd, 0), "");
    EXPECT_EQ(last_lines(-1, 3), "");  // nothing to read
    close(fd);
    // A bare name is looked up among the machine's programs; sh is one that a POSIX system has.
    EXPECT_TRUE(find_program("sh"));
    EXPECT_FALSE(find_program("no-such-program-of-lcdhat-x"));
    EXPECT_FALSE(find_program(""));
    EXPECT_FALSE(find_program("/etc/passwd"));  // there, but not runnable
}

}  // namespace
