// Example: pictures from files. A picture fitted into a box (shrunk or grown, aspect kept,
// centred; the box is outlined so that the part it leaves shows), and a second picture at its
// own size, blended by its alpha over what is there and clipped at the frame's edge.
//
//   lcdhat_pictures PICTURE [OVERLAY]     PNG, JPEG or BMP files
//
// Without the board, run it on the simulated board:
//   hatsim --frames frames --until 3 -- ./lcdhat_pictures photo.jpg badge.png
//
// Console: the start-up lines of the library, a line from each call that refuses its file, and
// "shown" at the end. The exit status is 1 where a picture could not be shown.
#include <cstdint>
#include <cstdio>

#include "board/cx_lgpio.h"
#include "gui/lcd_gui.h"
#include "lcd/lcd_1inch3.h"

namespace {

constexpr std::uint16_t rotate_half_turn = 2;  // upright as the board is held
constexpr std::uint16_t backdrop = 0x18C6;     // dark grey
constexpr std::uint16_t box_line = 0xFD20;     // orange

// The fitted picture's box, in logical positions, and where the overlay goes: over the box's
// corner and past the frame's right edge.
constexpr int box_x = 10, box_y = 10, box_width = 220, box_height = 150;
constexpr int overlay_x = 150, overlay_y = 120;

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: lcdhat_pictures PICTURE [OVERLAY]\n");
        return 2;
    }
    Image_Init(lcd::width, lcd::height, rotate_half_turn);
    Lgpio_export();
    Lcd_Init();

    Gui_Clear(backdrop);
    // The shape calls take positions from 1 (see gui/lcd_gui.h): one pixel around the box.
    Gui_draw_rectangle(box_x, box_y, box_x + box_width + 1, box_y + box_height + 1, box_line, 1,
                       gui::outline);
    int status = 0;
    if (Gui_show_image_fit(argv[1], box_x, box_y, box_width, box_height) != 0) {
        status = 1;
    }
    if (argc > 2 && Gui_show_image(argv[2], overlay_x, overlay_y) != 0) {
        status = 1;
    }
    Display(Image.buf);
    std::printf("shown\r\n");
    return status;
}
