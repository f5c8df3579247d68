// The window management of lcdhat-x's own server, as a kiosk does it: there is no window
// manager, so lcdhat-x takes the part. Each top-level window is placed at the screen's origin
// without a border and sized to the screen as far as its size hints allow (its minimum and
// maximum sizes and its resize steps, as a terminal has); a window asking to move or resize is
// held there. The newest mapped window has the keyboard focus, and when it goes the one before
// it gets it back, so that keys reach the program and never the root window. Windows that
// bypass management (menus, tooltips: override-redirect) are left as they are.
//
// Thread-safety: one thread, with the X_screen's connection.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

namespace lcdx {

struct Size {
    int w, h;
    bool operator==(const Size &) const = default;
};

// The size a window of these hints takes on a screen of `screen` (hints with no flags: the
// screen's size).
Size fitted_size(const XSizeHints &hints, Size screen);

class Kiosk {
public:
    // Takes the management of the root window's children: an Error-free false where another
    // client (a window manager) has it already.
    bool start(::Display *dpy);
    // Handles a map request, configure request, map, unmap or destroy; others are ignored.
    void handle(XEvent &event);
    // The window that has the focus, or 0 for none.
    ::Window focused() const { return stack_.empty() ? 0 : stack_.back(); }

private:
    void place(::Window w);
    void tell_geometry(::Window w);
    void focus_newest();

    ::Display *dpy_ = nullptr;
    ::Window root_ = 0;
    Size screen_{0, 0};
    std::vector<::Window> stack_;  // mapped top-level windows, the newest last
};

}  // namespace lcdx
