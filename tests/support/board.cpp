// The simulated board brought up through the library's own functions.
#include "tests/support/board.h"

#include <utility>

#include "app/key.h"
#include "board/cx_lgpio.h"
#include "gui/lcd_gui.h"
#include "lcd/lcd_1inch3.h"
#include "tests/support/stdout_capture.h"

namespace testsupport {

hatsim::BoardConfig board_with_chips(std::vector<int> chips) {
    hatsim::BoardConfig config;
    config.gpiochips = std::move(chips);
    return config;
}

std::string bring_up(const BringUp &what) {
    hatsim::reset(what.board);
    return output_of([&what] {
        Image_Init(lcd::width, lcd::height, what.rotate);
        Lgpio_export();
        if (what.keys) {
            Key_Init();
        }
        Lcd_Init();
    });
}

}  // namespace testsupport
