// The key map: board keys to X keysyms, by name.
#include "app/x/keymap.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>

namespace lcdx {

// Builds the table that gives each board key its X keysym, indexed by the key's enum value.
// parse_key_map starts from the defaults and overwrites one slot per entry, giving up at the first
// bad entry, so a caller gets a complete map or an error. keysym_name goes the other way, for
// messages.
Key_map default_key_map() {
    Key_map m;
    auto set = [&m](Board_key k, KeySym s) { m.keysyms[static_cast<std::size_t>(k)] = s; };
    set(Board_key::UP, XK_Up);
    set(Board_key::DOWN, XK_Down);
    set(Board_key::LEFT, XK_Left);
    set(Board_key::RIGHT, XK_Right);
    set(Board_key::Center, XK_Return);
    set(Board_key::K1, XK_Escape);
    set(Board_key::K2, XK_Tab);
    set(Board_key::K3, XK_space);
    set(Board_key::K4, XK_BackSpace);
    set(Board_key::L, XK_Prior);  // Page Up
    set(Board_key::R, XK_Next);   // Page Down
    return m;
}

lcdhat::Result<Key_map> parse_key_map(std::string_view map) {
    Key_map m = default_key_map();
    while (!map.empty()) {
        const std::size_t comma = map.find(',');
        const std::string_view entry = map.substr(0, comma);
        // What remains may be empty, which ends the loop: a trailing comma is accepted, while a
        // leading or doubled one yields an empty entry and fails below.
        map = comma == std::string_view::npos ? std::string_view{} : map.substr(comma + 1);
        const std::size_t eq = entry.find('=');
        if (eq == std::string_view::npos) {
            return lcdhat::fail(lcdhat::Errc::invalid_argument,
                                "--keys: '" + std::string(entry) + "' is no KEY=KEYSYM");
        }
        const std::string_view key = entry.substr(0, eq);
        const std::string name(entry.substr(eq + 1));
        const auto found = std::ranges::find(board_key_names, key);
        if (found == board_key_names.end()) {
            return lcdhat::fail(lcdhat::Errc::invalid_argument,
                                "--keys: no board key '" + std::string(key) +
                                    "' (K1 K2 K3 K4 L R UP DOWN LEFT RIGHT Center)");
        }
        const KeySym sym = name.empty() ? NoSymbol : XStringToKeysym(name.c_str());
        if (sym == NoSymbol) {
            return lcdhat::fail(
                lcdhat::Errc::invalid_argument,
                "--keys: no X keysym '" + name + "' (for " + std::string(key) + ")");
        }
        // The position in board_key_names serves as the key's index, so that list must keep the
        // order of Board_key. A key named twice takes its last keysym.
        m.keysyms[static_cast<std::size_t>(found - board_key_names.begin())] = sym;
    }
    return m;
}

std::string keysym_name(unsigned long keysym) {
    // Null comes back for a keysym without a name, and a std::string must not be built from null.
    const char *name = XKeysymToString(keysym);
    return name ? name : "?";
}

}  // namespace lcdx
