// hatsim's --window: the SDL window with the panel's view and the board's keys, and the end of
// the run from the window (through the views' supervisor).
#include "tools/hatsim/window.h"
#include "tools/hatsim/window_layout.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "fonts/fonts.h"
#include "sim/live_link.h"
#include "sim/png.h"
#include "tools/hatsim/link_host.h"
#include "tools/hatsim/supervisor.h"

namespace hatsim_tool {

namespace {

using namespace window_layout;
using hatsim::Key;
// The panel's width and height in panel pixels; on the window each of them becomes a square of
// `scale` x `scale` pixels.
constexpr int side = hatsim::view_size;

// The first literal ends in a space because the compiler joins the two, and help_lines() breaks
// the text at spaces only. The window's height follows from the number of wrapped lines, so a
// longer text makes a taller window.
constexpr const char *help_text =
    "Keys: arrows UP DOWN LEFT RIGHT, Return Center, 1 2 3 4 K1 to K4, q L, e R. "
    "Mouse: hold a key's drawing. Escape or closing the window ends the run.";

constexpr Rgb desk{0x2B, 0x2B, 0x2E};
constexpr Rgb pcb{0x1F, 0x4E, 0x3A};
constexpr Rgb pcb_edge{0x15, 0x36, 0x28};
constexpr Rgb bezel_colour{0x08, 0x08, 0x08};
// Used twice, and the two must agree: for the disc under the joystick's positions in draw_all(),
// and by draw_key() to clear behind those keys, so that a redrawn key leaves no patch on the disc.
constexpr Rgb stick_base{0x3A, 0x3A, 0x3E};
constexpr Rgb cap_shadow{0x6E, 0x6E, 0x6A};
constexpr Rgb label_ink{0x18, 0x18, 0x18};
constexpr Rgb help_ink{0xE6, 0xE6, 0xE6};

// Keys of the keyboard that hold the board's keys.
std::optional<Key> key_of(SDL_Keycode k) {
    // Keycodes follow the keyboard's layout, so q and e are found by letter and not by place.
    // run() ignores a key that gives nullopt; Escape is not listed because run() takes it before
    // it asks here.
    switch (k) {
        case SDLK_UP:
            return Key::UP;
        case SDLK_DOWN:
            return Key::DOWN;
        case SDLK_LEFT:
            return Key::LEFT;
        case SDLK_RIGHT:
            return Key::RIGHT;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return Key::Center;
        case SDLK_1:
            return Key::K1;
        case SDLK_2:
            return Key::K2;
        case SDLK_3:
            return Key::K3;
        case SDLK_4:
            return Key::K4;
        case SDLK_q:
            return Key::L;
        case SDLK_e:
            return Key::R;
        default:
            return std::nullopt;
    }
}

// The write end of the pipe that SIGINT is turned into, for the watcher thread.
volatile int interrupt_fd = -1;
// A signal handler may call only async-signal-safe functions: write() is one, pushing an SDL event
// is not. So the handler only puts a byte in the pipe, and watch() makes the event from it. The
// byte's value is never looked at.
extern "C" void on_interrupt(int) {
    if (interrupt_fd >= 0) {
        const char c = 'i';
        [[maybe_unused]] const ssize_t n = ::write(interrupt_fd, &c, 1);
    }
}

// SDL and the libraries it loads (X11, D-Bus) keep allocations for the whole process on
// purpose; in a build with the leak checker they are not counted as leaks.
class LibraryAllocations {
public:
#if defined(__SANITIZE_ADDRESS__)
    LibraryAllocations() {
        // Counts up for the calling thread, and the destructor counts down again, so allocations
        // made while the guard lives are left out of the leak report and later ones are checked as
        // usual.
        __lsan_disable();
    }
    ~LibraryAllocations() {
        __lsan_enable();
    }
#else
    LibraryAllocations() {}  // user-provided, so that the guard is not an unused variable
    ~LibraryAllocations() {}
#endif
    // A copy would enable the checker a second time without a matching disable.
    LibraryAllocations(const LibraryAllocations &) = delete;
    LibraryAllocations &operator=(const LibraryAllocations &) = delete;
};

// Nanoseconds on a clock that does not jump when the system's time is set. run() subtracts
// link.shown_ns() from it, so the two times must come from the same clock.
std::int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    constexpr std::int64_t ns_per_s = 1'000'000'000;
    return std::int64_t{ts.tv_sec} * ns_per_s + ts.tv_nsec;
}

}  // namespace

