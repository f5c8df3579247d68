// Software PWM on one line, following lgpio's xSetAsPwm and its transmit thread (lgPthTx.c).
#include "sim/pwm.h"

#include <cstddef>

#include "sim/sim.h"

namespace hatsim {

namespace {

constexpr double seconds_per_us = 1e-6;
constexpr int endless = -1;  // lgpio's count for cycles without end

}  // namespace

int SoftPwm::pulse(int on_us, int off_us, int offset_us, int cycles, double frequency, double duty,
                   double t) {
    const Setting setting{on_us, off_us, cycles != 0 ? cycles : endless, frequency, duty};
    if (!active_) {
        // lgGpioCreateTxRec. The real thread starts the first cycle at its next wake, aligned to
        // the period; here it starts at once (after the offset).
        if (on_us + off_us <= min_period_us) {
            return error::bad_pwm_micros;
        }
        queue_.assign(1, setting);
        active_ = true;
        next_high_ = on_us != 0;
        next_edge_ = t + offset_us * seconds_per_us;
        return queue_size - 1;
    }
    if (on_us == 0 && off_us == 0) {
        active_ = false;  // stopped where it is: the line keeps its level
        return 0;
    }
    if (on_us + off_us <= min_period_us) {
        return error::bad_pwm_micros;
    }
    // A queued setting without end would never run out: the new one takes its place.
    if (queue_.size() > 1 && queue_.back().cycles == endless) {
        queue_.pop_back();
    }
    if (queue_.size() >= static_cast<std::size_t>(queue_size)) {
        return error::tx_queue_full;
    }
    queue_.push_back(setting);
    return queue_size - static_cast<int>(queue_.size());
}

int SoftPwm::step() {
    Setting *s = &queue_.front();
    if (!(next_high_ || s->on_us == 0)) {
        // The middle of a cycle: the high time ends.
        next_edge_ += s->off_us * seconds_per_us;
        next_high_ = true;
        return 0;
    }
    // The start of a cycle: a setting that has run its cycles (or runs without end) gives way
    // to the next one waiting.
    if (s->cycles <= 0 && queue_.size() > 1) {
        queue_.erase(queue_.begin());
        s = &queue_.front();
    }
    int level = 0;
    if (s->cycles == 0) {
        active_ = false;  // the last setting has run its cycles: the line is left low
    } else if (s->on_us != 0) {
        level = 1;
        next_edge_ += s->on_us * seconds_per_us;
        if (s->off_us != 0) {
            next_high_ = false;
        }
    } else {
        next_edge_ += s->off_us * seconds_per_us;
        next_high_ = true;
    }
    if (--s->cycles < 0) {
        s->cycles = endless;
    }
    return level;
}

}  // namespace hatsim
