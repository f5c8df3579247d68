// The demonstration: brings the board up, shows a screen of shapes and text for 3 s and the
// bitmap file for 2 s, then hands over to the key-test screen, which runs until the process is
// killed. Command-line arguments are ignored.
#include <cstdint>
#include <cstdio>

#include "app/demo.h"
#include "app/key.h"
#include "board/cx_lgpio.h"
#include "gui/lcd_gui.h"
#include "lcd/lcd_1inch3.h"
#include "lcdhat/geometry.h"

namespace {

// The frame buffer's rotation code for the picture upright as the board is held: the panel is
// mounted turned half a turn (2).
constexpr std::uint16_t rotate_upright = lcdhat::upright_quarter_turns;
static_assert(rotate_upright == 2);
constexpr std::uint32_t first_screen_ms = 3000;
constexpr std::uint32_t bitmap_screen_ms = 2000;
constexpr const char *bitmap_file = "./1.3inch_demo1.bmp";  // in the current directory

}  // namespace

int main() {
    // The process only ends by being killed: each line must reach a pipe, a file or a log as
    // soon as it is printed, not sit in a full buffer that is never flushed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // No step's result is looked at: a missing chip, panel or bitmap shows in the messages,
    // and the run goes on.
    Image_Init(lcd::width, lcd::height, rotate_upright);
    Lgpio_export();
    Key_Init();
    Lcd_Init();

    Demo_draw_first_screen();
    Display(Image.buf);
    delay(first_screen_ms);

    Gui_Clear(WHITE);
    Gui_show_bmp(bitmap_file);
    Display(Image.buf);
    delay(bitmap_screen_ms);

    Key_Task();
}