// The window's state, used by two threads during a run. The thread in Window::run() draws and
// handles the keys; the watcher in watch() only reads the link's event descriptor and the pipes,
// and reaches the other thread through SDL events and `frame_pending`. The LinkHost moves into the
// supervisor, and `link` is a reference to it there, so `supervisor` must stay declared before
// `link`.
struct Window::Impl {
    explicit Impl(LinkHost l) : supervisor(std::move(l)), link(supervisor.link()) {}

    Supervisor supervisor;
    LinkHost &link;
    int scale = 2;
    int font = 1;  // pixels per font pixel
    SDL_Window *window = nullptr;
    // -1 marks an end that is not open, which lets the destructor clean up after a start() that
    // failed half way.
    std::array<int, 2> interrupt_pipe{-1, -1};
    // Nothing is ever written here: closing the write end is the signal that ends watch().
    std::array<int, 2> quit_pipe{-1, -1};
    // The first of three event numbers in a row: base + 0 is a frame, base + 1 the program's end,
    // base + 2 an interrupt.
    Uint32 event_base = 0;  // frame, program ended, interrupt

    std::vector<std::uint16_t> view = std::vector<std::uint16_t>(hatsim::view_pixels);
    // The keyboard's keys and not the board's: with Return and keypad Enter both down, letting go
    // of one leaves the other in the list, so Center stays held.
    std::vector<SDL_Keycode> keyboard_held;
    std::optional<Key> mouse_held;
    // One bit for each board key, at the key's enum value; the same mask goes to link.hold_keys().
    std::uint32_t held = 0;
    // 0 means that no press waits to be timed: run() sets it back after logging one, so a press is
    // measured against one frame only.
    std::int64_t pressed_ns = 0;  // the last press, for the timing log
    std::FILE *timing = nullptr;

    // True from the watcher's push of a frame event until run() takes that event, so that quick
    // frames do not fill SDL's queue.
    std::atomic<bool> frame_pending{false};

    ~Impl();
    bool start(std::string *error);
    void watch();
    int width() const { return board_width * scale; }
    int height() const { return board_height * scale + help_height(); }
    std::vector<std::string> help_lines() const;
    int help_height() const;

    void draw_all();
    void draw_panel(SDL_Surface *s);
    void draw_key(SDL_Surface *s, const KeyDrawing &d);
    void fill(SDL_Surface *s, int x, int y, int w, int h, Rgb c) const;
    void disc(SDL_Surface *s, int cx, int cy, int r, Rgb c) const;
    void rounded(SDL_Surface *s, int x, int y, int w, int h, int r, Rgb c) const;
    void text(SDL_Surface *s, int x, int y, std::string_view t, Rgb c, int size) const;
    static int text_width(std::string_view t, int size) {
        return int(t.size()) * Font16.width * size;
    }

    void set_keys();
    std::optional<Key> key_at(int x, int y) const;
};

