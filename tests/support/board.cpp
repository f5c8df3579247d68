// The keys' wiring as the library states it, and the simulated board brought up through the
// library's own functions.
#include "tests/support/board.h"

#include <utility>

#include "app/key.h"
#include "board/cx_lgpio.h"
#include "gui/lcd_gui.h"
#include "keys/keys.h"
#include "lcd/lcd_1inch3.h"
#include "tests/support/stdout_capture.h"

namespace testsupport {

namespace {

constexpr std::array<KeyWire, hatsim::key_count> wiring_of_the_library() {
    static_assert(Key_count == hatsim::key_count);
    std::array<KeyWire, hatsim::key_count> wires{};
    for (std::size_t i = 0; i < wires.size(); ++i) {
        wires[i] = {static_cast<hatsim::Key>(i), Key_lines[i].name, Key_lines[i].gpio};
    }
    return wires;
}

}  // namespace

// Constant, so that it is there before any test's own static set-up reads it.
constinit const std::array<KeyWire, hatsim::key_count> key_wiring = wiring_of_the_library();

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
