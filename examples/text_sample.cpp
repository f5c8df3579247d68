// Example: one screen of TrueType text, the picture of the README's section on it. Fonts by
// family name and by default, sizes from 10 to 30 pixels, kerning, text blended over colours,
// a line clipped at the edge, Chinese from the fallback font and a byte that is not UTF-8; then
// the frame is sent and the program ends.
//
// Without the board, run it on the simulated board:
//   hatsim --frames frames -- ./lcdhat_text_sample
#include <cstdint>
#include <cstdio>

#include "board/cx_lgpio.h"
#include "gui/lcd_gui.h"
#include "lcd/lcd_1inch3.h"

namespace {

constexpr std::uint16_t rotate_half_turn = 2;  // upright as the board is held
constexpr std::uint16_t navy = 0x10A8, orange = 0xFC00, teal = 0x0410;

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line out as it is printed
    Image_Init(240, 240, rotate_half_turn);
    Lgpio_export();
    Lcd_Init();

    const Gui_Font *sans = Gui_load_font(nullptr);  // the default sans-serif face
    const Gui_Font *bold = Gui_load_font("DejaVu Sans:bold");
    const Gui_Font *serif = Gui_load_font("DejaVu Serif");
    if (sans == nullptr || bold == nullptr || serif == nullptr) {
        return 1;  // Gui_load_font has said why
    }

    Gui_Clear(WHITE);
    Gui_draw_rectangle(1, 1, 240, 44, navy, 1, gui::filled);
    // (x, y) is the left end of the ascender line; the advance says where the next text goes.
    const int x = 8 + Gui_draw_text(8, 6, "lcdhat ", bold, 28, WHITE);
    // On the same baseline: each font's ascent is its baseline's depth below its y.
    const int baseline = 6 + Gui_measure_text("", bold, 28).ascent;
    Gui_draw_text(x, baseline - Gui_measure_text("", serif, 20).ascent, "TrueType", serif, 20,
                  YELLOW);

    int y = 50;
    for (const int size : {10, 13, 16, 20}) {
        char line[64];
        std::snprintf(line, sizeof line, "%d px: AVATAR Wolf, To Ty", size);
        Gui_draw_text(6, y, line, sans, size, BLACK);
        const Gui_Text_Size measured = Gui_measure_text(line, sans, size);
        y += measured.ascent + measured.descent;  // the next line right below
    }

    // Blended with what the frame holds: no background is painted.
    Gui_draw_rectangle(1, 135, 80, 170, RED, 1, gui::filled);
    Gui_draw_rectangle(81, 135, 160, 170, GREEN, 1, gui::filled);
    Gui_draw_rectangle(161, 135, 240, 170, BLUE, 1, gui::filled);
    Gui_draw_text(10, 136, "Over colours", bold, 30, WHITE);

    Gui_draw_text(6, 176, "Fallback: \xe4\xbd\xa0\xe5\xa5\xbd\xef\xbc\x8c\xe4\xb8\x96\xe7\x95\x8c",
                  sans, 18, teal);
    Gui_draw_text(6, 200, "Bad byte \xff kept going", sans, 16, orange);
    Gui_draw_text(150, 218, "clipped at the edge", serif, 18, navy);  // runs off the right

    Display(Image.buf);
    return 0;
}
