// The pictures that the program finished, as hatsim's frames take them: one for a page sent in
// many windows, the idle gap that ends one, frames of a program that never pauses, and the
// backlight's light on them.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/frame_files.h"
#include "sim/png.h"
#include "sim_test_support.h"
#include "wired_panel.h"

namespace {

using namespace simtest;

struct Taken {
    std::uint64_t number;
    double time;
    std::vector<std::uint16_t> view;
    std::uint32_t light;
};

class Pictures : public Board {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Board::SetUp());
        wired.emplace(chip);
        hatsim::on_picture([this](const hatsim::Picture &p) {
            taken.push_back({p.number, p.time, {p.view.begin(), p.view.end()}, p.light});
        });
        wired->bring_up();
    }

    // Memory rows `first` to `last` (all 240 columns) in one colour, as one window sent in
    // transfers of at most `chunk` bytes.
    void rows(int first, int last, std::uint16_t colour, std::size_t chunk = 4096) const {
        wired->command(0x2A, {0, 0, 0, 239});
        wired->command(0x2B, {std::uint8_t(first >> 8), std::uint8_t(first),
                              std::uint8_t(last >> 8), std::uint8_t(last)});
        wired->command(0x2C);
        stream(std::size_t(last - first + 1) * 240, colour, chunk);
    }
    // `pixels` of one colour into the window open, in transfers of at most `chunk` bytes.
    void stream(std::size_t pixels, std::uint16_t colour, std::size_t chunk = 4096) const {
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < pixels; ++i) {
            bytes.push_back(std::uint8_t(colour >> 8));
            bytes.push_back(std::uint8_t(colour));
        }
        for (std::size_t at = 0; at < bytes.size(); at += chunk) {
            const std::size_t n = std::min(chunk, bytes.size() - at);
            lgSpiWrite(wired->spi(), reinterpret_cast<const char *>(bytes.data() + at), int(n));
        }
    }
    // A pause on the board, then a call after it (which takes the picture that was finished);
    // the calls between them run the backlight's PWM up to its new setting.
    static void pause(double seconds = 0.01) {
        lguSleep(seconds);
        lguSleep(seconds);
        lguSleep(0);
    }

    std::optional<WiredPanel> wired;
    std::vector<Taken> taken;
};

TEST_F(Pictures, NoneBeforeTheFirstWindowAndAPageOfManyWindowsIsOne) {
    pause();
    EXPECT_TRUE(taken.empty()) << "the noise after DISPON is no picture of the program's";
    rows(0, 319, 0x0000);
    pause();
    EXPECT_TRUE(taken.empty()) << "black looks as the dark panel before it did";
    rows(0, 319, 0x2104);
    pause();
    ASSERT_EQ(taken.size(), 1u);
    // A page of the 240 rows that show, in 24 bands, each its own window, sent bottom up
    // without a pause: 117 ms on the link.
    for (int band = 23; band >= 0; --band) {
        rows(band * 10, band * 10 + 9, std::uint16_t(0x0841 * band));
    }
    const double finished = hatsim::now();
    const std::vector<std::uint16_t> page = hatsim::view();
    pause();
    ASSERT_EQ(taken.size(), 2u) << "one picture for the whole page";
    EXPECT_EQ(taken[1].number, 2u);
    EXPECT_DOUBLE_EQ(taken[1].time, finished) << "the time of its last transfer";
    EXPECT_EQ(taken[1].view, page);
    EXPECT_EQ(taken[1].light, 9000u) << "the bring-up's 90 %";
    EXPECT_EQ(hatsim::pictures_taken(), 2u);

    // The same page sent again looks the same: no new picture.
    for (int band = 23; band >= 0; --band) {
        rows(band * 10, band * 10 + 9, std::uint16_t(0x0841 * band));
    }
    pause();
    EXPECT_EQ(taken.size(), 2u);
}

