// Software PWM on one line as lgpio's transmit thread runs it: a queue of settings worked
// through edge by edge at simulated times.
#pragma once

#include <vector>

namespace hatsim {

class SoftPwm {
public:
    static constexpr int queue_size = 10;     // LG_TX_BUF: settings a line's PWM can hold
    static constexpr int min_period_us = 10;  // lgMinTxDelay: the shortest period lgpio takes

    bool active() const { return active_; }
    // The setting in effect while active (as asked for: Hz, percent); 0 when not active.
    double frequency() const { return active_ ? queue_.front().frequency : 0; }
    double duty() const { return active_ ? queue_.front().duty : 0; }
    // True while the setting in effect has any high time: the line is lit at some duty.
    bool high_at_times() const { return active_ && queue_.front().on_us > 0; }
    // The time of the next edge while active.
    double next_edge() const { return next_edge_; }

    // lgpio's xSetAsPwm once the line is an output, at time t: with no PWM active a setting
    // with a period starts it (first edge offset_us later); with one active, a setting is
    // queued behind it, replacing a queued endless one, or a setting of no period stops it.
    // Returns lgpio's result: the free places of the queue, or its error code.
    int pulse(int on_us, int off_us, int offset_us, int cycles, double frequency, double duty,
              double t);
    // The line was freed or claimed again: the PWM stops where it is.
    void stop() { active_ = false; }

    // Runs every edge due at or before t, in order, calling write(level, time) for each.
    template <typename Write>
    void run(double t, Write &&write) {
        while (active_ && next_edge_ <= t) {
            const double edge = next_edge_;
            write(step(), edge);
        }
    }

private:
    struct Setting {
        int on_us, off_us;
        int cycles;  // left to run; -1 (or below 0) without end, 0 once run
        double frequency, duty;
    };

    // One edge of the thread's loop: returns the level it writes.
    int step();

    std::vector<Setting> queue_;  // [0] in effect, the others waiting
    bool active_ = false;
    bool next_high_ = false;  // the next edge starts a cycle with its high time
    double next_edge_ = 0;
};

}  // namespace hatsim
