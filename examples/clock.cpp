// Example: a clock of the time since start, with a tenths bar, and a bar for each key that
// grows while the key is held. The screen changes every 100 ms, and every 10 ms while a key is
// held, a few pixels at a time: Display_Changes sends only those (a tenth's segment is 0.4 ms on
// the 8 MHz link, where a whole frame takes 115 ms).
//
//   lcdhat_clock [SPI_HZ]     SPI_HZ: the link's clock (default 8000000, at most 62500000)
//
// Without the board, run it on the simulated board:
//   hatsim --keys KEYS --frames frames --until 10 -- ./lcdhat_clock
//
// Console: the start-up lines of the library, then "NAME Press" when a key is pressed and
// "NAME held S.SS s" when it is let go. The program runs until it is killed.
//
// The keys come as events from keys/keys.h: each tick takes the events that came due since the
// last one (Keys_wait with no wait), so a press shows on the tick that confirms it, 10 ms after
// it was first seen down, and a release says how long the key was held.
//
// The text is TrueType (gui/gui_truetype.h) in the default sans-serif face, whose digits are all
// one width, so the time keeps its place as it changes; where no font can be loaded at all the
// library's bitmap fonts stand in.
//
// The time is counted in the program's own ticks of delay(), not read from the system clock,
// so that it runs the same on the simulated board, whose clock is simulated. It runs behind a
// wall clock by the time that its key reads and updates take (well under 1 %).
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <system_error>

#include "board/cx_lgpio.h"
#include "fonts/fonts.h"
#include "gui/gui_truetype.h"
#include "gui/lcd_gui.h"
#include "keys/keys.h"
#include "lcd/lcd_1inch3.h"

namespace {

constexpr std::uint16_t rotate_half_turn = 2;  // upright as the board is held
constexpr std::uint32_t tick_ms = 10;
constexpr std::uint64_t ticks_per_tenth = 100 / tick_ms;
constexpr std::uint64_t ticks_per_second = 1000 / tick_ms;

// Layout in logical positions of the 240 x 240 picture.
constexpr std::uint16_t color_background = BLACK;
constexpr std::uint16_t time_y = 6;
constexpr int time_px = 22;                  // "HH:MM:SS", centred; ascent and descent 26 rows
constexpr std::uint16_t time_rows = 28;      // the band under the time, cleared before it is drawn
constexpr std::uint16_t time_bitmap_x = 52;  // in Font24 (8 x 17 = 136 wide) where no font loads
constexpr int label_px = 13;                 // the keys' names
constexpr std::uint16_t tenths_x = 20, tenths_y = 36, tenth_w = 20, tenths_h = 8;
constexpr std::uint16_t tenth_gap = 2;
constexpr std::uint16_t rows_y = 52, row_h = 17;  // one row a key, its name and its bar
constexpr std::uint16_t label_x = 4;
constexpr std::uint16_t bar_x = 74, bar_max = 160, bar_h = 11, bar_dy = 3;

void fill_box(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h,
              std::uint16_t color) {
    for (std::uint16_t j = 0; j < h; ++j) {
        for (std::uint16_t i = 0; i < w; ++i) {
            Gui_set_pix(static_cast<std::uint16_t>(x + i), static_cast<std::uint16_t>(y + j),
                        color);
        }
    }
}

// The text's face; null where none could be loaded (Gui_load_font has said why).
const Gui_Font *text_font = nullptr;

std::uint16_t row_y(std::size_t key) {
    return static_cast<std::uint16_t>(rows_y + key * row_h);
}

void draw_time(std::uint64_t seconds) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", static_cast<unsigned>(seconds / 3600 % 100),
                  static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
    // The text is blended into what the frame holds, so the band is cleared first; the digits
    // that stay the same come out the same, and Display_Changes sends only the ones that changed.
    fill_box(0, time_y, lcd::width, time_rows, color_background);
    if (text_font) {
        const int width = Gui_measure_text(text, text_font, time_px).width;
        Gui_draw_text((lcd::width - width) / 2, time_y, text, text_font, time_px, WHITE);
    } else {
        Gui_draw_str(time_bitmap_x, time_y, text, Font24, WHITE, color_background);
    }
}

