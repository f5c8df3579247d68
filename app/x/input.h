// The board's keys as the X server's keyboard and, with --pointer, its mouse: events made
// through the XTEST extension, as if the server's own devices had made them. A key press is a
// KeyPress, its release a KeyRelease; while it is held the server repeats it as it repeats any
// key. A keysym that no key of the server's keyboard has is given a spare key code; one that
// needs Shift gets Shift around it.
//
// With --pointer the joystick's four directions move the pointer while held (2 pixels a step
// of 20 ms, 6 after half a second) and Center is the first button; the other keys stay keys.
//
// Thread-safety: one thread, with the X_screen's connection.
#pragma once

#include <X11/Xlib.h>

#include <array>
#include <chrono>
#include <string>

#include "app/x/keymap.h"
#include "app/x/sink.h"
#include "lcdhat/error.h"

namespace lcdx {

class X_input {
public:
    using time_point = std::chrono::steady_clock::time_point;

    // Checks XTEST and finds a key code for every keysym of the map.
    static lcdhat::Result<X_input> open(::Display *dpy, const Key_map &map, bool pointer);

    void change(const Key_change &change, time_point now);
    // Moves the pointer for the held directions; the time of the next step, or
    // time_point::max() where nothing moves.
    time_point tick(time_point now);

    static constexpr std::chrono::milliseconds step{20};

private:
    struct Code {
        KeyCode code = 0;
        bool shift = false;
    };
    ::Display *dpy_ = nullptr;
    bool pointer_ = false;
    std::array<Code, board_key_count> codes_{};
    KeyCode shift_code_ = 0;
    std::array<bool, 4> held_{};  // UP, DOWN, LEFT, RIGHT with --pointer
    time_point moving_since_{};
    time_point next_step_ = time_point::max();
};

}  // namespace lcdx
