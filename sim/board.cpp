// The board model's state: powering up, the clock and the stop, the quick reads a polling loop
// makes, the handles, and the lines' levels and PWM. Claims are in board_claims.cpp, what each
// lgpio call does in board_calls.cpp.
#include "sim/board.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <string>
#include <system_error>

#include "board/lgpio_api.h"
#include "sim/live_link.h"
#include "sim/pictures.h"
#include "sim/report.h"

namespace hatsim {

static_assert(flag_pull_up == LG_SET_PULL_UP);

Board &board() {
    static Board *const b = new Board;
    return *b;
}

void Board::power_up(const BoardConfig &c) {
    config = c;
    realtime = c.clock == ClockMode::realtime;
    sim_time = 0;
    handles.clear();
    lines = {};
    pwm_lines = 0;
    pwm_due = forever;
    in_call = false;
    spi = {};
    keys.clear();
    panel.power_on(c.noise_seed);
    reset_held = false;
    stop_time = forever;
    stop_handler = nullptr;
    quick.reads.store(0, std::memory_order_relaxed);
    quick.budget.store(0, std::memory_order_relaxed);
    for (QuickLine &q : quick.lines) {
        q.set(quick_nobody, error::bad_handle);
    }
    report_path.clear();
    frames_dir.clear();
    pictures().reset(*this);
    const bool traced = trace.reset(c.trace_capacity, c.trace_file);
    const int trace_error = errno;
    if (!traced) {
        trace.reset(c.trace_capacity, {});
    }
    // The real-time clock starts once the board is up: the power-on work (the panel's noise,
    // the trace file) takes no time on the board.
    start = std::chrono::steady_clock::now();
    if (!traced) {
        throw std::system_error(trace_error, std::generic_category(), "trace file " + c.trace_file);
    }
    configured = true;
}

// ---------------------------------------------------------------------------------------------
// Clock and stop

double Board::real_now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Board::cost(double seconds) {
    if (!realtime) {
        sim_time += seconds;
    }
}

void Board::pass(double seconds) {
    if (!realtime) {
        sim_time += seconds;
        return;
    }
    const BoardLetGo waiting;  // other threads' calls go on meanwhile
    if (!std::isfinite(seconds)) {
        for (;;) {
            sleep_watching_link(seconds);  // for ever, in steps that watch for the end
        }
    }
    sleep_watching_link(seconds);
}

void Board::open_quick_reads() {
    const double limit = quick_limit();
    const void *const me = this_thread();
    const void *const reader = quick.thread.load(std::memory_order_relaxed);
    if (!(sim_time < limit) || (reader != nullptr && reader != me) || pending_signal != 0) {
        quick.budget.store(0, std::memory_order_relaxed);
        return;
    }
    keys.advance(sim_time);  // a call that read no key leaves the keys as they were before it
    const std::uint64_t budget = steps_before(sim_time, call_cost, std::min(limit, keys.next()),
                                              even_steps(sim_time, call_cost));
    if (budget == 0) {
        quick.budget.store(0, std::memory_order_relaxed);
        return;
    }
    if (reader == nullptr) {
        quick.thread.store(me, std::memory_order_relaxed);  // the one thread of quick reads
    }
    // Until the budget is spent no line but a PWM's changes: no call changes it, no key event
    // comes, and no window holds a key. A PWM's line is read the full way, which runs its edges.
    for (int gpio = 0; gpio < line_count; ++gpio) {
        const Line &l = at(gpio);
        QuickLine &q = quick.lines[static_cast<std::size_t>(gpio)];
        if (l.mode == LineMode::unclaimed || (pwm_lines >> gpio & 1U) != 0) {
            q.set(quick_nobody, error::bad_handle);
        } else {
            q.set(l.owner, level_between_key_events(gpio) ^ l.active_low());
        }
    }
    quick.budget.store(budget, std::memory_order_relaxed);
    if (pending_signal != 0) {
        quick.budget.store(0, std::memory_order_relaxed);  // the signal came meanwhile
    }
}

void Board::stop() {
    stop_time = forever;
    if (stop_handler) {
        stop_handler();
    } else {
        throw Stopped{now()};
    }
}

// ---------------------------------------------------------------------------------------------
// Handles and lines

bool Board::is(int handle, HandleKind kind) const {
    return handle >= 0 && static_cast<std::size_t>(handle) < handles.size() &&
           handles[static_cast<std::size_t>(handle)].kind == kind;
}

// The lowest free slot, as lgpio's xHdlGet finds it: a closed handle's number comes back.
int Board::open(Handle h) {
    const auto free_slot = std::find_if(handles.begin(), handles.end(), [](const Handle &x) {
        return x.kind == HandleKind::closed;
    });
    if (free_slot != handles.end()) {
        *free_slot = h;
        return static_cast<int>(free_slot - handles.begin());
    }
    if (handles.size() >= handle_slots) {
        return -1;
    }
    handles.push_back(h);
    return static_cast<int>(handles.size() - 1);
}

LineState Board::seen(int gpio) const {
    const Line &l = lines[static_cast<std::size_t>(gpio)];
    const bool claimed = l.mode != LineMode::unclaimed;
    return {l.mode,
            l.owner,
            l.flags,
            l.level,
            l.pwm.active(),
            l.pwm.frequency(),
            l.pwm.duty(),
            claimed ? l.leader : -1,
            claimed ? l.group_size : 0};
}

void Board::drive(int gpio, int level, double time) {
    at(gpio).level = level;
    if (gpio == gpio_reset) {
        update_reset(time);
    }
}

// The panel's reset line: held only while driven low (the board pulls it up otherwise).
void Board::update_reset(double time) {
    const Line &l = at(gpio_reset);
    const bool held = l.mode == LineMode::output && l.level == 0;
    if (held != reset_held) {
        reset_held = held;
        panel.set_reset(held, time);
    }
}

bool Board::backlight_lit() const {
    const Line &l = lines[gpio_backlight];
    if (l.mode != LineMode::output) {
        return false;
    }
    return l.pwm.active() ? l.pwm.high_at_times() : l.level != 0;
}

void Board::run_pwm(double t) {
    if (t < pwm_due) {
        return;  // no edge yet: the usual case, at nearly every call
    }
    pwm_due = forever;
    for (std::uint64_t running = pwm_lines; running != 0; running &= running - 1) {
        const int gpio = std::countr_zero(running);
        Line &l = at(gpio);
        l.pwm.run(t, [&](int level, double when) { drive(gpio, level ^ l.active_low(), when); });
        if (l.pwm.active()) {
            pwm_due = std::min(pwm_due, l.pwm.next_edge());
        } else {
            pwm_lines &= ~(std::uint64_t{1} << gpio);
        }
    }
}

}  // namespace hatsim
