// The keys as the kernel's gpio-keys device: which Linux key code each of the board's eleven
// keys sends, and whether the input layer repeats it while held. The default map suits the
// console and most programs; a map text ("K1=KEY_ESC,UP=KEY_UP+repeat,L=none") changes it.
//
// Thread-safety: plain values and functions of their arguments.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lcdhat/error.h"
#include "lcdhat/wiring.h"

namespace lcdhat::setup {

struct KeyBinding {
    std::string_view key;  // the board's name of the key, "K1" (lcdhat/wiring.h)
    int gpio = 0;          // the line it pulls low while held
    std::string code;      // "KEY_ESC"; empty: the key is left to programs (no overlay line)
    bool repeat = false;   // autorepeat while held
};
using KeyMap = std::array<KeyBinding, key_count>;

// The map that lcdhat-setup writes unless told otherwise:
//   UP, DOWN, LEFT, RIGHT  the arrows, repeated      Center  Enter
//   K1 Escape   K2 Tab   K3 Space   K4 Backspace (repeated)
//   L  Page Up  R  Page Down (both repeated)
KeyMap default_key_map();

// The number of a key code's name from linux/input-event-codes.h (KEY_* and BTN_*); none for a
// name it does not have.
std::optional<int> key_code(std::string_view name);

// `base` with the entries of `text` applied: comma-separated KEY=CODE, KEY=CODE+repeat or
// KEY=none, KEY a name of the board's keys; each key at most once. invalid_argument, naming
// the entry, for anything else.
Result<KeyMap> apply_key_map(KeyMap base, std::string_view text);

// The whole map as a map text that apply_key_map reads back to the same map.
std::string key_map_text(const KeyMap &map);

}  // namespace lcdhat::setup
