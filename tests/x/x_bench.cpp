// lcdhat-x's speed on a real Xvfb, the floor beside each figure:
//   DamageToFrame/N  from a client's drawing request (an N x N fill) to its pixels converted in
//                    the frame: the damage report, the region fetched, the MIT-SHM read and the
//                    conversion; p50 and p99 in microseconds. The floor, RoundTrip, is one
//                    request and its reply between two clients and the server.
//   Animation/HZ     a client redrawing the whole screen in a loop (each frame's colour its
//                    number), shown through a link of HZ that takes each frame's bytes at the
//                    clock's rate: the frames shown a second against the link's limit (clock /
//                    8 bits / 115,200 bytes), and the age of each frame shown when its last byte
//                    leaves, p99, which stays within two frame times when nothing queues up.
#include <benchmark/benchmark.h>
// After Google Benchmark: Xlib's macros would clash with its names.
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "app/x/screen.h"
#include "app/x/server.h"

namespace {

using namespace lcdx;
using clock_type = std::chrono::steady_clock;

struct Session {
    Xvfb_server server;
    std::unique_ptr<X_screen> screen;
    ::Display *client = nullptr;

    bool open() {
        auto s = Xvfb_server::start(240, 240, std::chrono::seconds(20));
        if (!s) {
            return false;
        }
        server = std::move(*s);
        setenv("XAUTHORITY", server.authority().c_str(), 1);
        auto sc = X_screen::open(server.display(), std::nullopt);
        if (!sc) {
            return false;
        }
        screen = std::move(*sc);
        client = XOpenDisplay(server.display().c_str());
        return client != nullptr;
    }
    ~Session() {
        if (client) {
            XCloseDisplay(client);
        }
        screen.reset();
        server.stop();
    }
    void wait_for_damage() {
        for (;;) {
            screen->dispatch({});
            if (screen->damaged()) {
                return;
            }
            pollfd p{screen->fd(), POLLIN, 0};
            ::poll(&p, 1, 100);
        }
    }
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

void RoundTrip(benchmark::State &state) {
    Session s;
    if (!s.open()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    for (auto _ : state) {
        XSync(s.client, False);
    }
}
BENCHMARK(RoundTrip)->UseRealTime();

void DamageToFrame(benchmark::State &state) {
    Session s;
    if (!s.open()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    const auto side = static_cast<unsigned>(state.range(0));
    std::vector<std::uint16_t> frame(lcdhat::panel_pixels, 0);
    GC gc = XCreateGC(s.client, DefaultRootWindow(s.client), 0, nullptr);
    std::vector<double> us;
    unsigned long colour = 0;
    for (auto _ : state) {
        XSetForeground(s.client, gc, ++colour * 0x10101);
        const auto t0 = clock_type::now();
        XFillRectangle(s.client, DefaultRootWindow(s.client), gc, 40, 50, side, side);
        XFlush(s.client);
        s.wait_for_damage();
        auto area = s.screen->read_changes(frame);  // not const, as DoNotOptimize wants
        const auto t1 = clock_type::now();
        benchmark::DoNotOptimize(area);
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    XFreeGC(s.client, gc);
    state.counters["p50_us"] = percentile(us, 0.5);
    state.counters["p99_us"] = percentile(us, 0.99);
}
BENCHMARK(DamageToFrame)->Arg(1)->Arg(16)->Arg(240)->UseRealTime();

void Animation(benchmark::State &state) {
    Session s;
    if (!s.open()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    const double hz = static_cast<double>(state.range(0));
    const double frame_s = 8.0 * 115'200 / hz;  // the link's time for a whole frame
    // The animation: the whole screen in colour n, frame after frame, as fast as the server
    // takes them; each frame's start time is kept by its number.
    std::atomic<bool> stop{false};
    std::mutex times_lock;
    std::vector<clock_type::time_point> drawn;
    std::thread painter([&] {
        ::Display *d = XOpenDisplay(s.server.display().c_str());
        GC gc = XCreateGC(d, DefaultRootWindow(d), 0, nullptr);
        for (unsigned long n = 1; !stop.load(); ++n) {
            {
                std::lock_guard lock(times_lock);
                drawn.push_back(clock_type::now());
            }
            // 24-bit colour n, whose top bits survive RGB565: n in red and green's top bits.
            const unsigned long c = ((n & 0x1F) << 19) | (((n >> 5) & 0x3F) << 10);
            XSetForeground(d, gc, c);
            XFillRectangle(d, DefaultRootWindow(d), gc, 0, 0, 240, 240);
            XSync(d, False);
        }
        XFreeGC(d, gc);
        XCloseDisplay(d);
    });
    std::vector<std::uint16_t> frame(lcdhat::panel_pixels, 0);
    std::vector<double> ages_ms;
    const auto started = clock_type::now();
    std::size_t shown = 0;
    for (auto _ : state) {
        s.wait_for_damage();
        const auto area = s.screen->read_changes(frame);
        // The link: the changed area's bytes at the clock's rate.
        const double bytes = area ? 2.0 * area->w * area->h : 0;
        const auto sent = clock_type::now() + std::chrono::duration_cast<clock_type::duration>(
                                                  std::chrono::duration<double>(bytes * 8 / hz));
        std::this_thread::sleep_until(sent);
        const std::uint16_t v = frame[0];
        const unsigned long n = ((v >> 11) & 0x1F) | (((v >> 5) & 0x3F) << 5);
        {
            std::lock_guard lock(times_lock);
            // The latest frame of that number (numbers wrap every 2,048 frames).
            for (std::size_t i = drawn.size(); i-- > 0;) {
                if ((i + 1) % 2048 == n % 2048) {
                    ages_ms.push_back(
                        std::chrono::duration<double, std::milli>(clock_type::now() - drawn[i])
                            .count());
                    break;
                }
            }
        }
        ++shown;
    }
    const double seconds = std::chrono::duration<double>(clock_type::now() - started).count();
    stop = true;
    painter.join();
    state.counters["fps"] = static_cast<double>(shown) / seconds;
    state.counters["limit_fps"] = 1.0 / frame_s;
    state.counters["of_limit_pct"] = 100.0 * static_cast<double>(shown) / seconds * frame_s;
    state.counters["age_p99_ms"] = percentile(ages_ms, 0.99);
    state.counters["frame_ms"] = frame_s * 1000;
    state.counters["drawn"] = static_cast<double>(drawn.size());
}
BENCHMARK(Animation)->Arg(8'000'000)->Arg(32'000'000)->Arg(62'500'000)->UseRealTime()->MinTime(2.0);

}  // namespace

// The animation's painter has a connection of its own on a thread of its own: Xlib's shared
// state then needs its locks, set up before any other Xlib call.
int main(int argc, char **argv) {
    XInitThreads();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
