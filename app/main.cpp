// The demonstration: brings the board up, shows a screen of shapes and text for 3 s and the
// bitmap file for 2 s, then hands over to the key-test screen, which runs until the process is
// killed. Command-line arguments are ignored.
#include <cstdint>
#include <cstdio>

#include "app/key.h"
#include "board/cx_lgpio.h"
#include "fonts/fonts.h"
#include "gui/lcd_gui.h"
#include "lcd/lcd_1inch3.h"

namespace {

constexpr std::uint16_t rotate_half_turn = 2;  // the board's panel is mounted upside down
constexpr std::uint32_t first_screen_ms = 3000;
constexpr std::uint32_t bitmap_screen_ms = 2000;
constexpr const char *bitmap_file = "./1.3inch_demo1.bmp";  // in the current directory

constexpr int solid = 0;
constexpr int outline = 0;
constexpr int filled = 1;

void draw_first_screen() {
    Gui_Clear(WHITE);
    Gui_draw_point(30, 18, RED, 12);
    Gui_draw_line(10, 10, 160, 10, BLUE, 2, solid);
    Gui_draw_line(5, 10, 5, 230, RED, 2, solid);
    Gui_draw_rectangle(105, 20, 160, 50, BLUE, 2, outline);
    Gui_draw_circle(200, 40, 20, RED, 1, outline);
    Gui_draw_circle(200, 40, 10, YELLOW, 1, filled);
    Gui_draw_str(10, 60, "abc3210!", Font24, RED, NO_BACKGROUND);
    Gui_draw_str(10, 100, "1.3inch LCD!", Font24, BLACK, NO_BACKGROUND);
    Gui_draw_str(10, 140, "CORVANTEX!", Font24, GREEN, NO_BACKGROUND);
}

}  // namespace

int main() {
    // The process only ends by being killed: each line must reach a pipe, a file or a log as
    // soon as it is printed, not sit in a full buffer that is never flushed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // No step's result is looked at: a missing chip, panel or bitmap shows in the messages,
    // and the run goes on.
    Image_Init(lcd::width, lcd::height, rotate_half_turn);
    Lgpio_export();
    Key_Init();
    Lcd_Init();

    draw_first_screen();
    Display(Image.buf);
    delay(first_screen_ms);

    Gui_Clear(WHITE);
    Gui_show_bmp(bitmap_file);
    Display(Image.buf);
    delay(bitmap_screen_ms);

    Key_Task();
}
