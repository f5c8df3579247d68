// The board's quick paths give what the full ones give: a key line read at once where nothing
// else is due, against the same reads on a board that keeps its calls in memory (where every
// call goes the full way); and the view taken at once, against the view pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <vector>

#include "board/lgpio_api.h"
#include "lcd/lcd_1inch3.h"
#include "sim/sim.h"
#include "tests/support/board.h"
#include "tests/support/stdout_capture.h"

namespace {

using hatsim::Key;

constexpr int active_low = 4;  // LG_SET_ACTIVE_LOW
constexpr int up_line = 13, k1_line = 17, center_line = 6, reset_line = 27, backlight_line = 24;
constexpr int unclaimed_line = 5, no_such_line = 60, no_such_handle = 7;

struct Read {
    double time;
    int line;
    int result;
    bool operator==(const Read &) const = default;
};
void PrintTo(const Read &r, std::ostream *os) {
    *os << "line " << r.line << " read " << r.result << " at " << r.time;
}

struct Polling {
    std::vector<Read> reads;
    std::vector<double> stops;  // the clock when each Stopped came
    std::uint64_t calls = 0;    // trace_total() at the end
    double end = 0;
    bool operator==(const Polling &) const = default;
};

// Reads a mix of lines for a while: keys with and without the pull-up, active low, an output, a
// line that the backlight's PWM drives, a line that a read claims, and reads that fail; key
// events are scheduled ahead, at the current time and in the past, a sleep moves the clock, and
// stop times come and go between the reads.
Polling poll_board(std::size_t kept_in_memory) {
    hatsim::BoardConfig config;
    config.trace_capacity = kept_in_memory;
    hatsim::reset(config);
    const int chip = lgGpiochipOpen(0);
    EXPECT_EQ(lgGpioClaimInput(chip, LG_SET_PULL_UP, up_line), 0);
    EXPECT_EQ(lgGpioClaimInput(chip, LG_SET_PULL_UP | active_low, k1_line), 0);
    EXPECT_EQ(lgGpioClaimInput(chip, 0, center_line), 0);
    EXPECT_EQ(lgGpioClaimOutput(chip, 0, reset_line, 1), 0);
    EXPECT_GE(lgTxPwm(chip, backlight_line, 1000.0f, 30.0f, 0, 0), 0);
    hatsim::press(Key::UP, 0.0105);
    hatsim::release(Key::UP, 0.0307);
    hatsim::glitch(Key::K1, 0.02, 2e-6);

    // Reads that go the full way (errors) are few, so that they do not bring the board up to
    // date for the quick ones.
    constexpr std::array<int, 7> lines{up_line, k1_line,        center_line,   reset_line,
                                       up_line, backlight_line, unclaimed_line};
    constexpr int reads = 90'000;
    Polling run;
    for (int i = 0; i < reads; ++i) {
        if (i == reads / 4) {
            hatsim::press(Key::UP, hatsim::now());
            hatsim::release(Key::UP, hatsim::now() + 0.004);
            hatsim::press(Key::K1, hatsim::now() - 0.001);  // in the past: in effect at once
        }
        if (i == reads / 3) {
            lguSleep(0.003);
        }
        if (i == reads / 2) {
            hatsim::stop_at(hatsim::now() + 0.0005);
        }
        if (i == reads / 2 + 1150) {
            hatsim::stop_at(hatsim::now() + 2.5e-6);  // 0.15 ms before the PWM's next edge
        }
        if (i == reads / 2 + 2000) {
            hatsim::stop_at(hatsim::now() + 1);  // set, then moved away again before it comes
            hatsim::stop_at(hatsim::now() + 100);
        }
        const int line =
            i % 1009 == 0 ? no_such_line : lines[static_cast<std::size_t>(i) % lines.size()];
        const int handle = i % 997 == 0 ? no_such_handle : chip;
        const double time = hatsim::now();
        try {
            run.reads.push_back({time, line, lgGpioRead(handle, line)});
        } catch (const hatsim::Stopped &s) {
            run.stops.push_back(s.time);
        }
    }
    run.calls = hatsim::trace_total();
    run.end = hatsim::now();
    return run;
}

TEST(QuickReads, AnswerAsTheFullCallsDo) {
    const Polling full = poll_board(1'000'000);
    const Polling quick = poll_board(0);
    EXPECT_FALSE(full.reads.empty());
    ASSERT_EQ(quick.reads.size(), full.reads.size());
    for (std::size_t i = 0; i < full.reads.size(); ++i) {
        const Read &f = full.reads[i], &q = quick.reads[i];
        ASSERT_EQ(q, f) << "read " << i;
    }
    EXPECT_EQ(quick.stops, full.stops);
    EXPECT_EQ(quick.calls, full.calls);
    EXPECT_EQ(quick.end, full.end);

    // The run saw what it is meant to: both levels on the keys and the backlight's line, the
    // errors, and two stops.
    const auto results_on = [&](int line) {
        std::vector<int> seen;
        for (const Read &r : full.reads) {
            if (r.line == line && std::find(seen.begin(), seen.end(), r.result) == seen.end()) {
                seen.push_back(r.result);
            }
        }
        std::sort(seen.begin(), seen.end());
        return seen;
    };
    using Results = std::vector<int>;
    const int bad_handle = hatsim::error::bad_handle;
    EXPECT_EQ(results_on(up_line), (Results{bad_handle, 0, 1}));
    EXPECT_EQ(results_on(k1_line), (Results{bad_handle, 0, 1}));
    EXPECT_EQ(results_on(backlight_line), (Results{bad_handle, 0, 1}));
    EXPECT_EQ(results_on(center_line), (Results{bad_handle, 0}));
    EXPECT_EQ(results_on(no_such_line), (Results{hatsim::error::bad_gpio_number, bad_handle}));
    EXPECT_EQ(full.stops.size(), 2u);
}

// A picture of many colours, so that inversion and the exchange of red and blue show.
std::vector<std::uint16_t> many_colours() {
    std::vector<std::uint16_t> frame(static_cast<std::size_t>(lcd::width) * lcd::height);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<std::uint16_t>((i * 2654435761u) >> 13);
    }
    return frame;
}