// Two windows with a pause between them: two pictures from a pause of picture_idle on, one
// below it. The pause is the sleep and the microsecond of the DC line's write before the
// second window's first transfer.
TEST_F(Pictures, APauseOfTwoMillisecondsEndsAPicture) {
    struct Case {
        double gap;
        std::size_t pictures;
    };
    for (const Case c : {Case{hatsim::picture_idle - 1e-6, 2}, Case{hatsim::picture_idle - 2e-6, 1},
                         Case{0.05, 2}, Case{0, 1}}) {
        SCOPED_TRACE(c.gap);
        taken.clear();
        rows(0, 319, 0x2104);
        pause();
        taken.clear();
        rows(0, 9, 0xF800);
        if (c.gap > 0) {
            lguSleep(c.gap);
        }
        rows(10, 19, 0x07E0);
        pause();
        EXPECT_EQ(taken.size(), c.pictures);
    }
}

// A program that never pauses: a band of 40 rows (19.2 ms at 8 MHz) after another, each of a
// new colour, for a second. A picture comes at the end of the first window finished once it
// has drawn for the longest time (at 8 MHz 1.25 times the 115.2 ms of a whole frame: 144 ms;
// 100 ms at a link fast enough), each showing whole bands.
TEST_F(Pictures, AProgramThatNeverPausesGetsAPictureAtLeastEveryTenthOfASecond) {
    rows(0, 319, 0x2104);
    pause();
    taken.clear();
    const double start = hatsim::now();
    std::uint16_t colour = 1;
    while (hatsim::now() < start + 1.0) {
        for (int band = 0; band < 8 && hatsim::now() < start + 1.0; ++band) {
            rows(band * 40, band * 40 + 39, colour);
        }
        colour = std::uint16_t(colour * 3 + 7);
    }
    ASSERT_GE(taken.size(), 6u);
    constexpr double band_time = 40 * 480 * 8 / 8e6;
    constexpr double longest = hatsim::longest_picture(8e6);
    static_assert(longest > 0.1439 && longest < 0.1441);
    static_assert(hatsim::longest_picture(62.5e6) == hatsim::picture_longest);
    double last = start;
    for (const Taken &t : taken) {
        SCOPED_TRACE(t.number);
        EXPECT_GE(t.time - last, longest - 1e-6);
        EXPECT_LE(t.time - last, longest + band_time + 1e-3);
        last = t.time;
        // Whole bands: each band's rows (view columns, the panel's turn) one colour.
        // Memory row r is view column 239 - r (the panel's turn).
        const auto at = [&t](int row) {
            return t.view[std::size_t(120) * 240 + std::size_t(239 - row)];
        };
        for (int band = 0; band < 6; ++band) {
            for (int row = band * 40; row < band * 40 + 40; ++row) {
                ASSERT_EQ(at(row), at(band * 40)) << "band " << band << " torn at row " << row;
            }
        }
    }
}

// Windows of a whole frame sent back to back, each a whole picture: the demo's (the 240 rows
// that show, 115 ms at 8 MHz) and the whole memory's (320 rows, in 480 bytes a transfer:
// 155 ms, longer than the longest time).
TEST_F(Pictures, WindowsOfAWholeFrameAreEachTakenWhole) {
    struct Case {
        int last_row;
        std::size_t chunk;
    };
    for (const Case c : {Case{239, 4096}, Case{319, 480}}) {
        SCOPED_TRACE(c.last_row);
        rows(0, 319, 0x2104);
        pause();
        taken.clear();
        for (std::uint16_t colour : {0xF800, 0x07E0, 0x001F, 0xFFFF}) {
            rows(0, c.last_row, colour, c.chunk);
        }
        ASSERT_EQ(taken.size(), 4u);
        for (const Taken &t : taken) {
            EXPECT_EQ(t.view, std::vector<std::uint16_t>(t.view.size(), t.view.front()))
                << "picture " << t.number;
        }
    }
}