// Also runs after a failed start(), so each descriptor and pointer is tested first. After a run
// `quit_pipe[1]` is already closed and set to -1, and the watcher has been joined, so nothing
// still polls the other ends.
Window::Impl::~Impl() {
    if (quit_pipe[1] >= 0) {
        close(quit_pipe[1]);
    }
    for (const int fd : {quit_pipe[0], interrupt_pipe[0], interrupt_pipe[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    if (window) {
        SDL_DestroyWindow(window);
    }
    if (timing) {
        std::fclose(timing);
    }
    SDL_Quit();
}

bool Window::Impl::start(std::string *error) {
    const char *x11 = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) {
        *error = "no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return false;
    }
    // Only the display named in the environment: no fall-back to a console or a hidden window.
    std::string drivers = x11 && *x11 ? "x11" : "";
    if (wayland && *wayland) {
        drivers += drivers.empty() ? "wayland" : ",wayland";
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    // SDL would otherwise put its own handlers on SIGINT and SIGTERM; run() installs the SIGINT
    // handler itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // The window's surface is the display's own framebuffer (XShm on X11), not a texture of a
    // GPU renderer: a 480 x 480 picture needs no GPU, a remote or virtual display (ssh -X,
    // Xvfb) often has none that works, and loading the GL driver only to blit it adds a large
    // library whose thread-local storage LeakSanitizer's tracer cannot walk after SDL unloads it.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const LibraryAllocations library_allocations;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        *error = std::string("cannot open the display: ") + SDL_GetError();
        return false;
    }
    // Must come before the window is made, since height() counts the help lines with this size.
    // Scales 1 to 3 give 1, scale 4 gives 2.
    font = std::max(1, scale / 2);
    window = SDL_CreateWindow("lcdhat board (hatsim)", SDL_WINDOWPOS_CENTERED,
                              SDL_WINDOWPOS_CENTERED, width(), height(), SDL_WINDOW_SHOWN);
    if (!window || !SDL_GetWindowSurface(window)) {
        *error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    event_base = SDL_RegisterEvents(3);
    // The interrupt pipe is non-blocking at both ends: the signal handler must not hang on a full
    // pipe, and watch() reads until the pipe is empty. The quit pipe is only polled and closed, so
    // it needs no such flag.
    if (pipe2(interrupt_pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0 ||
        pipe2(quit_pipe.data(), O_CLOEXEC) != 0 || event_base == Uint32(-1)) {
        *error = std::string("cannot set up the window: ") + std::strerror(errno);
        return false;
    }
    if (const char *file = std::getenv("HATSIM_WINDOW_TIMING"); file && *file) {
        timing = std::fopen(file, "w");
    }
    draw_all();
    return true;
}

// The watcher thread: turns the board's frame signals and SIGINT into SDL events, until the
// quit pipe is closed.
void Window::Impl::watch() {
    std::array<pollfd, 3> fds{
        {{link.event_fd(), POLLIN, 0}, {interrupt_pipe[0], POLLIN, 0}, {quit_pipe[0], POLLIN, 0}}};
    for (;;) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // Tested first, so that a stream of frames cannot delay the end. Closing the write end
        // shows as POLLHUP, which poll() reports without being asked; hence any value but 0
        // counts.
        if (fds[2].revents != 0) {
            return;
        }
        SDL_Event e{};
        if (fds[0].revents & POLLIN) {
            // Takes the signal off the descriptor even when no event is pushed; left there, poll()
            // would return at once again and again.
            link.read_event();
            // One pending frame event is enough: the window always shows the latest view.
            if (!frame_pending.exchange(true)) {
                e.type = event_base;
                SDL_PushEvent(&e);
            }
        }
        if (fds[1].revents & POLLIN) {
            char buf[16];
            // Empties the pipe, so that several SIGINTs in a row become one event. The loop ends
            // when the non-blocking read finds nothing more.
            while (::read(interrupt_pipe[0], buf, sizeof buf) > 0) {
            }
            e.type = event_base + 2;
            SDL_PushEvent(&e);
        }
    }
}

std::vector<std::string> Window::Impl::help_lines() const {
    // Words wrapped to the window's width.
    const int room = std::max(1, (width() - 2 * help_gap) / (Font16.width * font));
    std::vector<std::string> lines;
    std::string line;
    std::string_view rest = help_text;
    while (!rest.empty()) {
        const std::size_t space = rest.find(' ');
        const std::string_view word = rest.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
        // The 1 is the space before the word: with room for 10, "Keys:" and "arrows" would need 5
        // + 1 + 6 = 12, so "arrows" starts a new line. A word longer than the room gets a line of
        // its own and is not split.
        if (!line.empty() && int(line.size() + 1 + word.size()) > room) {
            lines.push_back(line);
            line.clear();
        }
        // Appended piece by piece: `"" + std::string` here makes GCC 12 in a Release build
        // report a -Wrestrict overlap that cannot happen (GCC bug 105329).
        if (!line.empty()) {
            line += ' ';
        }
        line += word;
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

int Window::Impl::help_height() const {
    return int(help_lines().size()) * Font16.height * font + 2 * help_gap;
}

void Window::Impl::fill(SDL_Surface *s, int x, int y, int w, int h, Rgb c) const {
    const SDL_Rect r{x, y, w, h};
    SDL_FillRect(s, &r, SDL_MapRGB(s->format, c.r, c.g, c.b));
}

// One bar for each row: dx grows to the last column still inside the circle. For r = 2 the bars
// are 1, 3, 5, 3 and 1 pixels wide, so a disc is 2 * r + 1 pixels across.
void Window::Impl::disc(SDL_Surface *s, int cx, int cy, int r, Rgb c) const {
    for (int dy = -r; dy <= r; ++dy) {
        int dx = 0;
        while ((dx + 1) * (dx + 1) + dy * dy <= r * r) {
            ++dx;
        }
        fill(s, cx - dx, cy + dy, 2 * dx + 1, 1, c);
    }
}

// Two crossing bars leave the four corners open, and a disc fills each. The radius is held to half
// the shorter side, or a bar's width or height would become negative. The -1 puts the last column
// of the right-hand discs at x + w - 1.
void Window::Impl::rounded(SDL_Surface *s, int x, int y, int w, int h, int r, Rgb c) const {
    r = std::min({r, w / 2, h / 2});
    fill(s, x + r, y, w - 2 * r, h, c);
    fill(s, x, y + r, w, h - 2 * r, c);
    for (const auto &[cx, cy] :
         {std::pair{x + r, y + r}, std::pair{x + w - 1 - r, y + r}, std::pair{x + r, y + h - 1 - r},
          std::pair{x + w - 1 - r, y + h - 1 - r}}) {
        disc(s, cx, cy, r, c);
    }
}

void Window::Impl::text(SDL_Surface *s, int x, int y, std::string_view t, Rgb c, int size) const {
    const auto *table = static_cast<const std::uint8_t *>(Font16.table);
    const std::size_t row_bytes = fonts::bytes_per_row(Font16.width);
    const std::size_t glyph_bytes = fonts::bytes_per_glyph(Font16.width, Font16.height);
    for (const char ch : t) {
        const auto code = static_cast<unsigned char>(ch);
        // A character the font does not have draws nothing but still takes its width, which keeps
        // the text in step with text_width().
        if (code >= fonts::first_char && code <= fonts::last_char) {
            const std::uint8_t *g = table + (code - fonts::first_char) * glyph_bytes;
            for (int row = 0; row < Font16.height; ++row) {
                for (int col = 0; col < Font16.width; ++col) {
                    // Rows are whole bytes with the leftmost pixel in the highest bit: column 9 is
                    // bit 6 of the row's second byte.
                    if (g[std::size_t(row) * row_bytes + std::size_t(col) / 8] >> (7 - col % 8) &
                        1) {
                        fill(s, x + col * size, y + row * size, size, size, c);
                    }
                }
            }
        }
        x += Font16.width * size;
    }
}

void Window::Impl::draw_key(SDL_Surface *s, const KeyDrawing &d) {
    const int u = scale;
    const bool down = (held >> static_cast<unsigned>(d.key) & 1U) != 0;
    const int w = d.w * u, h = d.h * u;
    const int x = d.cx * u - w / 2, y = d.cy * u - h / 2;
    const int depth = shadow_depth * u;
    // Clear the key's place (with its shadow), then the shadow, then the cap: a held key sits
    // down on the board, without a shadow, in the held colour.
    const bool on_stick = d.shape == Shape::square || d.key == Key::Center;
    fill(s, x, y, w, h + depth, on_stick ? stick_base : pcb);
    // A held key moves down by the shadow's depth, and its label moves with it, since both are
    // placed from `top`.
    const int top = down ? y + depth : y;
    const Rgb face = down ? cap_held : cap_rest;
    const auto shape = [&](int yy, Rgb c) {
        if (d.shape == Shape::round) {
            disc(s, x + w / 2, yy + h / 2, std::min(w, h) / 2, c);
        } else {
            rounded(s, x, yy, w, h, (d.shape == Shape::bar ? 6 : 4) * u, c);
        }
    };
    if (!down) {
        shape(y + depth, cap_shadow);
    }
    shape(top, face);
    text(s, x + (w - text_width(d.label, font)) / 2, top + (h - Font16.height * font) / 2, d.label,
         label_ink, font);
}

// Writes only to the surface; the caller brings it to the screen. At scale 2 the panel's pixel (3,
// 5) becomes the 2 x 2 square that begins 6 pixels right of and 10 below the panel's corner.
void Window::Impl::draw_panel(SDL_Surface *s) {
    const int u = scale;
    const int x0 = side_width * u, y0 = top_band * u;
    // Pixels of 4 bytes are written straight into the surface's memory, which some surfaces allow
    // only while locked; other formats take the slower way through fill().
    const bool fast = s->format->BytesPerPixel == 4;
    if (fast && SDL_MUSTLOCK(s)) {
        SDL_LockSurface(s);
    }
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const hatsim::Rgb8 c = hatsim::shown_rgb(view[std::size_t(y) * side + x], link.light());
            if (!fast) {
                fill(s, x0 + x * u, y0 + y * u, u, u, Rgb{c.r, c.g, c.b});
                continue;
            }
            const Uint32 v = SDL_MapRGB(s->format, c.r, c.g, c.b);
            for (int dy = 0; dy < u; ++dy) {
                // `pitch` is the length of a row in bytes and may include padding, so the row is
                // found with a byte pointer before it is used as pixels.
                auto *row = reinterpret_cast<Uint32 *>(static_cast<Uint8 *>(s->pixels) +
                                                       std::size_t(y0 + y * u + dy) * s->pitch);
                std::fill_n(row + x0 + x * u, u, v);
            }
        }
    }
    if (fast && SDL_MUSTLOCK(s)) {
        SDL_UnlockSurface(s);
    }
}

void Window::Impl::draw_all() {
    // Asked for anew at each drawing, because SDL makes the old surface invalid when the window's
    // size changes.
    SDL_Surface *s = SDL_GetWindowSurface(window);
    if (!s) {
        return;
    }
    const int u = scale;
    fill(s, 0, 0, width(), height(), desk);
    rounded(s, 0, 0, board_width * u, board_height * u, corner * u, pcb_edge);
    // Drawn one board unit inside the first shape, which leaves that much of pcb_edge showing as a
    // rim.
    rounded(s, u, u, board_width * u - 2 * u, board_height * u - 2 * u, corner * u, pcb);
    fill(s, (side_width - bezel) * u, (top_band - bezel) * u, (side + 2 * bezel) * u,
         (side + 2 * bezel) * u, bezel_colour);
    // The joystick's base under its five positions.
    disc(s, stick_x * u, stick_y * u, (pad_step + pad / 2 + 6) * u, stick_base);
    for (const KeyDrawing &d : drawings) {
        draw_key(s, d);
    }
    int y = board_height * u + help_gap;
    for (const std::string &line : help_lines()) {
        text(s, help_gap, y, line, help_ink, font);
        y += Font16.height * font;
    }
    draw_panel(s);
    SDL_UpdateWindowSurface(window);
}

// Builds the whole mask afresh from keyboard and mouse, so a key held by both is let go only when
// both release it. Without a change nothing is sent or drawn.
void Window::Impl::set_keys() {
    std::uint32_t mask = 0;
    for (const SDL_Keycode k : keyboard_held) {
        if (const auto key = key_of(k)) {
            mask |= 1U << static_cast<unsigned>(*key);
        }
    }
    if (mouse_held) {
        mask |= 1U << static_cast<unsigned>(*mouse_held);
    }
    if (mask == held) {
        return;
    }
    // True only for new presses: from 0b01 to 0b11 the new bit is 0b10, while going back to 0b01
    // gives 0, so a release does not restart the timing.
    if ((mask & ~held) != 0) {
        pressed_ns = monotonic_ns();
    }
    held = mask;
    link.hold_keys(mask);
    SDL_Surface *s = SDL_GetWindowSurface(window);
    for (const KeyDrawing &d : drawings) {
        draw_key(s, d);
    }
    SDL_UpdateWindowSurface(window);
}

std::optional<Key> Window::Impl::key_at(int x, int y) const {
    for (const KeyDrawing &d : drawings) {
        const int w = d.w * scale, h = d.h * scale;
        const int dx = x - d.cx * scale, dy = y - d.cy * scale;
        // Doubling the distance avoids halving an odd size: for w = 33 a dx of 16 is inside (32 <=
        // 33) and 17 is outside. The rectangle counts for round keys too, without the shadow.
        if (2 * std::abs(dx) <= w && 2 * std::abs(dy) <= h) {
            return d.key;
        }
    }
    return std::nullopt;
}

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;

std::unique_ptr<Window> Window::open(int scale, std::string *error) {
    std::optional<LinkHost> link = LinkHost::make(error);
    if (!link) {
        return nullptr;
    }
    auto impl = std::make_unique<Impl>(std::move(*link));
    // Before start(), which takes the font's and the window's size from it. If start() fails,
    // `impl` goes out of scope here and its destructor closes whatever was opened.
    impl->scale = scale;
    if (!impl->start(error)) {
        return nullptr;
    }
    return std::unique_ptr<Window>(new Window(std::move(impl)));
}

std::string Window::link_setting() const {
    return impl_->link.setting();
}

std::uint64_t Window::frames_shown() const {
    return impl_->link.frame();
}

int Window::run(pid_t program, bool *ended_here) {
    Impl &w = *impl_;
    *ended_here = false;
    // The descriptors were for the program; hatsim's other children do not need them.
    w.link.keep_from_children();

    // Set before the handler is installed, so that the first SIGINT already finds the pipe.
    interrupt_fd = w.interrupt_pipe[1];
    struct sigaction on_int {};
    on_int.sa_handler = on_interrupt;
    sigemptyset(&on_int.sa_mask);
    struct sigaction before_int {};
    sigaction(SIGINT, &on_int, &before_int);

    std::thread watcher([&w] { w.watch(); });
    // The event has no branch of its own in the loop below: it only wakes the wait, so that the
    // loop's condition is tested again.
    w.supervisor.wait_for(program, [&w] {
        SDL_Event e{};
        e.type = w.event_base + 1;
        SDL_PushEvent(&e);
    });

    const auto end_run = [&] {
        // `ended_here` is set only where the supervisor's end_run() gives true, and then stays
        // set.
        if (w.supervisor.end_run()) {
            *ended_here = true;
        }
    };
    while (!w.supervisor.program_ended()) {
        SDL_Event e{};
        // The supervisor may need a turn by a certain time even if no event comes. The limit is
        // rounded up to whole milliseconds: 0.4 ms cut down to 0 would make the loop spin until
        // the time was reached.
        const auto limit = w.supervisor.turn_limit();
        const bool got =
            limit ? SDL_WaitEventTimeout(
                        &e, int(std::chrono::ceil<std::chrono::milliseconds>(*limit).count())) != 0
                  : SDL_WaitEvent(&e) != 0;
        // Called on each turn, after an event as well as after a timeout, so a busy event queue
        // does not hold the supervisor up.
        w.supervisor.press_on(Supervisor::clock::now());
        if (!got) {
            continue;
        }
        if (e.type == w.event_base) {
            // Cleared before the copy: a frame signalled during the copy then gets an event of its
            // own. Cleared afterwards, that signal could be lost and the window would keep an old
            // view.
            w.frame_pending = false;
            if (w.link.copy_view(w.view)) {
                SDL_Surface *s = SDL_GetWindowSurface(w.window);
                w.draw_panel(s);
                const int u = w.scale;
                const SDL_Rect r{side_width * u, top_band * u, side * u, side * u};
                SDL_UpdateWindowSurfaceRects(w.window, &r, 1);
                if (w.timing && w.pressed_ns != 0) {
                    // Taken after the window's update, so both times include the drawing.
                    const std::int64_t now = monotonic_ns();
                    std::fprintf(
                        w.timing, "frame %llu press_to_shown_ms %.3f published_to_shown_ms %.3f\n",
                        static_cast<unsigned long long>(w.link.copied()),
                        double(now - w.pressed_ns) / 1e6, double(now - w.link.shown_ns()) / 1e6);
                    std::fflush(w.timing);
                    w.pressed_ns = 0;
                }
            }
        } else if (e.type == w.event_base + 2 || e.type == SDL_QUIT) {
            end_run();
        } else if (e.type == SDL_WINDOWEVENT) {
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                end_run();
            } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                       e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                w.draw_all();
            } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                // The release of a key may go to another window once the focus is lost, and the
                // board's key would then stay held.
                w.keyboard_held.clear();
                w.mouse_held.reset();
                w.set_keys();
            }
        } else if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
            const SDL_Keycode k = e.key.keysym.sym;
            if (k == SDLK_ESCAPE && e.type == SDL_KEYDOWN) {
                end_run();
                continue;
            }
            // The keyboard's auto-repeat is dropped, since the key is held already.
            if (e.key.repeat != 0 || !key_of(k)) {
                continue;
            }
            auto &held = w.keyboard_held;
            // Taken out first for a press too, so that a key is in the list at most once and a
            // single release removes it.
            held.erase(std::remove(held.begin(), held.end(), k), held.end());
            if (e.type == SDL_KEYDOWN) {
                held.push_back(k);
            }
            w.set_keys();
        } else if (e.type == SDL_MOUSEBUTTONDOWN) {
            // A press beside all keys gives nullopt, which holds nothing.
            w.mouse_held = w.key_at(e.button.x, e.button.y);
            w.set_keys();
        } else if (e.type == SDL_MOUSEBUTTONUP) {
            w.mouse_held.reset();
            w.set_keys();
        }
    }
    const int status = w.supervisor.finish();
    // This order matters: closing the write end makes watch() return, and join() would wait for
    // ever without it. The -1 keeps the destructor from closing the descriptor again.
    close(w.quit_pipe[1]);
    w.quit_pipe[1] = -1;
    watcher.join();
    // The earlier SIGINT handling comes back before `interrupt_fd` is cleared; the pipe itself
    // stays open until the destructor, so a late SIGINT still writes to a valid descriptor.
    sigaction(SIGINT, &before_int, nullptr);
    interrupt_fd = -1;
    return status;
}

}  // namespace hatsim_tool
