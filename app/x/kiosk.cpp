// Placing, fitting and focusing the top-level windows.
#include "app/x/kiosk.h"

#include <algorithm>

namespace lcdx {
namespace {

// Acts as window manager for the root window's children. Kiosk::start claims that role, and handle
// then answers requests by placing windows at the origin in the size fitted_size works out. The
// focus follows stack_, which changes on map, unmap and destroy notices rather than on requests,
// so it holds windows the server has reported as mapped.
bool redirect_refused = false;
// An Xlib error handler gets no user data, hence the file-level flag. Errors other than BadAccess
// are swallowed while it is installed.
int note_refusal(::Display *, XErrorEvent *e) {
    redirect_refused = redirect_refused || e->error_code == BadAccess;
    return 0;
}

}  // namespace

Size fitted_size(const XSizeHints &hints, Size screen) {
    int w = screen.w, h = screen.h;
    int min_w = 1, min_h = 1;
    if (hints.flags & PMinSize) {
        // The floor of 1 matters because X rejects a window of zero width or height.
        min_w = std::max(1, hints.min_width);
        min_h = std::max(1, hints.min_height);
    }
    if (hints.flags & PMaxSize) {
        if (hints.max_width > 0) {
            w = std::min(w, hints.max_width);
        }
        if (hints.max_height > 0) {
            h = std::min(h, hints.max_height);
        }
    }
    // Resize steps count from the base size (or else the minimum size, as ICCCM says).
    if ((hints.flags & PResizeInc) && hints.width_inc > 0 && hints.height_inc > 0) {
        int base_w = 0, base_h = 0;
        if (hints.flags & PBaseSize) {
            base_w = hints.base_width;
            base_h = hints.base_height;
        } else if (hints.flags & PMinSize) {
            base_w = hints.min_width;
            base_h = hints.min_height;
        }
        // Rounds down to whole steps, so the maximum still holds: 240 wide with base 4 and step 6
        // gives 4 + 39 * 6 = 238. A width at or below the base is left alone.
        if (w > base_w) {
            w = base_w + (w - base_w) / hints.width_inc * hints.width_inc;
        }
        if (h > base_h) {
            h = base_h + (h - base_h) / hints.height_inc * hints.height_inc;
        }
    }
    // A window that cannot be smaller than the screen keeps its minimum (and is cut off).
    return {std::max(w, min_w), std::max(h, min_h)};
}

bool Kiosk::start(::Display *dpy) {
    dpy_ = dpy;
    root_ = DefaultRootWindow(dpy);
    screen_ = {DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy))};
    // Errors from earlier requests arrive now and go to the previous handler, not to note_refusal.
    XSync(dpy, False);
    redirect_refused = false;
    auto *before = XSetErrorHandler(note_refusal);
    XSelectInput(dpy, root_, SubstructureRedirectMask | SubstructureNotifyMask);
    // Requests are buffered and errors come back later, so a refusal must be waited for before the
    // handler is put back and the flag read.
    XSync(dpy, False);
    XSetErrorHandler(before);
    return !redirect_refused;
}

void Kiosk::place(::Window w) {
    XSizeHints hints{};
    long supplied = 0;
    // A window without size hints counts as unconstrained and gets the whole screen.
    if (!XGetWMNormalHints(dpy_, w, &hints, &supplied)) {
        hints.flags = 0;
    }
    const Size size = fitted_size(hints, screen_);
    XWindowChanges c{};
    c.x = 0;
    c.y = 0;
    c.width = size.w;
    c.height = size.h;
    c.border_width = 0;
    XConfigureWindow(dpy_, w, CWX | CWY | CWWidth | CWHeight | CWBorderWidth, &c);
}

// A client whose request changed nothing (or not as asked) hears of its geometry all the same,
// as ICCCM asks of a window manager: toolkits such as Xt wait for that answer otherwise.
void Kiosk::tell_geometry(::Window w) {
    // The server handles this query after the configure request place has sent, so the answer
    // holds the new geometry. It fails if the window is already gone, and then there is nobody to
    // tell.
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy_, w, &a)) {
        return;
    }
    XEvent e{};
    e.xconfigure.type = ConfigureNotify;
    e.xconfigure.display = dpy_;
    e.xconfigure.event = w;
    e.xconfigure.window = w;
    e.xconfigure.x = a.x;
    e.xconfigure.y = a.y;
    e.xconfigure.width = a.width;
    e.xconfigure.height = a.height;
    e.xconfigure.border_width = a.border_width;
    e.xconfigure.above = None;
    e.xconfigure.override_redirect = False;
    XSendEvent(dpy_, w, False, StructureNotifyMask, &e);
}

void Kiosk::focus_newest() {
    if (!stack_.empty()) {
        XSetInputFocus(dpy_, stack_.back(), RevertToPointerRoot, CurrentTime);
        XRaiseWindow(dpy_, stack_.back());
    }
}

void Kiosk::handle(XEvent &e) {
    switch (e.type) {
        case MapRequest:
            // Sized before it is mapped, so the window first appears in its final place.
            place(e.xmaprequest.window);
            XMapWindow(dpy_, e.xmaprequest.window);
            break;
        case ConfigureRequest: {
            const XConfigureRequestEvent &r = e.xconfigurerequest;
            if (r.parent == root_) {
                // Held at the origin, in its fitted size; stacking is passed on.
                place(r.window);
                tell_geometry(r.window);
                if (r.value_mask & (CWSibling | CWStackMode)) {
                    XWindowChanges c{};
                    c.sibling = r.above;
                    c.stack_mode = r.detail;
                    XConfigureWindow(
                        dpy_, r.window,
                        static_cast<unsigned>(r.value_mask & (CWSibling | CWStackMode)), &c);
                }
            } else {
                // Not a child of the root: granted as asked, with value_mask choosing which of
                // these fields count.
                XWindowChanges c{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
                XConfigureWindow(dpy_, r.window, static_cast<unsigned>(r.value_mask), &c);
            }
            break;
        }
        case MapNotify: {
            const XMapEvent &m = e.xmap;
            if (m.event == root_ && !m.override_redirect) {
                // Erasing first keeps each window in the stack once, and one mapped again moves to
                // the newest place.
                std::erase(stack_, m.window);
                stack_.push_back(m.window);
                focus_newest();
            }
            break;
        }
        case UnmapNotify:
            if (e.xunmap.event == root_) {
                // Must be read before the erase, which changes what focused returns. A window
                // lower in the stack leaves without disturbing the focus.
                const bool had_focus = focused() == e.xunmap.window;
                std::erase(stack_, e.xunmap.window);
                if (had_focus) {
                    focus_newest();
                }
            }
            break;
        case DestroyNotify:
            if (e.xdestroywindow.event == root_) {
                // After an unmap the window is already off the stack, so its destruction changes
                // nothing here.
                const bool had_focus = focused() == e.xdestroywindow.window;
                std::erase(stack_, e.xdestroywindow.window);
                if (had_focus) {
                    focus_newest();
                }
            }
            break;
        default:
            break;
    }
}

}  // namespace lcdx
