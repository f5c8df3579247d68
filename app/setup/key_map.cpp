// The key map: the default, the key codes' names and the map text.
#include "app/setup/key_map.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <utility>

namespace lcdhat::setup {

namespace {

struct CodeName {
    std::string_view name;
    int code;
};

// Every KEY_* and BTN_* name of the system's linux/input-event-codes.h, listed at build time
// from that header (app/setup/CMakeLists.txt); the numbers are the header's own.
constexpr CodeName code_names[] = {
#include "key_code_names.inc"
};

// Read by apply_key_map and written by key_map_text, as is no_code below; sharing the constants
// keeps the two directions in step.
constexpr std::string_view repeat_suffix = "+repeat";
constexpr std::string_view no_code = "none";

struct DefaultBinding {
    Key key;
    std::string_view code;
    bool repeat;
};
// Entries are found by their `key`, so their order is free, but every key in key_lines needs one:
// default_key_map uses the search result without checking it.
constexpr std::array<DefaultBinding, key_count> default_bindings{{
    {Key::K1, "KEY_ESC", false},
    {Key::K2, "KEY_TAB", false},
    {Key::K3, "KEY_SPACE", false},
    {Key::K4, "KEY_BACKSPACE", true},
    {Key::L, "KEY_PAGEUP", true},
    {Key::R, "KEY_PAGEDOWN", true},
    {Key::UP, "KEY_UP", true},
    {Key::DOWN, "KEY_DOWN", true},
    {Key::LEFT, "KEY_LEFT", true},
    {Key::RIGHT, "KEY_RIGHT", true},
    {Key::Center, "KEY_ENTER", false},
}};

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

}  // namespace

// Follows the order of key_lines, which becomes the order of the entries in key_map_text.
KeyMap default_key_map() {
    KeyMap map;
    for (std::size_t i = 0; i < key_count; ++i) {
        const KeyLine &line = key_lines[i];
        const auto d = std::find_if(default_bindings.begin(), default_bindings.end(),
                                    [&](const DefaultBinding &b) { return b.key == line.key; });
        map[i] = {line.name, line.gpio, std::string(d->code), d->repeat};
    }
    return map;
}

// An exact, case-sensitive search from the start of the table; "key_esc" or a name with a space
// around it finds nothing.
std::optional<int> key_code(std::string_view name) {
    for (const CodeName &c : code_names) {
        if (c.name == name) {
            return c.code;
        }
    }
    return std::nullopt;
}

// `map` is a copy that is edited in place and returned only when every entry is good, so a failure
// halfway leaves the caller's map untouched. Keys the text does not name keep their binding.
Result<KeyMap> apply_key_map(KeyMap map, std::string_view text) {
    std::array<bool, key_count> seen{};
    std::size_t start = 0;
    // With `<=`, the empty piece after a last comma is looked at too. In "L=none," the comma is at
    // 6, so start becomes 7, equal to the size, and the empty entry is refused for lacking '='.
    // Empty text fails the same way. Without a last comma, start ends at size + 1 and the loop
    // stops.
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view entry = trim(text.substr(start, end - start));
        start = end + 1;
        const std::size_t eq = entry.find('=');
        if (eq == std::string_view::npos) {
            return fail(Errc::invalid_argument,
                        "key map entry '" + std::string(entry) + "' is not KEY=CODE");
        }
        const std::string_view key = trim(entry.substr(0, eq));
        std::string_view code = trim(entry.substr(eq + 1));
        const auto slot =
            std::find_if(map.begin(), map.end(), [&](const KeyBinding &b) { return b.key == key; });
        if (slot == map.end()) {
            return fail(Errc::invalid_argument,
                        "key map entry '" + std::string(entry) + "': the board has no key '" +
                            std::string(key) + "' (K1 K2 K3 K4 L R UP DOWN LEFT RIGHT Center)");
        }
        const auto index = static_cast<std::size_t>(slot - map.begin());
        // Marks the key and tests its old mark in one step, so the second entry for a key is
        // refused even if both say the same.
        if (std::exchange(seen[index], true)) {
            return fail(Errc::invalid_argument,
                        "key map names " + std::string(key) + " more than once");
        }
        if (code == no_code) {
            slot->code.clear();
            // Cleared along with the code: K4 repeats by default, and a repeat left behind would
            // be written as "K4=none+repeat", which this function refuses.
            slot->repeat = false;
            continue;
        }
        // The suffix comes off before the lookup, which knows bare names only. "KEY_UP+repeat"
        // becomes "KEY_UP" with repeat set; a space before the plus sign would stay in the name
        // and fail the lookup.
        const bool repeat = code.ends_with(repeat_suffix);
        if (repeat) {
            code.remove_suffix(repeat_suffix.size());
        }
        // Also catches an empty code, as in "K1=".
        if (!key_code(code)) {
            return fail(Errc::invalid_argument,
                        "key map entry '" + std::string(entry) + "': '" + std::string(code) +
                            "' is no key code of linux/input-event-codes.h (KEY_ESC, KEY_A, ...)");
        }
        slot->code = std::string(code);
        slot->repeat = repeat;
    }
    return map;
}

// Writes every key, including those left at their default, so the text gives the same bindings
// whichever base it is applied to. A binding with an empty code must have repeat off for the text
// to be readable again.
std::string key_map_text(const KeyMap &map) {
    std::string text;
    for (const KeyBinding &b : map) {
        if (!text.empty()) {
            text += ',';
        }
        text += b.key;
        text += '=';
        text += b.code.empty() ? no_code : std::string_view(b.code);
        if (b.repeat) {
            text += repeat_suffix;
        }
    }
    return text;
}

}  // namespace lcdhat::setup
