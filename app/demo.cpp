// The demonstration's first screen of shapes and text, drawn into the frame buffer.
#include "app/demo.h"

#include "fonts/fonts.h"
#include "gui/lcd_gui.h"

namespace {
// solid and outline share the value 0 but go to different calls: solid ends the line calls,
// outline and filled the shape calls.
constexpr int solid = 0;
constexpr int outline = 0;
constexpr int filled = 1;
}  // namespace

void Demo_draw_first_screen() {
    Gui_Clear(WHITE);
    Gui_draw_point(30, 18, RED, 12);
    Gui_draw_line(10, 10, 160, 10, BLUE, 2, solid);
    Gui_draw_line(5, 10, 5, 230, RED, 2, solid);
    Gui_draw_rectangle(105, 20, 160, 50, BLUE, 2, outline);
    Gui_draw_circle(200, 40, 20, RED, 1, outline);
    // Drawn after the ring of radius 20 and around the same centre, so the disc lies inside it.
    Gui_draw_circle(200, 40, 10, YELLOW, 1, filled);
    Gui_draw_str(10, 60, "abc3210!", Font24, RED, NO_BACKGROUND);
    Gui_draw_str(10, 100, "1.3inch LCD!", Font24, BLACK, NO_BACKGROUND);
    Gui_draw_str(10, 140, "CORVANTEX!", Font24, GREEN, NO_BACKGROUND);
}
