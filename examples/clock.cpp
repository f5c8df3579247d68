// Example: a clock of the time since start, with a tenths bar, and a bar for each key that
// grows while the key is held. The screen changes every 100 ms, and every 10 ms while a key is
// held, a few pixels at a time: Panel::write_changes sends only those (a tenth's segment is 0.4 ms
// on the 8 MHz link, where a whole frame takes 115 ms).
//
//   lcdhat_clock [SPI_HZ]     SPI_HZ: the link's clock (default 8000000, at most 62500000)
//
// Without the board, run it on the simulated board:
//   hatsim --keys KEYS --frames frames --until 10 -- ./lcdhat_clock
//
// Console: "NAME Press" when a key is pressed and "NAME held S.SS s" when it is let go; a line
// on standard error, and exit status 1, where the board, the panel or the keys cannot be had.
// The program runs until it is killed.
//
// The keys come as events (lcdhat/keys.h): each tick takes the events that came due since the
// last one (Keys::wait with no wait), so a press shows on the tick that confirms it, 10 ms after
// it was first seen down, and a release says how long the key was held.
//
// The text is TrueType (lcdhat/text.h) in the default sans-serif face, whose digits are all one
// width, so the time keeps its place as it changes; where no font can be loaded at all the
// library's bitmap fonts stand in.
//
// The time is counted in the program's own ticks of the board's sleep, not read from the system
// clock, so that it runs the same on the simulated board, whose clock is simulated. It runs
// behind a wall clock by the time that its key reads and updates take (well under 1 %).
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "lcdhat/bitmap_font.h"
#include "lcdhat/board.h"
#include "lcdhat/canvas.h"
#include "lcdhat/keys.h"
#include "lcdhat/panel.h"
#include "lcdhat/text.h"

namespace {

constexpr auto tick_length = std::chrono::milliseconds(10);
constexpr std::uint64_t ticks_per_tenth = 10;
constexpr std::uint64_t ticks_per_second = 100;

constexpr std::uint16_t black = 0x0000, white = 0xFFFF, green = 0x07E0, blue = 0x001F;

// Layout of the 240 x 240 screen.
constexpr std::uint16_t background = black;
constexpr int screen = 240;
constexpr int time_y = 6;
constexpr int time_px = 22;        // "HH:MM:SS", centred; ascent and descent 26 rows
constexpr int time_rows = 28;      // the band under the time, cleared before it is drawn
constexpr int time_bitmap_x = 52;  // in Font24 (8 x 17 = 136 wide) where no font loads
constexpr int label_px = 13;       // the keys' names
constexpr int tenths_x = 20, tenths_y = 36, tenth_w = 20, tenths_h = 8, tenth_gap = 2;
constexpr int rows_y = 52, row_h = 17;  // one row a key, its name and its bar
constexpr int label_x = 4;
constexpr int bar_x = 74, bar_max = 160, bar_h = 11, bar_dy = 3;

class Clock_Screen {
public:
    explicit Clock_Screen(std::optional<lcdhat::Font> font) : font_{std::move(font)} {}

    lcdhat::Canvas &canvas() { return canvas_; }

    void draw_all() {
        canvas_.fill(background);
        for (const lcdhat::KeyLine &key : lcdhat::key_lines) {
            const int y = row_y(key.key);
            if (font_) {
                lcdhat::draw_text(canvas_, label_x, y, key.name, *font_, label_px, white);
            } else {
                lcdhat::draw_string(canvas_, label_x, y, key.name, lcdhat::font16(), white,
                                    background);
            }
            draw_bar(key.key, 0);
        }
        draw_time(0);
        draw_tenths(0);
    }

