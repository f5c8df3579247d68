// The X screen: damage, MIT-SHM reads, the frame.
#include "app/x/screen.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>

namespace lcdx {
namespace {

// Keeps the panel's frame up to date with an X screen by reading only the areas that were drawn
// on. open checks what the server offers and sets up one shared memory segment, a damage object
// and a region. dispatch then notes that something changed, and read_changes collects where, or
// read_all takes the whole shown part. Both hand over to read_rects, which turns the areas into
// panel rectangles, merges them, fetches each from the server and converts it. All fetches land in
// the same segment, so each must be converted before the next begins.
long area(const lcdhat::Rect &r) {
    return static_cast<long>(r.w) * r.h;
}

}  // namespace

void merge_rects(std::vector<lcdhat::Rect> &rects, long slack_pixels, std::size_t max_count) {
    // An empty rectangle would still count towards the limits and take part in the pair search.
    std::erase_if(rects, [](const lcdhat::Rect &r) { return r.empty(); });
    // The search below tries all pairs again after every merge, which grows steep with many
    // rectangles. With max_count 16, more than 128 of them become one bounding box, whatever the
    // slack.
    if (rects.size() > 4 * max_count + 64) {
        lcdhat::Rect all;
        for (const lcdhat::Rect &r : rects) {
            all = lcdhat::unite(all, r);
        }
        rects = {all};
        return;
    }
    // One pair is merged in each pass, since the new box changes the costs of its pairs. Every
    // merge removes a rectangle, so the loop ends.
    for (bool merged = true; merged;) {
        merged = false;
        // The pair that the merge costs least for, while one costs no more than the slack (or
        // there are too many rectangles).
        long best = 0;
        std::size_t bi = 0, bj = 0;
        bool found = false;
        for (std::size_t i = 0; i < rects.size(); ++i) {
            for (std::size_t j = i + 1; j < rects.size(); ++j) {
                // The pixels that the bounding box adds. Two 10 x 10 squares with a gap of 10
                // between them cost 300 - 100 - 100 = 100; overlapping ones can cost less than
                // nothing, as the shared part is subtracted twice.
                const long extra =
                    area(lcdhat::unite(rects[i], rects[j])) - area(rects[i]) - area(rects[j]);
                if (!found || extra < best) {
                    best = extra;
                    bi = i;
                    bj = j;
                    found = true;
                }
            }
        }
        // Above max_count the cheapest pair is merged even when it costs more than the slack.
        if (found && (best <= slack_pixels || rects.size() > max_count)) {
            rects[bi] = lcdhat::unite(rects[bi], rects[bj]);
            // bj is greater than bi, so the erasure does not move the merged rectangle.
            rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(bj));
            merged = true;
        }
    }
}

// open can give up at any of its steps and leaves the cleaning up to this destructor, so each
// resource is tested before it is released. Those held by the server go before the connection
// closes.
X_screen::~X_screen() {
    if (dpy_) {
        if (shm_attached_) {
            XShmDetach(dpy_, &shm_);
        }
        if (region_) {
            XFixesDestroyRegion(dpy_, region_);
        }
        if (damage_) {
            XDamageDestroy(dpy_, damage_);
        }
        XCloseDisplay(dpy_);
    }
    // shmat reports failure as -1, not null, and neither may be passed to shmdt.
    if (shm_.shmaddr && shm_.shmaddr != reinterpret_cast<char *>(-1)) {
        shmdt(shm_.shmaddr);
    }
}

