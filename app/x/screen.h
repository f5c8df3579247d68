// The X screen as lcdhat-x reads it: one connection, the DAMAGE extension's reports of what
// changed, and the changed pixels read through MIT-SHM (the server writes them into memory
// shared with lcdhat-x, not through the socket) and converted into the panel's frame.
//
// Changes are kept by the server in one damage region until they are read: what changes while
// lcdhat-x is busy (sending to the panel) merges into it, and one read takes the latest picture
// of all of it, so that nothing queues up however fast the screen changes.
//
// Thread-safety: one thread at a time.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/x/pixels.h"
#include "lcdhat/error.h"
#include "lcdhat/geometry.h"

namespace lcdx {

// Rectangles that cost about as much read one by one as together are merged: a read is a
// round trip to the server, worth some pixels converted. At most `max_count` remain.
void merge_rects(std::vector<lcdhat::Rect> &rects, long slack_pixels, std::size_t max_count);

class X_screen {
public:
    ~X_screen();
    X_screen(const X_screen &) = delete;
    X_screen &operator=(const X_screen &) = delete;

    // Opens the display and checks its extensions (an Error naming a missing one). `region`:
    // the part of the screen shown (none: the whole screen); it must lie within the screen.
    static lcdhat::Result<std::unique_ptr<X_screen>> open(const std::string &display,
                                                          std::optional<lcdhat::Rect> region);

    ::Display *display() const { return dpy_; }
    int fd() const;
    const Fit &fit() const { return fit_; }

    // Handles every event that has arrived: damage is noted, the others go to `other`.
    void dispatch(const std::function<void(XEvent &)> &other);
    bool damaged() const { return damaged_; }

    // Reads what changed since the last read into the frame (raster of lcdhat::panel_pixels);
    // the raster area that holds every pixel written (empty where nothing changed).
    lcdhat::Result<lcdhat::Rect> read_changes(std::span<std::uint16_t> frame);
    // Reads the whole shown part (the first picture); the raster area written.
    lcdhat::Result<lcdhat::Rect> read_all(std::span<std::uint16_t> frame);

    // Round trips of the last read_changes, for the measurements.
    std::size_t last_reads() const { return last_reads_; }

private:
    X_screen() = default;
    lcdhat::Result<lcdhat::Rect> read_rects(std::vector<lcdhat::Rect> rects,
                                            std::span<std::uint16_t> frame);

    ::Display *dpy_ = nullptr;
    ::Window root_ = 0;
    Visual *visual_ = nullptr;
    int depth_ = 0;
    Pixel_format format_;
    int damage_event_ = 0;
    Damage damage_ = 0;
    XserverRegion region_ = 0;
    XShmSegmentInfo shm_{};
    bool shm_attached_ = false;
    Fit fit_{lcdhat::panel_rect};
    bool damaged_ = false;
    std::size_t last_reads_ = 0;
};

}  // namespace lcdx
