// lcdhat-x's X side on a real Xvfb of its own: the screen's changes read into the frame exactly
// as the server has them, changes merged while nobody reads, the window placement and focus,
// the keys through XTEST, and the server's ends (no process, lock or socket left behind).
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>

#include "app/x/input.h"
#include "app/x/kiosk.h"
#include "app/x/screen.h"
#include "app/x/server.h"
#include "tests/support/child.h"
#include "tests/support/files.h"

namespace {

using lcdhat::Rect;
using namespace lcdx;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A file's identity, its inode and the time it was made (all 0 where there is none): a server that
// other tests start at the same time may take the display number of one that ended and make a file
// of the same name anew, and a freed inode number is soon given to the next file, so the inode
// alone could take the new server's socket for the old one's.
using File_id = std::tuple<ino_t, time_t, long>;
File_id file_id(const std::string &path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return {};
    }
    return {st.st_ino, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

std::string lock_of(const std::string &display) {
    return "/tmp/.X" + display.substr(1) + "-lock";
}
std::string socket_of(const std::string &display) {
    return "/tmp/.X11-unix/X" + display.substr(1);
}

bool process_gone(pid_t pid, std::chrono::milliseconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < until) {
        if (kill(pid, 0) != 0) {
            return true;
        }
        // A zombie of ours counts as gone once reaped elsewhere; not ours: kill fails anyway.
        std::this_thread::sleep_for(10ms);
    }
    return kill(pid, 0) != 0;
}

class XServer : public testing::Test {
protected:
    void SetUp() override {
        auto started = Xvfb_server::start(240, 240, 20000ms);
        ASSERT_TRUE(started) << started.error().message;
        server_ = std::move(*started);
        setenv("XAUTHORITY", server_.authority().c_str(), 1);
        auto screen = X_screen::open(server_.display(), std::nullopt);
        ASSERT_TRUE(screen) << screen.error().message;
        screen_ = std::move(*screen);
        client_ = XOpenDisplay(server_.display().c_str());
        ASSERT_NE(client_, nullptr);
    }
    void TearDown() override {
        if (client_) {
            XCloseDisplay(client_);
        }
        screen_.reset();
        server_.stop();
    }

    // Handles the screen's events until `done` holds (or 5 s pass).
    template <typename Done>
    bool pump(Done done, const std::function<void(XEvent &)> &other = {},
              std::chrono::milliseconds patience = 5000ms) {
        const auto until = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < until) {
            XSync(client_, False);
            screen_->dispatch(other);
            if (done()) {
                return true;
            }
            pollfd p{screen_->fd(), POLLIN, 0};
            ::poll(&p, 1, 10);
        }
        return false;
    }

    void fill(Rect r, unsigned long pixel) {
        GC gc = XCreateGC(client_, DefaultRootWindow(client_), 0, nullptr);
        XSetForeground(client_, gc, pixel);
        XFillRectangle(client_, DefaultRootWindow(client_), gc, r.x, r.y,
                       static_cast<unsigned>(r.w), static_cast<unsigned>(r.h));
        XFreeGC(client_, gc);
        XSync(client_, False);
    }

