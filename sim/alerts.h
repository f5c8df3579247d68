// Edge alerts on the simulated board (lgGpioClaimAlert, lgGpioSetAlertsFunc, lgGpioSetDebounce,
// lgGpioSetWatchdog): the level changes of the keys' lines turned into lgpio's reports, with
// debounce and watchdog as lgpio's alert thread applies them, and handed to the program's
// callbacks on a thread of their own, as lgpio does.
//
// On the simulated clock the thread runs only while the program's call waits for it (at the
// call after the change, or within lguSleep at the change's time): the callbacks see the board
// as it was at the report's time, and nothing runs beside the program. On the real-time clock
// the thread sleeps until the next key event or debounce or watchdog time (never spinning) and
// holds the board (a BoardTurn, sim/board.h) for each look, as every lgpio call does.
//
// Thread-safety: every function is called with the board held (from an lgpio call, or by the
// alert thread's look on the real-time clock), but deliver(), which is called with it let go.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/lgpio_types.h"

namespace hatsim {

struct Board;

class Alerts {
public:
    // lgGpioSetAlertsFunc, lgGpioSetDebounce, lgGpioSetWatchdog: the line's settings, kept
    // across its claims (lgpio's line table), taken by its next alert claim and by the claim in
    // effect.
    void set_function(int gpio, lgGpioAlertsFunc_t function, void *userdata);
    void set_debounce(int gpio, int micros);
    void set_watchdog(int gpio, int micros);
    // An alert claim of the line has been made at time t, on gpiochip `chip`; its reports go
    // to the notification `notify` too, where that is open.
    void claimed(Board &b, int gpio, int chip, int notify, double t);
    // lgNotifyOpen's pipe, <working folder>/.lgd-nfyN, as lgpio makes it (and, as lgpio, leaves
    // it there when closed); the alerts write their reports into it while it runs.
    int open_notify(Board &b);
    int pause_notify(Board &b, int handle, bool paused);
    int close_notify(Board &b, int handle);
    // Turns what happened on the alert lines up to time t into reports (called as each lgpio
    // call starts, before anything reads the keys).
    void advance(Board &b, double t);
    // The next time at which a report may come: a key event or a debounce or watchdog time;
    // infinity where there is none or no line is watched.
    double next_due(Board &b);
    bool watching() const { return watching_; }
    bool pending() const { return !pending_.empty(); }
    // Simulated clock: runs the callbacks of the pending reports on the alert thread and waits
    // for them (called outside any board state change, by the program's thread). Real-time
    // clock: wakes the thread to deliver them.
    void deliver();
    bool on_alert_thread() const;
    void reset();

private:
    struct Line {
        lgGpioAlertsFunc_t function = nullptr;
        void *userdata = nullptr;
        std::uint64_t debounce_ns = 0, watchdog_ns = 0;
        // The alert record of the claim in effect (lgPthAlerts.c's lgAlertRec_t).
        bool active = false;
        int handle = -1, chip = 0, edges = 0, level = 0, notify = -1;
        std::uint64_t last_evt_ts = 0, last_rpt_ts = 0;
        int last_evt_lv = 0, last_rpt_lv = 0;
        bool debounced = true, watchdogd = true;
    };
    void report(int gpio, Line &l, std::uint64_t ts, int level);
    void debounce_and_watchdog(int gpio, Line &l, std::uint64_t ts, bool edge, int level);
    bool still_claimed(Board &b, int gpio, const Line &l) const;
    void start_thread();
    void thread_main();
    void run_callbacks(std::vector<lgGpioAlert_t> &batch);

    std::vector<Line> lines_ = std::vector<Line>(64);
    std::vector<lgGpioAlert_t> pending_;
    struct Notify {
        int fd = -1;
        bool paused = false;
    };
    std::vector<Notify> notifies_;  // by handle
    double done_ = 0;  // reports made up to this time
    bool watching_ = false;
    // The hand-over between the program and the alert thread.
    std::mutex mutex_;
    std::condition_variable handed_, taken_;
    std::vector<lgGpioAlert_t> batch_;
    bool handing_ = false, started_ = false, wake_ = false;
};

// The one board's alerts. Never destroyed, as the board.
Alerts &alerts();
// Whether the alert thread runs on the real-time clock, looking at the board by itself.
inline std::atomic<bool> alerts_locking{false};

}  // namespace hatsim
