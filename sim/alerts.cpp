// Edge alerts: reports from the keys' level changes, debounce and watchdog, and the thread that
// runs the program's callbacks.
#include "sim/alerts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <cmath>
#include <limits>
#include <thread>

#include "sim/board.h"
#include "sim/live_link.h"

namespace hatsim {

namespace {

constexpr double ns_per_second = 1e9;
constexpr std::uint64_t ns_per_us = 1000;
constexpr int max_debounce_us = 5000000;    // LG_MAX_MICS_DEBOUNCE
constexpr int max_watchdog_us = 300000000;  // LG_MAX_MICS_WATCHDOG
constexpr int timeout_level = 2;            // LG_TIMEOUT
constexpr int both_edges = flag_rising_edge | flag_falling_edge;

std::uint64_t ns(double seconds) {
    return static_cast<std::uint64_t>(std::llround(seconds * ns_per_second));
}
double seconds(std::uint64_t ns) {
    return static_cast<double>(ns) / ns_per_second;
}

thread_local bool alert_thread = false;

// The logical level of a watched line as its key leaves it (the board's wiring, active-low
// applied).
int level_of(Board &b, int gpio) {
    const hatsim::Line &l = b.at(gpio);
    if (!(l.flags & flag_pull_up)) {
        return l.active_low();
    }
    const int key = key_of_line[static_cast<std::size_t>(gpio)];
    const bool down = key >= 0 && (b.keys.down_now(static_cast<Key>(key)) ||
                                   link_key_held(static_cast<Key>(key)));
    return (down ? 0 : 1) ^ l.active_low();
}

}  // namespace

Alerts &alerts() {
    static Alerts *const a = new Alerts;
    return *a;
}

void Alerts::reset() {
    for (Line &l : lines_) {
        l = {};
    }
    for (Notify &n : notifies_) {
        if (n.fd >= 0) {
            close(n.fd);
        }
    }
    notifies_.clear();
    pending_.clear();
    done_ = 0;
    watching_ = false;
}

void Alerts::set_function(int gpio, lgGpioAlertsFunc_t function, void *userdata) {
    Line &l = lines_[static_cast<std::size_t>(gpio)];
    l.function = function;
    l.userdata = userdata;
}

void Alerts::set_debounce(int gpio, int micros) {
    lines_[static_cast<std::size_t>(gpio)].debounce_ns =
        static_cast<std::uint64_t>(std::clamp(micros, 0, max_debounce_us)) * ns_per_us;
}

void Alerts::set_watchdog(int gpio, int micros) {
    lines_[static_cast<std::size_t>(gpio)].watchdog_ns =
        static_cast<std::uint64_t>(std::clamp(micros, 0, max_watchdog_us)) * ns_per_us;
}

void Alerts::claimed(Board &b, int gpio, int chip, int notify, double t) {
    advance(b, t);
    Line &l = lines_[static_cast<std::size_t>(gpio)];
    const hatsim::Line &line = b.at(gpio);
    l.active = true;
    l.handle = line.owner;
    l.chip = chip;
    l.edges = line.edges;
    l.notify = notify;
    l.level = level_of(b, gpio);
    // As lgpio creates the record: nothing to debounce and no watchdog due until an edge, and
    // no level reported yet (so the first debounced level is reported, whichever it is).
    l.debounced = l.watchdogd = true;
    l.last_evt_ts = l.last_rpt_ts = ns(t);
    l.last_evt_lv = l.level;
    l.last_rpt_lv = -1;
    watching_ = true;
    done_ = std::max(done_, t);
    start_thread();
    // The thread looks again: at this line too, and in the clock's mode of this run.
    std::lock_guard<std::mutex> lock(mutex_);
    alerts_locking = b.realtime;
    wake_ = true;
    handed_.notify_one();
}

bool Alerts::still_claimed(Board &b, int gpio, const Line &l) const {
    const hatsim::Line &line = b.at(gpio);
    return line.owner == l.handle && line.mode == LineMode::input && line.edges != 0;
}

void Alerts::report(int gpio, Line &l, std::uint64_t ts, int level) {
    lgGpioAlert_t a{};
    a.report.timestamp = ts;
    a.report.chip = static_cast<std::uint8_t>(l.chip);
    a.report.gpio = static_cast<std::uint8_t>(gpio);
    a.report.level = static_cast<std::uint8_t>(level);
    a.nfyHandle = l.notify;
    if (l.notify >= 0 && static_cast<std::size_t>(l.notify) < notifies_.size()) {
        const Notify &n = notifies_[static_cast<std::size_t>(l.notify)];
        if (n.fd >= 0 && !n.paused) {
            // A full pipe loses the report, as lgpio's does.
            const ssize_t written = write(n.fd, &a.report, sizeof a.report);
            (void)written;
        }
    }
    if (l.function) {
        pending_.push_back(a);
    }
}

int Alerts::open_notify(Board &b) {
    const int handle = b.open_handle(HandleKind::notify);
    if (handle < 0) {
        return error::no_memory;
    }
    char folder[PATH_MAX];
    const char *work = std::getenv("LG_WD");  // lgpio's working folder, or the current one
    if (work == nullptr) {
        work = getcwd(folder, sizeof folder) != nullptr ? folder : "/tmp";
    }
    const std::string name = std::string(work) + "/.lgd-nfy" + std::to_string(handle);
    mkfifo(name.c_str(), 0664);
    const int fd = open(name.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        b.close_handle(handle, HandleKind::notify);
        return -60;  // LG_BAD_PATHNAME
    }
    if (notifies_.size() <= static_cast<std::size_t>(handle)) {
        notifies_.resize(static_cast<std::size_t>(handle) + 1);
    }
    notifies_[static_cast<std::size_t>(handle)] = {fd, false};
    return handle;
}

int Alerts::pause_notify(Board &b, int handle, bool paused) {
    if (!b.is(handle, HandleKind::notify)) {
        return error::bad_handle;
    }
    notifies_[static_cast<std::size_t>(handle)].paused = paused;
    return 0;
}

int Alerts::close_notify(Board &b, int handle) {
    if (!b.is(handle, HandleKind::notify)) {
        return error::bad_handle;
    }
    Notify &n = notifies_[static_cast<std::size_t>(handle)];
    close(n.fd);
    n = {};
    return b.close_handle(handle, HandleKind::notify);
}

// lgPthAlerts.c's xDebWatEvt: a debounced edge once the line has been stable long enough, a
// watchdog report where none came for long enough, then the edge itself (reported at once
// without debounce).
void Alerts::debounce_and_watchdog(int gpio, Line &l, std::uint64_t ts, bool edge, int level) {
    if (l.debounce_ns && !l.debounced && ts - l.last_evt_ts > l.debounce_ns) {
        if (l.edges != both_edges || l.last_rpt_lv != l.last_evt_lv) {
            report(gpio, l, l.last_evt_ts + l.debounce_ns, l.last_evt_lv);
            l.last_rpt_ts = l.last_evt_ts + l.debounce_ns;
            l.last_rpt_lv = l.last_evt_lv;
            l.debounced = true;
            l.watchdogd = false;
        }
    }
    if (l.watchdog_ns && !l.watchdogd && ts - l.last_rpt_ts > l.watchdog_ns) {
        report(gpio, l, l.last_rpt_ts + l.watchdog_ns, timeout_level);
        l.watchdogd = true;
        l.last_rpt_ts += l.watchdog_ns;
        l.last_rpt_lv = timeout_level;
    }
    if (edge) {
        l.last_evt_ts = ts;
        l.last_evt_lv = level;
        l.debounced = false;
        if (!l.debounce_ns) {
            report(gpio, l, ts, level);
            l.watchdogd = false;
            l.last_rpt_ts = ts;
            l.last_rpt_lv = level;
        }
    }
}

void Alerts::advance(Board &b, double t) {
    if (!watching_) {
        return;
    }
    bool any = false;
    for (std::size_t g = 0; g < lines_.size() && g < static_cast<std::size_t>(line_count); ++g) {
        Line &l = lines_[g];
        if (l.active && !still_claimed(b, static_cast<int>(g), l)) {
            l.active = false;
        }
        any = any || l.active;
    }
    if (!any) {
        watching_ = false;
        return;
    }
    // The keys' events one time after the other, each line's level compared at each.
    (void)b.keys.down(Key::K1, done_);
    for (double next = b.keys.next(); next <= t; next = b.keys.next()) {
        for (const KeyWiring &w : wiring) {
            (void)b.keys.down(w.key, next);
        }
        const std::uint64_t ts = ns(next);
        for (std::size_t g = 0; g < static_cast<std::size_t>(line_count); ++g) {
            Line &l = lines_[g];
            if (!l.active) {
                continue;
            }
            const int level = level_of(b, static_cast<int>(g));
            debounce_and_watchdog(static_cast<int>(g), l, ts, false, 0);
            if (level != l.level) {
                l.level = level;
                if (l.edges & (level ? flag_rising_edge : flag_falling_edge)) {
                    debounce_and_watchdog(static_cast<int>(g), l, ts, true, level);
                }
            }
        }
        done_ = next;
    }
    const std::uint64_t ts = ns(t);
    for (std::size_t g = 0; g < static_cast<std::size_t>(line_count); ++g) {
        Line &l = lines_[g];
        if (l.active) {
            // A window key held or let go since the last look shows here.
            const int level = level_of(b, static_cast<int>(g));
            debounce_and_watchdog(static_cast<int>(g), l, ts, false, 0);
            if (level != l.level) {
                l.level = level;
                if (l.edges & (level ? flag_rising_edge : flag_falling_edge)) {
                    debounce_and_watchdog(static_cast<int>(g), l, ts, true, level);
                }
            }
        }
    }
    done_ = std::max(done_, t);
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const lgGpioAlert_t &x, const lgGpioAlert_t &y) {
                         return x.report.timestamp < y.report.timestamp;
                     });
}

