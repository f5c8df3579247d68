// The simulated board's end of its link to hatsim: publishing frames into the shared area and
// the recording file, and reading the window's keys and stop request.
#include "sim/live_link.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sim/board.h"
#include "sim/pictures.h"
#include "sim/program_clock.h"
#include "sim/report.h"

namespace hatsim {

namespace {

constexpr int exit_bad_environment = 2;

struct Link {
    std::vector<std::uint16_t> view;  // the view being published
    // Both descriptors are -1 until configured. event_fd is inherited from hatsim, while record_fd
    // is opened here.
    int event_fd = -1;
    int record_fd = -1;
    std::string record_error;  // why the recording stopped, for the report; empty while it runs
};

Link &link() {
    static Link *const l = new Link;  // never destroyed: lgpio may be called at exit
    return *l;
}

// _exit skips the exit handlers, so a run that could not be configured does not go through the
// normal ending. It does not flush stdio either, hence the fflush before it.
[[noreturn]] void bad_setting(const std::string &message) {
    std::fprintf(stderr, "lcdhat: %s\n", message.c_str());
    std::fflush(nullptr);
    _exit(exit_bad_environment);
}

std::int64_t monotonic_ns() {
    return real_monotonic_ns();  // the machine's clock, which hatsim's window reads too
}

// A write may take only part of the data: if the first call takes 65536 of 115200 bytes, the loop
// goes on with the remaining 49664.
bool write_all(int fd, const void *data, std::size_t size) {
    const auto *p = static_cast<const unsigned char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        // A signal came before anything was written, so p and size still hold and the same write
        // is tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The sequence count brackets the copy: from 4 it goes to 5 while the fields change, then to 6. A
// reader that sees an odd count, or a different one after copying, knows that its copy is mixed.
// This relies on a single writer.
void publish(LinkArea &area, int event_fd, std::uint64_t frame, double time,
             std::span<const std::uint16_t> view, std::uint32_t light) {
    const std::uint64_t seq = area.sequence.load(std::memory_order_relaxed);
    area.sequence.store(seq + 1, std::memory_order_relaxed);
    // Keeps the stores below from becoming visible ahead of the odd count, which a relaxed store
    // alone would not ensure.
    std::atomic_thread_fence(std::memory_order_release);
    // Copies view_pixels whatever the span's size, so the caller must pass at least that many.
    std::memcpy(area.view.data(), view.data(), view_pixels * sizeof(std::uint16_t));
    area.frame.store(frame, std::memory_order_relaxed);
    area.time.store(time, std::memory_order_relaxed);
    area.light.store(light, std::memory_order_relaxed);
    area.shown_ns.store(monotonic_ns(), std::memory_order_relaxed);
    // The release order makes the view and its fields visible before the even count that declares
    // them whole.
    area.sequence.store(seq + 2, std::memory_order_release);
    // The window may be slow: the eventfd only wakes it and never makes the board wait.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(event_fd, &one, sizeof one);
}

// The first failure ends the recording for good: a picture cut short would shift every later one,
// as the file has no marks between its fixed-size records.
void record(Link &l, const Picture &picture) {
    if (!l.record_error.empty()) {
        return;
    }
    const RecordHeader header{picture.number, picture.time, picture.light, 0};
    const std::span<const std::uint16_t> view = picture.view;
    if (!write_all(l.record_fd, &header, sizeof header) ||
        !write_all(l.record_fd, view.data(), view_pixels * sizeof(std::uint16_t))) {
        l.record_error = errno != 0 ? std::strerror(errno) : "short write";
        std::fprintf(stderr, "lcdhat: cannot write the recording: %s\n", l.record_error.c_str());
    }
}

// "AREA_FD,EVENT_FD"
bool parse_fds(std::string_view text, int *area, int *event) {
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) {
        return false;
    }
    const auto number = [](std::string_view s, int *out) {
        // from_chars stops at the first character that is no digit, so the end check refuses "6x",
        // and "5,6,7" fails on its second part. Overflow comes back in ec; "-1" parses and is
        // refused by the range check.
        const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
        return !s.empty() && ec == std::errc{} && ptr == s.data() + s.size() && *out >= 0;
    };
    return number(text.substr(0, comma), area) && number(text.substr(comma + 1), event);
}

}  // namespace

// The two settings are independent, and an unset or empty one leaves its part off. Callbacks are
// registered only after both have been accepted.
void connect_link_from_environment() {
    Link &l = link();
    const char *link_value = std::getenv("HATSIM_LINK");
    const char *record_value = std::getenv("HATSIM_RECORD");
    if (link_value && *link_value) {
        int area_fd = -1, event_fd = -1;
        if (!parse_fds(link_value, &area_fd, &event_fd)) {
            bad_setting(std::string("bad HATSIM_LINK '") + link_value + "'");
        }
        void *p = mmap(nullptr, sizeof(LinkArea), PROT_READ | PROT_WRITE, MAP_SHARED, area_fd, 0);
        // The mapping must be tested before magic is read through it.
        if (p == MAP_FAILED || static_cast<LinkArea *>(p)->magic != link_magic) {
            bad_setting(std::string("cannot use the window's link HATSIM_LINK '") + link_value +
                        "'");
        }
        linked_area = static_cast<LinkArea *>(p);
        l.event_fd = event_fd;
        // The descriptors are the board's own: programs that the program starts do not get them.
        fcntl(area_fd, F_SETFD, FD_CLOEXEC);
        fcntl(event_fd, F_SETFD, FD_CLOEXEC);
    }
    if (record_value && *record_value) {
        // Each run starts the file afresh, readable by its owner alone.
        l.record_fd = ::open(record_value, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (l.record_fd < 0) {
            bad_setting(std::string("cannot write the recording ") + record_value + ": " +
                        std::strerror(errno));
        }
    }
    if (linked_area) {
        // The view as the panel holds it, and the light it is seen under now.
        const auto publish_now = [](std::uint64_t frame, double time) {
            Board &b = board();
            std::vector<std::uint16_t> &v = link().view;
            // Allocates at the first frame; later ones reuse the buffer.
            v.resize(view_pixels);
            b.panel.view(v, true);
            publish(*linked_area, link().event_fd, frame, time, v, backlight_light(b));
        };
        on_frame(publish_now);
        // A change of light draws nothing, so on_frame would not report it. The same view goes out
        // again with the current frame count, the present time and the new light.
        pictures().on_light(
            [publish_now](std::uint32_t) { publish_now(board().panel.frames(), board().now()); });
    }
    if (l.record_fd >= 0) {
        on_picture([](const Picture &p) { record(link(), p); });
    }
}

// Also empty when no recording was asked for.
const std::string &recording_error() {
    return link().record_error;
}

// Unlike _exit in bad_setting, std::exit runs the exit handlers.
void end_run_for_link() {
    std::fflush(nullptr);
    std::exit(0);
}

void sleep_watching_link(double seconds) {
    using clock = std::chrono::steady_clock;
    // The cap also keeps the conversion in range: 1e9 s is 1e18 ns, which fits a signed 64-bit
    // count, while 1e10 s would not.
    constexpr double longest = 1e9;  // seconds; longer sleeps are as good as for ever
    seconds = std::min(seconds, longest);
    const clock::time_point until = clock::now() + std::chrono::duration_cast<clock::duration>(
                                                       std::chrono::duration<double>(seconds));
    // The longest that a stop request waits to be noticed.
    constexpr auto step = std::chrono::milliseconds(20);
    for (auto now = std::chrono::steady_clock::now(); now < until;
         now = std::chrono::steady_clock::now()) {
        // Taking the earlier time keeps the last step from overshooting: 50 ms is slept as 20, 20
        // and 10. Zero or negative seconds skip the loop, and the link is then not asked.
        std::this_thread::sleep_until(std::min(until, now + step));
        end_run_if_link_asks();
    }
}

}  // namespace hatsim
