// The README's example: a program written against the installed library.
#include "board/cx_lgpio.h"
#include "gui/lcd_gui.h"
#include "lcd/lcd_1inch3.h"

int main() {
    Image_Init(240, 240, 2);  // the picture upright as the board is held
    Lgpio_export();
    Lcd_Init();
    Gui_Clear(WHITE);
    Gui_draw_str(10, 100, "Hello", Font24, BLUE, NO_BACKGROUND);
    Display(Image.buf);
}