double Alerts::next_due(Board &b) {
    if (!watching_) {
        return forever;
    }
    (void)b.keys.down(Key::K1, done_);
    double due = b.keys.next();
    for (const Line &l : lines_) {
        if (!l.active) {
            continue;
        }
        // A time already looked at reports nothing more (a debounced level that is the one
        // reported last waits for the next edge, as in lgpio).
        const auto later = [&](std::uint64_t ts) {
            if (seconds(ts) > done_) {
                due = std::min(due, seconds(ts));
            }
        };
        if (l.debounce_ns && !l.debounced &&
            (l.edges != both_edges || l.last_rpt_lv != l.last_evt_lv)) {
            later(l.last_evt_ts + l.debounce_ns + 1);
        }
        if (l.watchdog_ns && !l.watchdogd) {
            later(l.last_rpt_ts + l.watchdog_ns + 1);
        }
    }
    return due;
}

bool Alerts::on_alert_thread() const {
    return alert_thread;
}

void Alerts::start_thread() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_) {
        return;
    }
    started_ = true;
    std::thread([this] { thread_main(); }).detach();
}

void Alerts::deliver() {
    if (alert_thread) {
        return;
    }
    if (alerts_locking) {
        std::lock_guard<std::mutex> lock(mutex_);
        wake_ = true;
        handed_.notify_one();
        return;
    }
    // The reports are taken with the board held, as the calls make them; the callbacks, which
    // may call lgpio, run with it let go.
    for (;;) {
        std::vector<lgGpioAlert_t> reports;
        {
            const BoardTurn held;
            reports.swap(pending_);
        }
        if (reports.empty()) {
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        batch_.swap(reports);
        handing_ = true;
        handed_.notify_one();
        taken_.wait(lock, [this] { return !handing_; });
    }
}

// Each line's run of reports to its function, in time order, as lgpio calls it once a line.
void Alerts::run_callbacks(std::vector<lgGpioAlert_t> &batch) {
    std::size_t i = 0;
    while (i < batch.size()) {
        std::size_t j = i + 1;
        while (j < batch.size() && batch[j].report.gpio == batch[i].report.gpio) {
            ++j;
        }
        const Line &l = lines_[batch[i].report.gpio];
        if (l.function) {
            l.function(static_cast<int>(j - i), &batch[i], l.userdata);
        }
        i = j;
    }
    batch.clear();
}

void Alerts::thread_main() {
    alert_thread = true;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (!alerts_locking) {
            handed_.wait(lock, [this] { return handing_ || alerts_locking; });
            if (!handing_) {
                continue;
            }
            std::vector<lgGpioAlert_t> batch;
            batch.swap(batch_);
            lock.unlock();
            run_callbacks(batch);
            lock.lock();
            handing_ = false;
            taken_.notify_one();
            continue;
        }
        // Real time: sleep until something may be due, then look under the board's lock.
        double due;
        {
            lock.unlock();
            const BoardTurn board_held;
            Board &b = board();
            advance(b, b.now());
            batch_.swap(pending_);
            pending_.clear();
            due = next_due(b);
            if (!batch_.empty()) {
                std::vector<lgGpioAlert_t> batch;
                batch.swap(batch_);
                run_callbacks(batch);
            }
            lock.lock();
        }
        if (wake_) {
            wake_ = false;
            continue;
        }
        if (std::isfinite(due)) {
            const auto at = board().start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                std::chrono::duration<double>(due));
            handed_.wait_until(lock, at, [this] { return wake_; });
        } else {
            handed_.wait(lock, [this] { return wake_; });
        }
        wake_ = false;
    }
}

}  // namespace hatsim