std::vector<std::uint16_t> pixel_by_pixel() {
    std::vector<std::uint16_t> out;
    for (int y = 0; y < hatsim::view_size; ++y) {
        for (int x = 0; x < hatsim::view_size; ++x) {
            out.push_back(hatsim::view_pixel(x, y));
        }
    }
    return out;
}

TEST(View, AtOnceIsEveryPixelAsViewPixelGivesIt) {
    testsupport::bring_up();
    const testsupport::QuietStdout quiet;
    const std::vector<std::uint16_t> frame = many_colours();
    Display(frame.data());

    constexpr std::uint8_t invoff = 0x20, invon = 0x21, madctl = 0x36, slpin = 0x10;
    constexpr std::uint8_t bgr = 0x08, rgb = 0x00;
    struct State {
        std::uint8_t inversion, order;
    };
    for (const State s : {State{invon, rgb}, {invoff, rgb}, {invon, bgr}, {invoff, bgr}}) {
        Spi_write_cmd(s.inversion);
        Spi_write_cmd(madctl);
        Spi_write_data(s.order);
        const std::vector<std::uint16_t> view = hatsim::view();
        EXPECT_EQ(view, pixel_by_pixel())
            << "inversion 0x" << std::hex << int{s.inversion} << ", MADCTL 0x" << int{s.order};
        EXPECT_GT(std::count_if(view.begin(), view.end(), [](std::uint16_t c) { return c != 0; }),
                  0);
    }
    lguSleep(0.2);
    Spi_write_cmd(slpin);
    EXPECT_EQ(hatsim::view(), pixel_by_pixel()) << "asleep";
    EXPECT_EQ(hatsim::view(), std::vector<std::uint16_t>(frame.size(), 0)) << "asleep: dark";
}

}  // namespace