lcdhat::Result<std::unique_ptr<X_screen>> X_screen::open(const std::string &display,
                                                         std::optional<lcdhat::Rect> region) {
    std::unique_ptr<X_screen> s(new X_screen);
    s->dpy_ = XOpenDisplay(display.c_str());
    if (!s->dpy_) {
        return lcdhat::fail(lcdhat::Errc::not_found, "cannot open the X display " + display +
                                                         " (is an X server running there?)");
    }
    ::Display *d = s->dpy_;
    int event = 0, error = 0, major = 0, minor = 0;
    Bool pixmaps = False;
    if (!XDamageQueryExtension(d, &event, &error)) {
        return lcdhat::fail(lcdhat::Errc::unsupported,
                            "the X display " + display + " lacks the DAMAGE extension");
    }
    // The server assigns event numbers to extensions at run time, so dispatch needs the base that
    // was just queried.
    s->damage_event_ = event + XDamageNotify;
    if (!XFixesQueryExtension(d, &major, &minor)) {
        return lcdhat::fail(lcdhat::Errc::unsupported,
                            "the X display " + display + " lacks the XFIXES extension");
    }
    if (!XShmQueryVersion(d, &major, &minor, &pixmaps)) {
        return lcdhat::fail(lcdhat::Errc::unsupported,
                            "the X display " + display +
                                " lacks the MIT-SHM extension (or is not on this machine)");
    }
    const int screen = DefaultScreen(d);
    s->root_ = RootWindow(d, screen);
    s->visual_ = DefaultVisual(d, screen);
    s->depth_ = DefaultDepth(d, screen);
    const lcdhat::Rect whole{0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)};
    const lcdhat::Rect shown = region.value_or(whole);
    // A region that is partly outside is refused, not clipped: the server rejects an image request
    // that reaches beyond the screen.
    if (lcdhat::intersect(shown, whole) != shown) {
        return lcdhat::fail(lcdhat::Errc::out_of_range,
                            "the region lies beyond the screen of " + display + " (" +
                                std::to_string(whole.w) + "x" + std::to_string(whole.h) + ")");
    }
    s->fit_ = Fit(shown);
    // A probe image tells the server's pixel layout for this visual.
    XImage *probe = XShmCreateImage(d, s->visual_, static_cast<unsigned>(s->depth_), ZPixmap,
                                    nullptr, &s->shm_, 1, 1);
    // The conversion reads four bytes a pixel and picks channels out by mask, which fits only this
    // layout.
    if (!probe || probe->bits_per_pixel != 32 || s->visual_->c_class != TrueColor) {
        if (probe) {
            XDestroyImage(probe);
        }
        return lcdhat::fail(lcdhat::Errc::unsupported,
                            "the X display " + display +
                                " is not a TrueColor screen of 32 bits a pixel (depth 24)");
    }
    // True when server and machine are both little-endian or both big-endian. The pixels are
    // copied into integers as they are, so the masks would pick the wrong bits otherwise.
    const bool native_order =
        (probe->byte_order == LSBFirst) == (std::endian::native == std::endian::little);
    XDestroyImage(probe);
    if (!native_order) {
        return lcdhat::fail(lcdhat::Errc::unsupported,
                            "the X display " + display + " keeps pixels in a foreign byte order");
    }
    s->format_ = {static_cast<std::uint32_t>(s->visual_->red_mask),
                  static_cast<std::uint32_t>(s->visual_->green_mask),
                  static_cast<std::uint32_t>(s->visual_->blue_mask)};
    // Room for the whole shown part at four bytes a pixel, so every later read fits: source_of
    // does not go beyond it. A 1920 x 1080 screen takes 8,294,400 bytes.
    const std::size_t bytes = static_cast<std::size_t>(shown.w) * shown.h * 4;
    s->shm_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (s->shm_.shmid < 0) {
        return lcdhat::fail(lcdhat::Errc::io, "cannot make shared memory for the screen");
    }
    s->shm_.shmaddr = static_cast<char *>(shmat(s->shm_.shmid, nullptr, 0));
    // The server writes the pixels into this memory, so it needs more than read access.
    s->shm_.readOnly = False;
    if (s->shm_.shmaddr == reinterpret_cast<char *>(-1)) {
        // A System V segment outlives its process unless it is removed, and nothing has mapped
        // this one.
        shmctl(s->shm_.shmid, IPC_RMID, nullptr);
        return lcdhat::fail(lcdhat::Errc::io, "cannot map shared memory for the screen");
    }
    const Bool attached = XShmAttach(d, &s->shm_);
    // Waits until the server has handled the attach request. The segment is marked for removal
    // next, and the server should have it mapped by then.
    XSync(d, False);
    // Marked for removal now: it goes with the last process that maps it, however we end.
    shmctl(s->shm_.shmid, IPC_RMID, nullptr);
    if (!attached) {
        return lcdhat::fail(lcdhat::Errc::unsupported,
                            "the X display " + display + " cannot share memory with lcdhat-x");
    }
    s->shm_attached_ = true;
    // Reports only when the damage goes from empty to non-empty. Until a read subtracts it,
    // further drawing sends no new event.
    s->damage_ = XDamageCreate(d, s->root_, XDamageReportNonEmpty);
    s->region_ = XFixesCreateRegion(d, nullptr, 0);
    XSync(d, False);
    return s;
}

