// The keys as events: the eleven lines claimed and read together, each key debounced and
// timed, and its presses, repeats, holds and releases queued in the order they happen.
#include "keys/keys.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <limits>
#include <vector>

#include "board/cx_lgpio.h"
#include "board/lgpio_api.h"

namespace {

using Nanos = std::uint64_t;
constexpr Nanos never = std::numeric_limits<Nanos>::max();
constexpr Nanos ns_per_ms = 1'000'000;
constexpr double ns_per_second = 1e9;

// A key that reads down must still read down this long after it was first seen down, and at
// every read in between, before it counts as pressed: the demo's 10 ms confirmation.
constexpr Nanos debounce = 10 * ns_per_ms;

// While a program waits and a key is down (settling or pressed), the lines are read this often,
// so that a release is seen within it; also while every key is up, unless the program chose a
// longer idle poll. A press is then reported at most poll_period + debounce after it began
// (13 ms), and each read is one lgGroupRead, so waiting costs a few hundred short wake-ups a
// second. The wait also wakes exactly when a press is due to be confirmed or a repeat or hold
// is due.
constexpr Nanos poll_period = 3 * ns_per_ms;

// The idle poll (Keys_set_idle_poll) is never shorter than the reads while a key is down.
static_assert(Keys_idle_poll_min_ms * ns_per_ms == poll_period);

// Levels of a key line claimed with the pull-up; anything else read is an lgpio error, which
// tells nothing about the key.
constexpr int level_down = 0;
constexpr int level_up = 1;
constexpr int level_unknown = -1;

// lgpio's clock (lguTimestamp) is the system's wall clock, which NTP may step (a Pi without a
// real-time clock is set at every boot): where the board's clock is that one, the keys time
// themselves on the monotonic clock instead, which runs at the same rate and never steps. The
// simulated board answers lguTimestamp with its own clock, simulated or real, from 0 at its
// start; the keys must follow that one, or its simulated time.
constexpr Nanos same_clock_within = 60'000 * ns_per_ms;  // a minute
constexpr Nanos ns_per_s = 1'000'000'000;

Nanos system_clock(clockid_t which) {
    timespec ts{};
    clock_gettime(which, &ts);
    return static_cast<Nanos>(ts.tv_sec) * ns_per_s + static_cast<Nanos>(ts.tv_nsec);
}

class Clock {
public:
    void choose() {
        const Nanos board = lguTimestamp();
        const Nanos wall = system_clock(CLOCK_REALTIME);
        const Nanos apart = board > wall ? board - wall : wall - board;
        monotonic_ = apart < same_clock_within;
    }
    Nanos now() const { return monotonic_ ? system_clock(CLOCK_MONOTONIC) : lguTimestamp(); }

private:
    bool monotonic_ = false;
};

enum class Phase {
    up,
    settling,  // seen down, not yet confirmed
    down,      // pressed: a press event was queued
};

struct KeyState {
    Phase phase = Phase::up;
    Nanos down_at = 0;            // when the key was first seen down
    Nanos next_repeat = never;    // the next repeat's time
    Nanos hold_at = never;        // the hold event's time; never once it came or where it is off
    bool hold_came = false;       // the hold event of this press was queued: it comes once
    bool repeat_waiting = false;  // a repeat of this key is in the queue, unread
};

struct Timing {
    Nanos repeat_delay = 500 * ns_per_ms;  // 0: no repeats
    Nanos repeat_interval = 100 * ns_per_ms;
    Nanos hold = 1000 * ns_per_ms;  // 0: no hold event
    bool repeats() const { return repeat_delay > 0 && repeat_interval > 0; }
};

struct Timed {
    Nanos at;
    std::size_t key;
    Key_Event event;
};

struct Keys {
    // The clock, never going back from the last read (a simulated board powered up afresh
    // starts its clock at 0 again until Keys_Init starts the keys afresh).
    Nanos now() const { return std::max(clock.now(), last_poll); }