    // The X screen as the panel should show it, by XGetImage: raster order, half turned.
    std::vector<std::uint16_t> expected_frame() {
        XImage *img =
            XGetImage(client_, DefaultRootWindow(client_), 0, 0, 240, 240, AllPlanes, ZPixmap);
        std::vector<std::uint16_t> f(lcdhat::panel_pixels);
        for (int y = 0; y < 240; ++y) {
            for (int x = 0; x < 240; ++x) {
                const unsigned long p = XGetPixel(img, x, y);
                f[static_cast<std::size_t>((239 - y) * 240 + (239 - x))] =
                    lcdhat::rgb565((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
            }
        }
        XDestroyImage(img);
        return f;
    }

    Xvfb_server server_;
    std::unique_ptr<X_screen> screen_;
    ::Display *client_ = nullptr;
};

TEST_F(XServer, AChangeIsReadIntoTheFrameExactlyAsTheServerHasIt) {
    std::vector<std::uint16_t> frame(lcdhat::panel_pixels, 0);
    ASSERT_TRUE(screen_->read_all(frame));
    EXPECT_EQ(frame, expected_frame());

    const Rect r{17, 30, 50, 21};
    fill(r, 0x12ABEF);
    ASSERT_TRUE(pump([&] { return screen_->damaged(); }));
    const auto area = screen_->read_changes(frame);
    ASSERT_TRUE(area) << area.error().message;
    EXPECT_EQ(*area, raster_of(r));
    EXPECT_EQ(frame, expected_frame());
    EXPECT_EQ(frame[static_cast<std::size_t>((239 - 30) * 240 + (239 - 17))],
              lcdhat::rgb565(0x12, 0xAB, 0xEF));
    // Read, the damage is gone until the next change.
    EXPECT_FALSE(pump([&] { return screen_->damaged(); }, {}, 200ms));
}

TEST_F(XServer, ChangesWhileNobodyReadsMergeIntoOneReadOfTheLatestPicture) {
    std::vector<std::uint16_t> frame(lcdhat::panel_pixels, 0);
    ASSERT_TRUE(screen_->read_all(frame));
    // A hundred changes, the same places drawn over and over, and two far apart.
    for (int i = 0; i < 100; ++i) {
        fill({10, 10, 20, 20}, static_cast<unsigned long>(i) * 0x010203);
        fill({200, 200, 30, 30}, 0xFFFFFF - static_cast<unsigned long>(i));
    }
    ASSERT_TRUE(pump([&] { return screen_->damaged(); }));
    const auto area = screen_->read_changes(frame);
    ASSERT_TRUE(area);
    EXPECT_EQ(*area, lcdhat::unite(raster_of({10, 10, 20, 20}), raster_of({200, 200, 30, 30})));
    EXPECT_EQ(screen_->last_reads(), 2u);  // two rectangles, not two hundred
    EXPECT_EQ(frame, expected_frame());
    // Nothing is left queued: the next read finds nothing.
    std::this_thread::sleep_for(50ms);
    screen_->dispatch({});
    EXPECT_FALSE(screen_->damaged());
    const auto none = screen_->read_changes(frame);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST_F(XServer, AScreenRegionIsFittedByAveraging) {
    // The root in four quarters of colours, shown as a region of 120 x 120 around the middle:
    // enlarged twice, each quarter of the panel one colour.
    fill({0, 0, 120, 120}, 0xFF0000);
    fill({120, 0, 120, 120}, 0x00FF00);
    fill({0, 120, 120, 120}, 0x0000FF);
    fill({120, 120, 120, 120}, 0xFFFFFF);
    auto region = X_screen::open(server_.display(), Rect{60, 60, 120, 120});
    ASSERT_TRUE(region) << region.error().message;
    std::vector<std::uint16_t> frame(lcdhat::panel_pixels, 0);
    ASSERT_TRUE((*region)->read_all(frame));
    auto upright = [&](int x, int y) {
        return frame[static_cast<std::size_t>((239 - y) * 240 + (239 - x))];
    };
    EXPECT_EQ(upright(0, 0), 0xF800);
    EXPECT_EQ(upright(239, 0), 0x07E0);
    EXPECT_EQ(upright(0, 239), 0x001F);
    EXPECT_EQ(upright(239, 239), 0xFFFF);
    EXPECT_EQ(upright(119, 119), 0xF800);
    EXPECT_EQ(upright(120, 120), 0xFFFF);

    auto beyond = X_screen::open(server_.display(), Rect{200, 0, 100, 100});
    ASSERT_FALSE(beyond);
    EXPECT_NE(beyond.error().message.find("beyond the screen"), std::string::npos);
}

TEST_F(XServer, WindowsArePlacedAtTheOriginFittedAndTheNewestHasTheFocus) {
    Kiosk kiosk;
    ASSERT_TRUE(kiosk.start(screen_->display()));
    // A second manager is refused.
    Kiosk other;
    ::Display *third = XOpenDisplay(server_.display().c_str());
    EXPECT_FALSE(other.start(third));
    auto handle = [&kiosk](XEvent &e) { kiosk.handle(e); };

    auto make = [&](int x, int y, int w, int h, int inc) {
        const ::Window win =
            XCreateSimpleWindow(client_, DefaultRootWindow(client_), x, y, static_cast<unsigned>(w),
                                static_cast<unsigned>(h), 3, 0, 0xFFFFFF);
        if (inc > 0) {
            XSizeHints hints{};
            hints.flags = PResizeInc | PBaseSize;
            hints.width_inc = inc;
            hints.height_inc = inc;
            XSetWMNormalHints(client_, win, &hints);
        }
        XMapWindow(client_, win);
        XSync(client_, False);
        return win;
    };
    auto geometry = [&](::Window w) {
        ::Window root;
        int x, y;
        unsigned width, height, border, depth;
        XGetGeometry(client_, w, &root, &x, &y, &width, &height, &border, &depth);
        return std::array<int, 5>{x, y, static_cast<int>(width), static_cast<int>(height),
                                  static_cast<int>(border)};
    };
    auto focus = [&] {
        ::Window f;
        int revert;
        XGetInputFocus(client_, &f, &revert);
        return f;
    };
    const ::Window first = make(50, 60, 40, 30, 0);
    ASSERT_TRUE(pump([&] { return focus() == first; }, handle));
    EXPECT_EQ(geometry(first), (std::array<int, 5>{0, 0, 240, 240, 0}));

    const ::Window second = make(10, 10, 20, 20, 7);
    ASSERT_TRUE(pump([&] { return focus() == second; }, handle));
    EXPECT_EQ(geometry(second), (std::array<int, 5>{0, 0, 238, 238, 0}));  // steps of 7

    // A window that asks to move and grow is held in place, and told so: toolkits (Xt) wait
    // seconds for that answer otherwise.
    XSelectInput(client_, second, StructureNotifyMask);
    XSync(client_, False);
    while (XPending(client_)) {
        XEvent e;
        XNextEvent(client_, &e);
    }
    XMoveResizeWindow(client_, second, 30, 40, 400, 400);
    XSync(client_, False);
    XConfigureEvent told{};
    ASSERT_TRUE(pump(
        [&] {
            while (XPending(client_)) {
                XEvent e;
                XNextEvent(client_, &e);
                if (e.type == ConfigureNotify && e.xconfigure.window == second) {
                    told = e.xconfigure;
                    return true;
                }
            }
            return false;
        },
        handle));
    EXPECT_EQ((std::array<int, 4>{told.x, told.y, told.width, told.height}),
              (std::array<int, 4>{0, 0, 238, 238}));
    EXPECT_EQ(geometry(second), (std::array<int, 5>{0, 0, 238, 238, 0}));

    // When the newest goes the one before gets the focus back.
    XDestroyWindow(client_, second);
    XSync(client_, False);
    ASSERT_TRUE(pump([&] { return focus() == first; }, handle));
    EXPECT_EQ(kiosk.focused(), first);
    XCloseDisplay(third);
}

TEST_F(XServer, BoardKeysArriveAsTheMappedKeyPressesAndReleases) {
    Kiosk kiosk;
    ASSERT_TRUE(kiosk.start(screen_->display()));
    auto handle = [&kiosk](XEvent &e) { kiosk.handle(e); };
    const ::Window win =
        XCreateSimpleWindow(client_, DefaultRootWindow(client_), 0, 0, 10, 10, 0, 0, 0);
    XSelectInput(client_, win, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(client_, win);
    XSync(client_, False);
    ASSERT_TRUE(pump([&] { return kiosk.focused() == win; }, handle));
    XSync(screen_->display(), False);

    auto map = parse_key_map("K1=a,K2=exclam,K3=hebrew_aleph,L=Prior");  // Shift; no key yet
    ASSERT_TRUE(map);
    auto in = X_input::open(screen_->display(), *map, false);
    ASSERT_TRUE(in) << in.error().message;
    struct Case {
        Board_key key;
        KeySym sym;
        bool shifted;
    };
    const std::vector<Case> cases = {{Board_key::K1, XK_a, false},
                                     {Board_key::K2, XK_exclam, true},
                                     {Board_key::K3, XK_hebrew_aleph, false},
                                     {Board_key::L, XK_Prior, false},
                                     {Board_key::Center, XK_Return, false},
                                     {Board_key::UP, XK_Up, false}};
    for (const Case &c : cases) {
        const auto now = std::chrono::steady_clock::now();
        in->change({c.key, true}, now);
        in->change({c.key, false}, now);
        std::vector<XKeyEvent> got;
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (got.size() < 2 && std::chrono::steady_clock::now() < until) {
            while (XPending(client_)) {
                XEvent e;
                XNextEvent(client_, &e);
                // Shift's own press and release around a shifted key are not counted.
                if ((e.type == KeyPress || e.type == KeyRelease) &&
                    !IsModifierKey(XLookupKeysym(&e.xkey, 0))) {
                    got.push_back(e.xkey);
                }
            }
            std::this_thread::sleep_for(5ms);
            XSync(client_, False);
        }
        ASSERT_EQ(got.size(), 2u) << keysym_name(c.sym);
        EXPECT_EQ(got[0].type, KeyPress);
        EXPECT_EQ(got[1].type, KeyRelease);
        XKeyEvent press = got[0];
        KeySym sym = NoSymbol;
        char text[8];
        XLookupString(&press, text, sizeof text, &sym, nullptr);
        EXPECT_EQ(sym, c.sym) << keysym_name(c.sym) << " came as " << keysym_name(sym);
        EXPECT_EQ((press.state & ShiftMask) != 0, c.shifted) << keysym_name(c.sym);
    }
}

TEST_F(XServer, ThePointerMovesWhileTheJoystickIsHeldAndCenterClicks) {
    auto in = X_input::open(screen_->display(), default_key_map(), true);
    ASSERT_TRUE(in);
    auto pointer = [&] {
        ::Window root, child;
        int x, y, wx, wy;
        unsigned mask;
        XQueryPointer(client_, DefaultRootWindow(client_), &root, &child, &x, &y, &wx, &wy, &mask);
        return std::array<int, 3>{x, y, static_cast<int>(mask)};
    };
    XWarpPointer(client_, None, DefaultRootWindow(client_), 0, 0, 0, 0, 100, 100);
    XSync(client_, False);
    auto t = std::chrono::steady_clock::now();
    in->change({Board_key::RIGHT, true}, t);
    in->change({Board_key::DOWN, true}, t);
    for (int i = 1; i <= 9; ++i) {  // 9 more steps of 20 ms
        in->tick(t + i * X_input::step);
    }
    in->change({Board_key::RIGHT, false}, t + 10 * X_input::step);
    in->change({Board_key::DOWN, false}, t + 10 * X_input::step);
    EXPECT_EQ(in->tick(t + 11 * X_input::step), std::chrono::steady_clock::time_point::max());
    XSync(screen_->display(), False);
    EXPECT_EQ(pointer()[0], 100 + 10 * 2);
    EXPECT_EQ(pointer()[1], 100 + 10 * 2);
    in->change({Board_key::Center, true}, t);
    XSync(screen_->display(), False);
    EXPECT_NE(pointer()[2] & Button1Mask, 0);
    in->change({Board_key::Center, false}, t);
    XSync(screen_->display(), False);
    EXPECT_EQ(pointer()[2] & Button1Mask, 0);
}

TEST(XServerEnds, StoppedOrOrphanedByASIGKILLTheServerLeavesNothing) {
    // Stopped: the process, its lock and its socket are gone.
    {
        auto s = Xvfb_server::start(240, 240, 20000ms);
        ASSERT_TRUE(s) << s.error().message;
        const std::string display = s->display();
        const pid_t pid = s->pid();
        const File_id socket = file_id(socket_of(display));
        const File_id lock = file_id(lock_of(display));
        EXPECT_NE(socket, File_id{});
        EXPECT_NE(lock, File_id{});  // the number is marked as taken for other X servers
        s->stop();
        EXPECT_TRUE(process_gone(pid, 100ms));
        EXPECT_NE(file_id(lock_of(display)), lock);
        EXPECT_NE(file_id(socket_of(display)), socket);
    }
    // Its owner killed by SIGKILL: the server ends too, and removes its socket.
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t owner = fork();
    ASSERT_GE(owner, 0);
    if (owner == 0) {
        auto s = Xvfb_server::start(240, 240, 20000ms);
        if (!s) {
            _exit(1);
        }
        const std::string line = std::to_string(s->pid()) + " " + s->display() + "\n";
        [[maybe_unused]] const ssize_t n = ::write(report[1], line.data(), line.size());
        pause();
        _exit(0);
    }
    close(report[1]);
    char buf[64] = {};
    ASSERT_GT(::read(report[0], buf, sizeof buf - 1), 0);
    close(report[0]);
    int server_pid = 0;
    char display[16] = {};
    ASSERT_EQ(std::sscanf(buf, "%d %15s", &server_pid, display), 2);
    const File_id socket = file_id(socket_of(display));
    const File_id lock = file_id(lock_of(display));
    EXPECT_NE(socket, File_id{});
    kill(owner, SIGKILL);
    waitpid(owner, nullptr, 0);
    EXPECT_TRUE(process_gone(server_pid, 5000ms));
    EXPECT_NE(file_id(socket_of(display)), socket);
    // The lock that marked the number as taken stays behind with nobody to remove it, but it names
    // a process that is gone: a stale lock, which every X server takes over.
    if (file_id(lock_of(display)) == lock) {
        const std::string text = testsupport::read_file(lock_of(display));
        EXPECT_EQ(std::atoi(text.c_str()), server_pid);
        ::unlink(lock_of(display).c_str());
    }
}

// A server that does not end on SIGTERM is killed, and its socket (and lock, where it made one) are
// removed for it, but only the files it made: where another server has taken the display number
// since, that server's files stay.
TEST(XServerEnds, AKilledServersFilesAreRemovedButNotThoseOfTheNextServer) {
    for (const bool taken_over : {false, true}) {
        SCOPED_TRACE(taken_over ? "number taken by another server" : "files still the server's");
        auto s = Xvfb_server::start(240, 240, 20000ms);
        ASSERT_TRUE(s) << s.error().message;
        const std::string display = s->display();
        ASSERT_EQ(kill(s->pid(), SIGSTOP), 0);  // SIGTERM is not handled while it is stopped
        if (taken_over) {
            // What a server that took over the number leaves: its own lock and socket.
            for (const std::string &path : {lock_of(display), socket_of(display)}) {
                const std::string made = path + ".new";
                const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                ASSERT_GE(fd, 0);
                ASSERT_EQ(::write(fd, "         1\n", 11), 11);
                ::close(fd);
                ASSERT_EQ(::rename(made.c_str(), path.c_str()), 0);
            }
        }
        const File_id lock = file_id(lock_of(display));
        const File_id socket = file_id(socket_of(display));
        const pid_t server_pid = s->pid();
        const pid_t named_pid =
            lock == File_id{} ? -1 : std::atoi(testsupport::read_file(lock_of(display)).c_str());
        s->stop(200ms);
        if (taken_over) {
            EXPECT_EQ(file_id(lock_of(display)), lock);
            EXPECT_EQ(file_id(socket_of(display)), socket);
            ::unlink(lock_of(display).c_str());
            ::unlink(socket_of(display).c_str());
        } else {
            // Gone (a server that other tests start at the same time may have made new ones). The
            // lock only where it was the server's: a lock left by a killed server whose process
            // id has since been given to another process looks alive, and stays.
            EXPECT_NE(file_id(socket_of(display)), socket);
            if (named_pid == server_pid) {
                EXPECT_NE(file_id(lock_of(display)), lock);
            } else {
                EXPECT_EQ(file_id(lock_of(display)), lock);
            }
        }
    }
}

TEST(XServerEnds, MissingServersAndDisplaysAreSaidPlainly) {
    const testsupport::TempDir empty;
    const auto missing = testsupport::run_in_child([&] {
        setenv("PATH", empty.path().c_str(), 1);
        auto s = Xvfb_server::start(240, 240, 1000ms);
        std::printf("%s", s ? "started" : s.error().message.c_str());
        return 0;
    });
    EXPECT_NE(missing.out.find("Xvfb is not installed"), std::string::npos) << missing.out;
    EXPECT_NE(missing.out.find("xvfb"), std::string::npos) << missing.out;

    // An Xvfb that fails: its own last lines come with the error.
    const testsupport::TempDir fake;
    const fs::path xvfb = fake / "Xvfb";
    {
        std::FILE *f = std::fopen(xvfb.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(
            "#!/bin/sh\necho 'Fatal server error:' >&2\necho 'no screens found' >&2\n"
            "exit 1\n",
            f);
        std::fclose(f);
        fs::permissions(xvfb, fs::perms::owner_all);
    }
    const auto failing = testsupport::run_in_child([&] {
        setenv("PATH", fake.path().c_str(), 1);
        auto s = Xvfb_server::start(240, 240, 5000ms);
        std::printf("%s", s ? "started" : s.error().message.c_str());
        return 0;
    });
    EXPECT_NE(failing.out.find("did not start"), std::string::npos) << failing.out;
    EXPECT_NE(failing.out.find("Fatal server error:\nno screens found"), std::string::npos)
        << failing.out;

    auto none = X_screen::open(":987", std::nullopt);
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().message.find("cannot open the X display :987"), std::string::npos);
}

}  // namespace
