// The keys through XTEST.
#include "app/x/input.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <vector>

namespace lcdx {
namespace {

// Turns board key changes into X events sent through XTEST. X_input::open settles a key code for
// each board key in advance, remapping unused codes where the keyboard lacks a keysym, so that
// change has only to look the code up. With the pointer on, direction keys are recorded in held_
// instead, and tick turns that state into timed motion and returns when it next needs calling.
// direction_of gives the index into held_, where -1 leaves the key to the keyboard path.
int direction_of(Board_key k) {
    switch (k) {
        case Board_key::UP:
            return 0;
        case Board_key::DOWN:
            return 1;
        case Board_key::LEFT:
            return 2;
        case Board_key::RIGHT:
            return 3;
        default:
            return -1;
    }
}

}  // namespace

lcdhat::Result<X_input> X_input::open(::Display *dpy, const Key_map &map, bool pointer) {
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(dpy, &event, &error, &major, &minor)) {
        return lcdhat::fail(
            lcdhat::Errc::unsupported,
            std::string("the X display ") + DisplayString(dpy) + " lacks the XTEST extension");
    }
    X_input in;
    in.dpy_ = dpy;
    in.pointer_ = pointer;
    in.shift_code_ = XKeysymToKeycode(dpy, XK_Shift_L);
    int min_code = 0, max_code = 0;
    XDisplayKeycodes(dpy, &min_code, &max_code);
    int per_code = 0;
    KeySym *syms = XGetKeyboardMapping(dpy, static_cast<KeyCode>(min_code), max_code - min_code + 1,
                                       &per_code);
    // Reads the mapping fetched once above, one row per code: with min_code 8 and 4 columns, code
    // 10 column 1 is at index 9. Codes remapped below still look empty here, so taken has to
    // remember them.
    auto sym_at = [&](int code, int column) -> KeySym {
        if (!syms || column >= per_code) {
            return NoSymbol;
        }
        return syms[(code - min_code) * per_code + column];
    };
    std::vector<bool> taken(static_cast<std::size_t>(max_code + 1), false);
    for (std::size_t k = 0; k < board_key_count; ++k) {
        const KeySym want = map.keysyms[k];
        Code c;
        // Code 0 stands for not found. The lowest code with the keysym wins, even where that needs
        // Shift and a higher code has it plain.
        for (int code = min_code; code <= max_code && !c.code; ++code) {
            for (int column = 0; column < std::min(per_code, 2); ++column) {
                if (sym_at(code, column) == want) {
                    c = {static_cast<KeyCode>(code), column == 1};
                    break;
                }
            }
        }
        if (!c.code) {
            // A spare code: one with no keysym at all, given this one.
            for (int code = max_code; code >= min_code; --code) {
                bool empty = !taken[static_cast<std::size_t>(code)];
                for (int column = 0; column < per_code && empty; ++column) {
                    empty = sym_at(code, column) == NoSymbol;
                }
                if (empty) {
                    KeySym one = want;
                    XChangeKeyboardMapping(dpy, code, 1, &one, 1);
                    taken[static_cast<std::size_t>(code)] = true;
                    c = {static_cast<KeyCode>(code), false};
                    break;
                }
            }
        }
        if (!c.code) {
            if (syms) {
                XFree(syms);
            }
            return lcdhat::fail(lcdhat::Errc::unsupported,
                                "no key code is free for the keysym " + keysym_name(want));
        }
        in.codes_[k] = c;
    }
    if (syms) {
        XFree(syms);
    }
    // The round trip has the server apply the new mappings before open returns, so a program
    // started afterwards finds them in place.
    XSync(dpy, False);
    return in;
}

void X_input::change(const Key_change &change, time_point now) {
    const auto k = static_cast<std::size_t>(change.key);
    if (pointer_) {
        if (change.key == Board_key::Center) {
            XTestFakeButtonEvent(dpy_, 1, change.down ? True : False, CurrentTime);
            XFlush(dpy_);
            return;
        }
        if (const int d = direction_of(change.key); d >= 0) {
            // Only the first direction down starts the clock: adding a second one mid-move keeps
            // the speed reached and the step rhythm.
            const bool was_moving = std::ranges::any_of(held_, [](bool h) { return h; });
            held_[static_cast<std::size_t>(d)] = change.down;
            if (change.down && !was_moving) {
                moving_since_ = now;
                next_step_ = now;
            }
            tick(now);
            return;
        }
    }
    const Code c = codes_[k];
    // Shift goes up again right after the press, so it does not affect other keys while this one
    // is held. Without a Shift code the key is sent plain.
    if (c.shift && shift_code_ && change.down) {
        XTestFakeKeyEvent(dpy_, shift_code_, True, CurrentTime);
    }
    XTestFakeKeyEvent(dpy_, c.code, change.down ? True : False, CurrentTime);
    if (c.shift && shift_code_ && change.down) {
        XTestFakeKeyEvent(dpy_, shift_code_, False, CurrentTime);
    }
    XFlush(dpy_);
}

X_input::time_point X_input::tick(time_point now) {
    if (!std::ranges::any_of(held_, [](bool h) { return h; })) {
        next_step_ = time_point::max();
        return next_step_;
    }
    // Opposite directions cancel out. Called 50 ms after a step was due, this moves once: due time
    // plus 20 ms has passed too, so the next step is set from now and the loop ends.
    while (next_step_ <= now) {
        const int speed = now - moving_since_ >= std::chrono::milliseconds(500) ? 6 : 2;
        const int dx = (held_[3] ? speed : 0) - (held_[2] ? speed : 0);
        const int dy = (held_[1] ? speed : 0) - (held_[0] ? speed : 0);
        XTestFakeRelativeMotionEvent(dpy_, dx, dy, CurrentTime);
        next_step_ += step;
        if (next_step_ <= now) {
            next_step_ = now + step;  // a late step does not make up for missed ones
        }
    }
    XFlush(dpy_);
    return next_step_;
}

}  // namespace lcdx
