// hatsim --terminal: the keyboard's bytes read as the board's keys and the ending keys.
#include "tools/hatsim/terminal_keys.h"

#include <string>

namespace hatsim_tool::terminal {

namespace {

using hatsim::Key;

constexpr char escape = '\x1b';
constexpr char ctrl_c = '\x03';
constexpr char csi = '[';  // ESC [ : control sequence introducer
constexpr char ss3 = 'O';  // ESC O : single shift 3, arrows in application cursor mode

std::optional<Key> plain_key(char c) {
    switch (c) {
        case '\r':
        case '\n':
            return Key::Center;
        case '1':
            return Key::K1;
        case '2':
            return Key::K2;
        case '3':
            return Key::K3;
        case '4':
            return Key::K4;
        case 'q':
        case 'Q':
            return Key::L;
        case 'e':
        case 'E':
            return Key::R;
        default:
            return std::nullopt;
    }
}

// The final byte of ESC [ ... X or ESC O X.
std::optional<Key> sequence_key(char final) {
    switch (final) {
        case 'A':
            return Key::UP;
        case 'B':
            return Key::DOWN;
        case 'C':
            return Key::RIGHT;
        case 'D':
            return Key::LEFT;
        case 'M':
            return Key::Center;  // keypad Enter in application keypad mode
        default:
            return std::nullopt;
    }
}

}  // namespace

std::vector<Input> InputReader::feed(std::string_view bytes) {
    std::vector<Input> out;
    pending_.append(bytes);
    std::size_t i = 0;
    const std::string &p = pending_;
    while (i < p.size()) {
        const char c = p[i];
        if (c != escape) {
            if (c == ctrl_c) {
                out.push_back({Input::Kind::end});
            } else if (const auto k = plain_key(c)) {
                out.push_back({Input::Kind::key, *k});
            }
            ++i;
            continue;
        }
        if (i + 1 >= p.size()) {
            break;  // a lone ESC so far: Escape, or the start of a sequence
        }
        const char next = p[i + 1];
        if (next == ss3) {
            if (i + 2 >= p.size()) {
                break;
            }
            if (const auto k = sequence_key(p[i + 2])) {
                out.push_back({Input::Kind::key, *k});
            }
            i += 3;
        } else if (next == csi) {
            // Parameters and intermediates (0x20 to 0x3F), then the final byte (0x40 to 0x7E).
            std::size_t j = i + 2;
            while (j < p.size() && p[j] >= 0x20 && p[j] <= 0x3F) {
                ++j;
            }
            if (j >= p.size()) {
                break;
            }
            if (const auto k = sequence_key(p[j])) {
                out.push_back({Input::Kind::key, *k});
            }
            i = j + 1;
        } else if (next == escape) {
            out.push_back({Input::Kind::end});  // Escape pressed twice: the first one alone
            ++i;
        } else {
            // ESC and a character: Alt with that key. Not one of the board's keys.
            i += 2;
        }
    }
    pending_.erase(0, i);
    return out;
}

std::vector<Input> InputReader::flush() {
    std::vector<Input> out;
    if (pending_ == std::string(1, escape)) {
        out.push_back({Input::Kind::end});
    }
    pending_.clear();
    return out;
}

}  // namespace hatsim_tool::terminal