void draw_tenths(std::uint64_t tenths) {
    for (std::uint16_t k = 0; k < 10; ++k) {
        fill_box(static_cast<std::uint16_t>(tenths_x + k * tenth_w), tenths_y, tenth_w - tenth_gap,
                 tenths_h, k < tenths ? BLUE : color_background);
    }
}

void draw_bar(std::size_t key, std::uint16_t length) {
    const auto y = static_cast<std::uint16_t>(row_y(key) + bar_dy);
    fill_box(bar_x, y, length, bar_h, GREEN);
    fill_box(static_cast<std::uint16_t>(bar_x + length), y,
             static_cast<std::uint16_t>(bar_max - length), bar_h, color_background);
}

void draw_screen() {
    Gui_Clear(color_background);
    for (std::size_t i = 0; i < Key_count; ++i) {
        if (text_font) {
            Gui_draw_text(label_x, row_y(i), Key_lines[i].name, text_font, label_px, WHITE);
        } else {
            Gui_draw_str(label_x, row_y(i), Key_lines[i].name, Font16, WHITE, color_background);
        }
        draw_bar(i, 0);
    }
    draw_time(0);
    draw_tenths(0);
}

// A key's bar: it grows by a pixel each tick from the key's press to its release.
struct Bar {
    bool held = false;
    std::uint64_t ticks = 0;
};

void take_event(const Key_Event &e, std::array<Bar, Key_count> &bars) {
    const auto i = static_cast<std::size_t>(e.key);
    if (e.action == Key_Action::press) {
        bars[i] = {true, 0};
        std::printf("%s Press\r\n", Key_name(e.key));
    } else if (e.action == Key_Action::release) {
        bars[i] = {};
        std::printf("%s held %.2f s\r\n", Key_name(e.key), e.held_ms / 1000.0);
        draw_bar(i, 0);
    }
}

void tick_bar(std::size_t i, Bar &bar) {
    if (bar.held) {
        ++bar.ticks;
        draw_bar(i, static_cast<std::uint16_t>(bar.ticks < bar_max ? bar.ticks : bar_max));
    }
}

}  // namespace

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line out as it is printed
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [SPI_HZ]\n", argv[0]);
        return 2;
    }
    if (argc == 2) {
        const std::string_view text = argv[1];
        int hz = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), hz);
        if (error != std::errc{} || end != text.data() + text.size()) {
            std::fprintf(stderr, "%s: '%s' is not a number of Hz\n", argv[0], argv[1]);
            return 2;
        }
        Lcd_Set_Spi_Speed(hz);  // refuses, with a message, a speed the panel cannot take
    }

    Image_Init(lcd::width, lcd::height, rotate_half_turn);
    Lgpio_export();
    Keys_Init();
    text_font = Gui_load_font(nullptr);
    Lcd_Init();

    draw_screen();
    Display_Changes(Image.buf);  // the first call after Lcd_Init sends the whole frame

    std::array<Bar, Key_count> bars{};
    for (std::uint64_t tick = 1;; ++tick) {
        delay(tick_ms);
        for (Key_Event e{}; Keys_wait(e, 0);) {
            take_event(e, bars);
        }
        for (std::size_t i = 0; i < Key_count; ++i) {
            tick_bar(i, bars[i]);
        }
        if (tick % ticks_per_tenth == 0) {
            draw_tenths(tick / ticks_per_tenth % 10);
        }
        if (tick % ticks_per_second == 0) {
            draw_time(tick / ticks_per_second);
        }
        Display_Changes(Image.buf);  // nothing is sent on a tick that changed nothing
    }
}