// A stream that never finishes its window (RAMWR again before the end) is taken as it stands
// once it has gone on for twice the longest time (288 ms at 8 MHz).
TEST_F(Pictures, AWindowThatNeverEndsIsTakenAfterAFifthOfASecond) {
    rows(0, 319, 0x2104);
    pause();
    taken.clear();
    wired->command(0x2A, {0, 0, 0, 239});
    wired->command(0x2B, {0, 0, 1, 63});
    const double start = hatsim::now();
    std::uint16_t colour = 0xF800;
    while (taken.empty() && hatsim::now() < start + 1) {
        wired->command(0x2C);
        stream(240 * 100, colour);
        colour = std::uint16_t(~colour);
    }
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_GE(taken[0].time - start, 2 * hatsim::longest_picture(8e6) - 1e-4);
    EXPECT_LE(taken[0].time - start, 2 * hatsim::longest_picture(8e6) + 0.005);
}

// The backlight's light on a picture: its PWM's duty; off, the picture is dark, and a PNG of it
// black; at 50 % each channel is halved, rounded to the nearest with halves up.
TEST_F(Pictures, TheBacklightsDutyDimsThePicture) {
    const testsupport::TempDir dir;
    hatsim::write_frames_to(dir.path().string());
    rows(0, 319, 0xFFFF);
    pause();
    taken.clear();
    rows(0, 0, 0xF7DE);  // 247, 251, 247 widened
    rows(1, 1, 0x0841);  // 8, 8, 8
    pause();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].light, 9000u);

    lgTxPwm(chip, backlight_line, 1000.0f, 50.0f, 0, 0);
    pause();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[1].light, 5000u);
    EXPECT_EQ(hatsim::backlight_light(), 5000u);

    lgTxPwm(chip, backlight_line, 1000.0f, 0.0f, 0, 0);
    pause();
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[2].light, 0u);

    const auto png = [&](const Taken &t) {
        return read_png(dir / hatsim::frame_file_name(t.number, t.time));
    };
    const auto pixel = [](const testsupport::Png &p, int x, int y) {
        const std::size_t at = (std::size_t(y) * 240 + std::size_t(x)) * 3;
        return std::vector<int>{p.rgb[at], p.rgb[at + 1], p.rgb[at + 2]};
    };
    // Memory row 0 is view column 239, row 1 view column 238 (the panel's turn).
    const testsupport::Png at_90 = png(taken[0]), at_50 = png(taken[1]), off = png(taken[2]);
    ASSERT_EQ(at_50.width, 240);
    EXPECT_EQ(pixel(at_90, 0, 0), (std::vector<int>{230, 230, 230}));  // 229.5 up
    EXPECT_EQ(pixel(at_50, 0, 0), (std::vector<int>{128, 128, 128}));  // 127.5 up
    EXPECT_EQ(pixel(at_50, 239, 5), (std::vector<int>{124, 126, 124}));
    EXPECT_EQ(pixel(at_50, 238, 5), (std::vector<int>{4, 4, 4}));
    ASSERT_EQ(off.width, 240);
    EXPECT_EQ(off.rgb, std::vector<std::uint8_t>(off.rgb.size(), 0)) << "off: black";

    // Dark and black look alike: blanking the panel while the light is off is no new picture.
    rows(0, 319, 0x0000);
    pause();
    EXPECT_EQ(taken.size(), 3u);
}

TEST(Light, ChannelsAreScaledAndRoundedHalvesUp) {
    struct Case {
        std::uint8_t value;
        std::uint32_t light;
        std::uint8_t shown;
    };
    for (const Case c :
         {Case{255, 10000, 255}, Case{255, 5000, 128}, Case{254, 5000, 127}, Case{1, 5000, 1},
          Case{3, 5000, 2}, Case{255, 0, 0}, Case{255, 9000, 230}, Case{200, 12000, 200}}) {
        EXPECT_EQ(hatsim::lit_channel(c.value, c.light), c.shown)
            << int(c.value) << " at " << c.light;
    }
    EXPECT_EQ(hatsim::light_of_duty(90), 9000u);
    EXPECT_EQ(hatsim::light_of_duty(0.004), 0u);
    EXPECT_EQ(hatsim::light_of_duty(150), 10000u);
    EXPECT_EQ(hatsim::light_of_duty(-3), 0u);
}

}  // namespace
