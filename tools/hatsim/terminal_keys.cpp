// hatsim --terminal: the keyboard's bytes read as the board's keys and the ending keys.
#include "tools/hatsim/terminal_keys.h"

#include <string>

namespace hatsim_tool::terminal {

namespace {

using hatsim::Key;

constexpr char escape = '\x1b';
constexpr char ctrl_c = '\x03';
constexpr char bel = '\x07';
constexpr char can = '\x18';  // CAN and SUB cancel a sequence
constexpr char sub = '\x1a';
constexpr char csi = '[';  // ESC [ : control sequence introducer
constexpr char ss3 = 'O';  // ESC O : single shift 3, arrows in application cursor mode
constexpr char osc = ']';  // ESC ] : operating system command, to BEL or ST
constexpr char string_terminator = '\\';  // ESC \ : ST
constexpr char x10_mouse = 'M';           // ESC [ M and three raw bytes: a mouse report
constexpr std::size_t x10_mouse_bytes = 3;

// ESC P (DCS), ESC X (SOS), ESC ^ (PM), ESC _ (APC): strings that end at ST.
bool begins_string(char c) {
    return c == 'P' || c == 'X' || c == '^' || c == '_';
}
bool intermediate(char c) {
    return c >= 0x20 && c <= 0x2F;
}
bool final_byte(char c) {
    return c >= 0x40 && c <= 0x7E;
}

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
    for (const char c : bytes) {
        take(c, out);
    }
    return out;
}

void InputReader::take(char c, std::vector<Input> &out) {
    if (state_ == State::mouse_bytes) {
        // Raw bytes: a position past 95 reads as any byte at all, so none is special here.
        if (--length_ == 0) {
            state_ = State::ground;
        }
        return;
    }
    if (c == ctrl_c) {
        out.push_back({Input::Kind::end});  // wherever the reader is: the run can always end
        return;
    }
    if (c == can || c == sub) {
        state_ = State::ground;
        return;
    }
    switch (state_) {
        case State::ground:
            if (c == escape) {
                state_ = State::escape;
            } else if (const auto k = plain_key(c)) {
                out.push_back({Input::Kind::key, *k});
            }
            return;
        case State::escape:
            take_after_escape(c, out);
            return;
        case State::escape_intermediate:
            if (c == escape) {
                state_ = State::escape;
            } else if (!intermediate(c) && static_cast<unsigned char>(c) >= 0x20) {
                state_ = State::ground;  // its final byte (or a broken one): dropped
            }
            return;
        case State::ss3:
            if (c == escape) {
                state_ = State::escape;
                return;
            }
            if (const auto k = sequence_key(c)) {
                out.push_back({Input::Kind::key, *k});
            }
            state_ = State::ground;
            return;
        case State::csi:
            if (c == escape) {
                state_ = State::escape;  // the sequence so far is dropped; a new one begins
                return;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return;  // a control byte within a sequence: ignored, as terminals do
            }
            if (final_byte(c)) {
                if (c == x10_mouse && length_ == 0) {
                    state_ = State::mouse_bytes;
                    length_ = x10_mouse_bytes;
                    return;
                }
                // An arrow: parameters of digits and ';' only (a modifier, as in ESC [ 1 ; 5 A),
                // no private marker, no intermediate. Mouse reports (ESC [ < ... M and
                // ESC [ digits M), function keys and reports are dropped.
                const auto k = sequence_key(c);
                if (key_possible_ && k && c != x10_mouse) {
                    out.push_back({Input::Kind::key, *k});
                }
                state_ = State::ground;
                return;
            }
            if (++length_ > max_key_sequence || !((c >= '0' && c <= '9') || c == ';')) {
                key_possible_ = false;  // a private marker, ':', an intermediate, or too long
            }
            return;
        case State::string:
            if (c == escape) {
                state_ = State::string_escape;
            } else if (c == bel && osc_) {
                state_ = State::ground;
            }
            return;
        case State::string_escape:
            if (c == string_terminator) {
                state_ = State::ground;
            } else {
                take_after_escape(c, out);  // the ESC ended the string and begins a sequence
            }
            return;
        case State::mouse_bytes:
            return;  // handled above
    }
}

// The byte after an ESC.
void InputReader::take_after_escape(char c, std::vector<Input> &out) {
    length_ = 0;
    if (c == csi) {
        state_ = State::csi;
        key_possible_ = true;
    } else if (c == ss3) {
        state_ = State::ss3;
    } else if (c == osc || begins_string(c)) {
        state_ = State::string;
        osc_ = c == osc;
    } else if (intermediate(c)) {
        state_ = State::escape_intermediate;
    } else if (c == escape) {
        out.push_back({Input::Kind::end});  // Escape pressed twice: the first one alone
        state_ = State::escape;
    } else {
        // ESC and a character: Alt with that key. Not one of the board's keys.
        state_ = State::ground;
    }
}

std::vector<Input> InputReader::flush() {
    std::vector<Input> out;
    if (state_ == State::escape || state_ == State::string_escape) {
        out.push_back({Input::Kind::end});
    }
    state_ = State::ground;
    return out;
}

}  // namespace hatsim_tool::terminal