    bool started = false;
    bool grouped = false;  // read through lgGroupRead; else one lgGpioRead a line
    int handle = -1;
    Clock clock;
    Timing timing;
    Nanos idle_poll = poll_period;  // the read period while every key is up
    std::array<KeyState, Key_count> keys{};
    std::deque<Key_Event> queue;
    Nanos last_poll = 0;
    std::vector<Timed> found;  // a poll's events, put in order before they are queued
};

// Never destroyed: a program may wait for keys from its own exit handlers.
Keys &state() {
    static Keys *const k = new Keys;
    return *k;
}

constexpr int pull_up_flags = LG_SET_PULL_UP;
constexpr int lg_bad_handle = -5;  // lgpio's LG_BAD_HANDLE: no GPIO chip open on the handle
constexpr int key_count_int = static_cast<int>(Key_count);

constexpr std::array<int, Key_count> key_gpios() {
    std::array<int, Key_count> g{};
    for (std::size_t i = 0; i < Key_count; ++i) {
        g[i] = Key_lines[i].gpio;
    }
    return g;
}
constexpr std::array<int, Key_count> gpios = key_gpios();

constexpr bool lines_in_key_order() {
    for (std::size_t i = 0; i < Key_count; ++i) {
        if (static_cast<std::size_t>(Key_lines[i].key) != i) {
            return false;
        }
    }
    return true;
}
static_assert(lines_in_key_order());

std::uint32_t to_ms(Nanos ns) {
    const Nanos ms = (ns + ns_per_ms / 2) / ns_per_ms;
    return static_cast<std::uint32_t>(
        std::min<Nanos>(ms, std::numeric_limits<std::uint32_t>::max()));
}

// The first point of the schedule first + k * step (k >= 0) after `after`.
Nanos first_after(Nanos first, Nanos step, Nanos after) {
    if (first > after) {
        return first;
    }
    return first + ((after - first) / step + 1) * step;
}

void plan_timed(KeyState &k, const Timing &t, Nanos after) {
    k.next_repeat =
        t.repeats() ? first_after(k.down_at + t.repeat_delay, t.repeat_interval, after) : never;
    k.hold_at =
        t.hold > 0 && !k.hold_came && k.down_at + t.hold > after ? k.down_at + t.hold : never;
}

std::array<int, Key_count> read_levels(const Keys &s) {
    std::array<int, Key_count> levels{};
    if (s.grouped) {
        std::uint64_t bits = 0;
        const int n = lgGroupRead(s.handle, gpios[0], &bits);
        for (std::size_t i = 0; i < Key_count; ++i) {
            levels[i] = n == key_count_int ? static_cast<int>(bits >> i & 1U) : level_unknown;
        }
        return levels;
    }
    for (std::size_t i = 0; i < Key_count; ++i) {
        const int level = lgGpioRead(s.handle, gpios[i]);
        levels[i] = level == level_down || level == level_up ? level : level_unknown;
    }
    return levels;
}

// Reads the keys once at `now` and queues what happened since the last read, in time order:
// repeats and holds that came due, confirmed presses, releases.
void poll(Keys &s, Nanos now) {
    const std::array<int, Key_count> levels = read_levels(s);
    s.found.clear();
    for (std::size_t i = 0; i < Key_count; ++i) {
        KeyState &k = s.keys[i];
        const Key key = Key_lines[i].key;
        const int level = levels[i];
        switch (k.phase) {
            case Phase::up:
                if (level == level_down) {
                    k.phase = Phase::settling;
                    k.down_at = now;
                }
                break;
            case Phase::settling:
                if (level == level_up) {
                    k.phase = Phase::up;  // shorter than the debounce time: no press
                } else if (level == level_down && now - k.down_at >= debounce) {
                    k.phase = Phase::down;
                    k.repeat_waiting = false;
                    k.hold_came = false;
                    plan_timed(k, s.timing, now);
                    s.found.push_back({now, i, {key, Key_Action::press, 0}});
                }
                break;
            case Phase::down:
                if (k.hold_at <= now) {
                    s.found.push_back(
                        {k.hold_at, i, {key, Key_Action::hold, to_ms(k.hold_at - k.down_at)}});
                    k.hold_at = never;
                    k.hold_came = true;
                }
                if (k.next_repeat <= now) {
                    // Repeats that came due while the program was away come as one, the
                    // latest; none while the last one is still unread: a slow program is
                    // not left with a backlog that runs on after the key is let go.
                    const Nanos interval = s.timing.repeat_interval;
                    const Nanos due = k.next_repeat + (now - k.next_repeat) / interval * interval;
                    if (!k.repeat_waiting) {
                        s.found.push_back(
                            {due, i, {key, Key_Action::repeat, to_ms(due - k.down_at)}});
                        k.repeat_waiting = true;
                    }
                    k.next_repeat = due + interval;
                }
                if (level == level_up) {
                    k.phase = Phase::up;
                    s.found.push_back({now, i, {key, Key_Action::release, to_ms(now - k.down_at)}});
                }
                break;
        }
    }
    std::stable_sort(s.found.begin(), s.found.end(),
                     [](const Timed &a, const Timed &b) { return a.at < b.at; });
    for (const Timed &t : s.found) {
        s.queue.push_back(t.event);
    }
    s.last_poll = now;
}

// The earliest time at which a key's state changes by itself: a press to confirm, a repeat or
// a hold.
Nanos next_due(const Keys &s) {
    Nanos due = never;
    for (const KeyState &k : s.keys) {
        if (k.phase == Phase::settling) {
            due = std::min(due, k.down_at + debounce);
        } else if (k.phase == Phase::down) {
            due = std::min({due, k.next_repeat, k.hold_at});
        }
    }
    return due;
}

// Whether every key is up: none seen down, settling or pressed. Only then may the reads slow
// down to the idle poll.
bool all_up(const Keys &s) {
    return std::all_of(s.keys.begin(), s.keys.end(),
                       [](const KeyState &k) { return k.phase == Phase::up; });
}

Key_Event take(Keys &s) {
    const Key_Event e = s.queue.front();
    s.queue.pop_front();
    if (e.action == Key_Action::repeat) {
        s.keys[static_cast<std::size_t>(e.key)].repeat_waiting = false;
    }
    return e;
}

enum class Claim { group, one_by_one, no_chip };

Claim claim_group(const Keys &s) {
    const int claimed = lgGroupClaimInput(s.handle, pull_up_flags, key_count_int, gpios.data());
    if (claimed == 0) {
        return Claim::group;
    }
    if (claimed == lg_bad_handle) {
        return Claim::no_chip;
    }
    // Claimed by an earlier Keys_Init on this chip: the group is still there, led by K1.
    std::uint64_t bits = 0;
    return lgGroupRead(s.handle, gpios[0], &bits) == key_count_int ? Claim::group
                                                                   : Claim::one_by_one;
}

void claim_one_by_one(const Keys &s) {
    for (const Key_Line &line : Key_lines) {
        const int claimed = lgGpioClaimInput(s.handle, pull_up_flags, line.gpio);
        if (claimed < 0) {
            std::printf("Keys_Init: cannot claim GPIO %d for key %s: lgpio error %d\r\n", line.gpio,
                        line.name, claimed);
        }
    }
}

void start(Keys &s) {
    s.handle = Gpio_handle;
    const Claim claim = claim_group(s);
    s.grouped = claim == Claim::group;
    if (claim == Claim::one_by_one) {
        claim_one_by_one(s);
    } else if (claim == Claim::no_chip) {
        std::printf(
            "Keys_Init: no GPIO chip is open (call Lgpio_export first): the keys cannot "
            "be read\r\n");
    }
    s.clock.choose();
    s.keys = {};
    s.queue.clear();
    s.last_poll = s.clock.now();
    s.started = true;
}

}  // namespace