    void draw_time(std::uint64_t seconds) {
        char text[16];
        std::snprintf(
            text, sizeof text, "%02u:%02u:%02u", static_cast<unsigned>(seconds / 3600 % 100),
            static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
        // The text is blended into what the canvas holds, so the band is cleared first; the
        // digits that stay the same come out the same, and only the ones that changed are sent.
        canvas_.fill_rect({0, time_y, screen, time_rows}, background);
        if (font_) {
            const int width =
                lcdhat::measure_text(text, *font_, time_px).value_or(lcdhat::Text_Size{}).width;
            lcdhat::draw_text(canvas_, (screen - width) / 2, time_y, text, *font_, time_px, white);
        } else {
            lcdhat::draw_string(canvas_, time_bitmap_x, time_y, text, lcdhat::font24(), white,
                                background);
        }
    }

    void draw_tenths(std::uint64_t tenths) {
        for (int k = 0; k < 10; ++k) {
            canvas_.fill_rect({tenths_x + k * tenth_w, tenths_y, tenth_w - tenth_gap, tenths_h},
                              static_cast<std::uint64_t>(k) < tenths ? blue : background);
        }
    }

    void draw_bar(lcdhat::Key key, int length) {
        const int y = row_y(key) + bar_dy;
        canvas_.fill_rect({bar_x, y, length, bar_h}, green);
        canvas_.fill_rect({bar_x + length, y, bar_max - length, bar_h}, background);
    }

private:
    static int row_y(lcdhat::Key key) { return rows_y + static_cast<int>(key) * row_h; }

    std::optional<lcdhat::Font> font_;
    lcdhat::Canvas canvas_;  // upright, as the board is held
};

// A key's bar: it grows by a pixel each tick from the key's press to its release.
struct Bar {
    bool held = false;
    int length = 0;
};

void take_event(const lcdhat::KeyEvent &e, std::array<Bar, lcdhat::key_count> &bars,
                Clock_Screen &screen) {
    const std::string name{lcdhat::key_name(e.key)};
    Bar &bar = bars[static_cast<std::size_t>(e.key)];
    if (e.action == lcdhat::KeyAction::press) {
        bar = {true, 0};
        std::printf("%s Press\n", name.c_str());
    } else if (e.action == lcdhat::KeyAction::release) {
        bar = {};
        std::printf("%s held %.2f s\n", name.c_str(), e.held_ms / 1000.0);
        screen.draw_bar(e.key, 0);
    }
}

int say(const std::string &what, const lcdhat::Error &error) {
    std::fprintf(stderr, "lcdhat_clock: %s: %s\n", what.c_str(), error.message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line out as it is printed
    lcdhat::PanelOptions options;
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [SPI_HZ]\n", argv[0]);
        return 2;
    }
    if (argc == 2) {
        const std::string_view text = argv[1];
        const auto [end, error] =
            std::from_chars(text.data(), text.data() + text.size(), options.spi_hz);
        if (error != std::errc{} || end != text.data() + text.size()) {
            std::fprintf(stderr, "%s: '%s' is not a number of Hz\n", argv[0], argv[1]);
            return 2;
        }
        if (options.spi_hz < lcdhat::Panel::spi_hz_min ||
            options.spi_hz > lcdhat::Panel::spi_hz_max) {
            std::fprintf(stderr, "%s: %d Hz is outside the panel's %d to %d Hz\n", argv[0],
                         options.spi_hz, lcdhat::Panel::spi_hz_min, lcdhat::Panel::spi_hz_max);
            return 2;
        }
    }

    auto board = lcdhat::Board::open_shared();
    if (!board) {
        return say("board", board.error());
    }
    auto keys = lcdhat::Keys::open(*board);
    if (!keys) {
        return say("keys", keys.error());
    }
    const lcdhat::Font_Library fonts;
    auto font = fonts.default_font();
    if (!font) {
        say("font", font.error());  // the bitmap fonts stand in
    }
    auto panel = lcdhat::Panel::open(*board, options);
    if (!panel) {
        return say("panel", panel.error());
    }

    Clock_Screen screen{font ? std::optional{*font} : std::nullopt};
    screen.draw_all();
    // The first call after the panel's start sends the whole frame.
    if (const auto sent = panel->write_changes(screen.canvas().pixels()); !sent) {
        return say("sending the frame", sent.error());
    }
    std::array<Bar, lcdhat::key_count> bars{};
    for (std::uint64_t tick = 1;; ++tick) {
        (*board)->sleep(tick_length);
        while (true) {
            const auto event = keys->wait(0);
            if (!event) {
                return say("keys", event.error());
            }
            if (!*event) {
                break;
            }
            take_event(**event, bars, screen);
        }
        for (const lcdhat::KeyLine &key : lcdhat::key_lines) {
            Bar &bar = bars[static_cast<std::size_t>(key.key)];
            if (bar.held) {
                bar.length = std::min(bar.length + 1, bar_max);
                screen.draw_bar(key.key, bar.length);
            }
        }
        if (tick % ticks_per_tenth == 0) {
            screen.draw_tenths(tick / ticks_per_tenth % 10);
        }
        if (tick % ticks_per_second == 0) {
            screen.draw_time(tick / ticks_per_second);
        }
        // Nothing is sent on a tick that changed nothing.
        if (const auto sent = panel->write_changes(screen.canvas().pixels()); !sent) {
            return say("sending the frame", sent.error());
        }
    }
}