// Xlib may already have read events into its own queue while waiting for a reply, so call dispatch
// before sleeping on this descriptor.
int X_screen::fd() const {
    return ConnectionNumber(dpy_);
}

void X_screen::dispatch(const std::function<void(XEvent &)> &other) {
    // XPending also sends buffered requests and does not block, so this returns as soon as no
    // event is left.
    while (XPending(dpy_) > 0) {
        XEvent e;
        XNextEvent(dpy_, &e);
        if (e.type == damage_event_) {
            // Only the fact is kept; read_changes asks the server for the places.
            damaged_ = true;
        } else if (other) {
            other(e);
        }
    }
}

lcdhat::Result<lcdhat::Rect> X_screen::read_changes(std::span<std::uint16_t> frame) {
    damaged_ = false;
    // Takes the whole region and empties it in one request: a change after it makes a new
    // report.
    XDamageSubtract(dpy_, damage_, None, region_);
    int count = 0;
    // Waits for the server's answer. With no rectangles, read_rects makes no reads and returns an
    // empty rectangle.
    XRectangle *got = XFixesFetchRegion(dpy_, region_, &count);
    std::vector<lcdhat::Rect> rects;
    for (int i = 0; i < count; ++i) {
        rects.push_back({got[i].x, got[i].y, got[i].width, got[i].height});
    }
    if (got) {
        XFree(got);
    }
    return read_rects(std::move(rects), frame);
}

lcdhat::Result<lcdhat::Rect> X_screen::read_all(std::span<std::uint16_t> frame) {
    damaged_ = false;
    // Drops the collected damage, as everything is read anyway. It must come before the read: a
    // change made between a read and a later subtraction would be lost.
    XDamageSubtract(dpy_, damage_, None, None);
    return read_rects({fit_.source()}, frame);
}

lcdhat::Result<lcdhat::Rect> X_screen::read_rects(std::vector<lcdhat::Rect> rects,
                                                  std::span<std::uint16_t> frame) {
    // In panel pixels: the footprints of a fitted screen overlap the changes' edges.
    std::vector<lcdhat::Rect> dests;
    for (const lcdhat::Rect &r : rects) {
        // Changes outside the shown part come back empty and are dropped.
        const lcdhat::Rect dest = fit_.dest_of(r);
        if (!dest.empty()) {
            dests.push_back(dest);
        }
    }
    // A read is a round trip of about 50 us; converting 1,024 pixels takes about 2 us.
    constexpr long slack_pixels = 1024;
    constexpr std::size_t max_reads = 16;
    merge_rects(dests, slack_pixels, max_reads);
    last_reads_ = dests.size();
    lcdhat::Rect raster;
    for (const lcdhat::Rect &dest : dests) {
        // Goes back to whole footprints, because a panel pixel at the edge of a change also
        // averages screen pixels that did not change.
        const lcdhat::Rect src = fit_.source_of(dest);
        // Makes only the description for this size; the pixels go into the segment that open
        // mapped.
        XImage *image =
            XShmCreateImage(dpy_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr, &shm_,
                            static_cast<unsigned>(src.w), static_cast<unsigned>(src.h));
        if (!image) {
            return lcdhat::fail(lcdhat::Errc::io, "cannot describe a screen image");
        }
        image->data = shm_.shmaddr;
        // Returns after the server's reply, when the pixels are in the shared memory.
        const Bool ok = XShmGetImage(dpy_, root_, image, src.x, src.y, AllPlanes);
        const Screen_pixels pixels{reinterpret_cast<const std::uint8_t *>(image->data),
                                   image->bytes_per_line, src, format_};
        if (ok) {
            convert(pixels, fit_, dest, frame);
            // Grows one box around all that was written, in raster coordinates, for the caller to
            // send.
            raster = lcdhat::unite(raster, raster_of(dest));
        }
        image->data = nullptr;  // the shared memory is ours, not the image's
        XDestroyImage(image);
        if (!ok) {
            return lcdhat::fail(lcdhat::Errc::io, "the X server refused to give the screen");
        }
    }
    return raster;
}

}  // namespace lcdx