void Keys_Init() {
    start(state());
}

bool Keys_wait(Key_Event &event, int timeout_ms) {
    Keys &s = state();
    if (!s.started) {
        start(s);
    }
    const Nanos begin = s.now();
    const Nanos deadline =
        timeout_ms < 0 ? never : begin + static_cast<Nanos>(timeout_ms) * ns_per_ms;
    for (Nanos now = begin;; now = s.now()) {
        poll(s, now);
        if (!s.queue.empty()) {
            event = take(s);
            return true;
        }
        if (now >= deadline) {
            return false;
        }
        // A due time not after now is a press still to be confirmed whose line did not read
        // (an lgpio error): it waits for the next read like anything else, with no busy loop.
        const Nanos due = next_due(s);
        const Nanos period = all_up(s) ? s.idle_poll : poll_period;
        const Nanos wake = std::min({deadline, now + period, due > now ? due : never});
        if (wake > now) {
            // Through the board's sleep: on the simulated board its clock moves on by it.
            lguSleep(static_cast<double>(wake - now) / ns_per_second);
        }
    }
}

bool Key_held(Key key) {
    const auto i = static_cast<std::size_t>(key);
    if (i >= Key_count) {
        return false;
    }
    Keys &s = state();
    if (!s.started) {
        start(s);
    }
    poll(s, s.now());
    return s.keys[i].phase == Phase::down;
}

const char *Key_name(Key key) {
    const auto i = static_cast<std::size_t>(key);
    return i < Key_count ? Key_lines[i].name : "?";
}

void Keys_set_timing(int repeat_delay_ms, int repeat_interval_ms, int hold_ms) {
    if (repeat_delay_ms < 0 || repeat_interval_ms < 0 || hold_ms < 0) {
        std::printf("Keys_set_timing: times cannot be negative (%d, %d, %d); unchanged\r\n",
                    repeat_delay_ms, repeat_interval_ms, hold_ms);
        return;
    }
    Keys &s = state();
    s.timing = {static_cast<Nanos>(repeat_delay_ms) * ns_per_ms,
                static_cast<Nanos>(repeat_interval_ms) * ns_per_ms,
                static_cast<Nanos>(hold_ms) * ns_per_ms};
    for (KeyState &k : s.keys) {
        if (k.phase == Phase::down) {
            plan_timed(k, s.timing, s.last_poll);
        }
    }
}

void Keys_set_idle_poll(int ms) {
    if (ms < Keys_idle_poll_min_ms || ms > Keys_idle_poll_max_ms) {
        std::printf("Keys_set_idle_poll: %d ms is outside %d to %d ms; unchanged\r\n", ms,
                    Keys_idle_poll_min_ms, Keys_idle_poll_max_ms);
        return;
    }
    state().idle_poll = static_cast<Nanos>(ms) * ns_per_ms;
}
