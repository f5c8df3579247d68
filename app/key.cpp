// The key panel: claims the eleven key lines and runs the key-test screen.
#include "app/key.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "board/cx_lgpio.h"
#include "gui/lcd_gui.h"
#include "keys/keys.h"
#include "lcd/lcd_1inch3.h"

namespace {

// The keys are claimed with the pull-up, so a key at rest reads high and a pressed one low.
constexpr std::uint8_t level_pressed = 0;
constexpr std::uint8_t level_released = 1;

// A low read is confirmed by a second read after this wait before it counts as a press.
constexpr std::uint32_t debounce_ms = 10;

constexpr std::uint16_t dot_size = 1;
constexpr int filled = 1;
constexpr std::uint16_t color_at_rest = BLACK;
constexpr std::uint16_t color_held = GREEN;
constexpr std::uint16_t color_background = WHITE;

struct Rect {
    std::uint16_t x1, y1, x2, y2;
};

struct KeyDef {
    const char *name;
    int gpio;
    Rect rect;
    const char *press_line;
};

// In polling order, which is also the order in which the rectangles are first drawn. The
// joystick is a cross on the left, the cluster a diamond on the right, L and R along the top.
//
// The lines are the library's key wiring (keys/keys.h). The simulated board keeps its own
// (sim/keys.h), written on its own from the board's wiring, ON PURPOSE, and the tests check
// the app and the library against it; deriving one from the other would let a wrong line
// number pass every test.
//
// The press lines are console texts, kept byte for byte with their CR LF: users' scripts and
// logs match them. "K4 Press" names the cluster's bottom key by its place in the cluster.
constexpr std::array<KeyDef, 11> keys{{
    {"K1", Key_gpio(Key::K1), {170, 60, 210, 80}, "K1 Press"},
    {"K2", Key_gpio(Key::K2), {150, 100, 170, 140}, "K2 Press"},
    {"K3", Key_gpio(Key::K3), {210, 100, 230, 140}, "K3 Press"},
    {"K4", Key_gpio(Key::K4), {170, 160, 210, 180}, "K4 Press"},  // the cluster's bottom key
    {"L", Key_gpio(Key::L), {30, 10, 70, 30}, "L Press"},
    {"R", Key_gpio(Key::R), {170, 10, 210, 30}, "R Press"},
    {"UP", Key_gpio(Key::UP), {40, 70, 80, 90}, "UP Press"},
    {"LEFT", Key_gpio(Key::LEFT), {10, 100, 30, 140}, "LEFT Press"},
    {"RIGHT", Key_gpio(Key::RIGHT), {90, 100, 110, 140}, "RIGHT Press"},
    {"DOWN", Key_gpio(Key::DOWN), {40, 150, 80, 170}, "DOWN Press"},
    {"Center", Key_gpio(Key::Center), {40, 100, 80, 140}, "Center Press"},
}};

constexpr std::size_t key_index(std::string_view name) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].name == name) {
            return i;
        }
    }
    return keys.size();
}

// The order in which Key_Init claims the lines. It is the polling order but for the joystick,
// whose lines are claimed UP, LEFT, DOWN, RIGHT, Center: DOWN (26) before RIGHT (19), while the
// table polls RIGHT before DOWN. The order of claims changes nothing for the keys, but it is the
// board's established start-up sequence and shows in a trace of lgpio calls, so it is written
// out here by name rather than derived from the table.
constexpr std::array<std::size_t, keys.size()> claim_order{
    key_index("K1"),   key_index("K2"),    key_index("K3"),     key_index("K4"),
    key_index("L"),    key_index("R"),     key_index("UP"),     key_index("LEFT"),
    key_index("DOWN"), key_index("RIGHT"), key_index("Center"),
};

constexpr bool claims_every_key_once() {
    std::array<bool, keys.size()> seen{};
    for (const std::size_t i : claim_order) {
        if (i >= keys.size() || seen[i]) {
            return false;
        }
        seen[i] = true;
    }
    return true;
}
static_assert(claims_every_key_once());

void draw_key(const KeyDef &key, std::uint16_t color) {
    Gui_draw_rectangle(key.rect.x1, key.rect.y1, key.rect.x2, key.rect.y2, color, dot_size, filled);
}

// One key's turn in a pass: exactly two reads of its line, and at most one change of state,
// each change shown at once with a full frame.
//
// The release test reads the line again instead of reusing the first read. THIS IS ON
// PURPOSE: every key's line is read exactly twice a pass on every path, so a pass makes the
// same calls in the same order whatever the keys do, and traces of the demo and the timings
// measured from them stay comparable from run to run.
//
// Each change sends the whole frame with Display, ON PURPOSE: the demonstration shows the
// board's plain whole-frame path and what it costs (about 115 ms a change at 8 MHz), and its
// console output, frames and trace stay as they have always been. examples/ shows
// Display_Changes, which sends only the key's rectangle.
void poll(const KeyDef &key, bool &held) {
    if (Lgpio_read_pin(key.gpio) == level_pressed && !held) {
        delay(debounce_ms);
        if (Lgpio_read_pin(key.gpio) == level_pressed) {
            held = true;
            draw_key(key, color_held);
            Display(Image.buf);
            std::printf("%s\r\n", key.press_line);
        }
        return;
    }
    // Only a clean high level ends a press: an error code read from lgpio is neither level.
    if (Lgpio_read_pin(key.gpio) == level_released && held) {
        held = false;
        draw_key(key, color_at_rest);
        Display(Image.buf);
    }
}

}  // namespace

void Key_Init() {
    // Console texts, here and in Key_Task, are kept byte for byte with their CR LF.
    std::fputs("Key Init\r\n", stdout);
    for (const std::size_t i : claim_order) {
        Lgpio_set_pinmode(keys[i].gpio, board::pin_mode_input);
    }
}

void Key_Task() {
    Gui_Clear(color_background);
    for (const KeyDef &key : keys) {
        draw_key(key, color_at_rest);
    }
    Display(Image.buf);

    // Every key starts at rest, whatever its line reads now: a key already down is reported on
    // the first pass.
    std::array<bool, keys.size()> held{};
    std::fputs("Key Task\r\n", stdout);

    // No sleep between passes: the only waits are the confirmation waits and the frames. ON
    // PURPOSE: the program has nothing else to do, and a press is seen within one pass (eleven
    // pairs of reads) instead of after a sleep.
    for (;;) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            poll(keys[i], held[i]);
        }
    }
}
