// The keys as events: the eleven lines claimed and sampled together (by a thread of their own,
// or at steps of the simulated board's time), each key debounced and timed, and its presses,
// repeats, holds and releases queued in the order they happen, in a queue of bounded length.
#include "lcdhat/keys.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

namespace lcdhat {

namespace {

using Nanos = std::uint64_t;
constexpr Nanos never = std::numeric_limits<Nanos>::max();
constexpr Nanos ns_per_ms = 1'000'000;

constexpr Nanos debounce = Keys::debounce_ms * ns_per_ms;
// While a key is down (settling or pressed) the lines are read this often, so that a release is
// seen within it; the idle poll is never shorter.
constexpr Nanos poll_period = Keys::idle_poll_min_ms * ns_per_ms;
constexpr Nanos idle_poll_max = Keys::idle_poll_max_ms * ns_per_ms;

constexpr int level_down = 0;
constexpr int level_up = 1;
constexpr int level_unknown = -1;  // a read that failed: tells nothing about the key
constexpr int lg_bad_handle = -5;  // lgpio's LG_BAD_HANDLE: no GPIO chip open on the handle

constexpr std::array<int, key_count> key_gpios() {
    std::array<int, key_count> g{};
    for (std::size_t i = 0; i < key_count; ++i) {
        g[i] = key_lines[i].gpio;
    }
    return g;
}
constexpr std::array<int, key_count> gpios = key_gpios();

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
    Nanos repeat_delay;  // 0: no repeats
    Nanos repeat_interval;
    Nanos hold;  // 0: no hold event
    bool repeats() const { return repeat_delay > 0 && repeat_interval > 0; }
};

Timing timing_of(const KeyTiming &t) {
    return {Nanos{t.repeat_delay_ms} * ns_per_ms, Nanos{t.repeat_interval_ms} * ns_per_ms,
            Nanos{t.hold_ms} * ns_per_ms};
}

struct Timed {
    Nanos at;
    std::size_t key;
    KeyEvent event;
};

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

}  // namespace

struct Keys::State {
    std::shared_ptr<Board> board;
    Clock clock;
    mutable std::mutex mutex;
    bool grouped = false;
    KeySampling sampling = KeySampling::calls;  // as resolved by open()
    KeyTiming timing_ms;
    Timing timing{};
    Nanos idle_poll = poll_period;
    std::array<KeyState, key_count> keys{};
    std::deque<KeyEvent> queue;
    std::uint64_t dropped = 0;
    Nanos last_poll = 0;
    std::vector<Timed> found;  // a sample's events, put in order before they are queued
    std::vector<KeyClaimError> claim_errors;
    // The lines the board-time samples read (those claimed), and the key of each.
    std::vector<int> past_lines;
    std::vector<std::size_t> past_keys;
    // The sampling thread, and what wakes it (its end, new settings) and the waits (an event).
    std::thread sampler;
    std::condition_variable wake_sampler;
    std::condition_variable queued;
    bool stopping = false;

    State() = default;
    State(const State &) = delete;
    State &operator=(const State &) = delete;
    ~State() {
        if (sampler.joinable()) {
            {
                std::lock_guard lock(mutex);
                stopping = true;
            }
            wake_sampler.notify_all();
            sampler.join();
        }
    }

    // The clock, never going back from the last read.
    Nanos now() const { return std::max(clock(), last_poll); }

    std::array<int, key_count> read_levels() {
        std::array<int, key_count> levels{};
        if (grouped) {
            const auto group = board->read_group(gpios[0]);
            for (std::size_t i = 0; i < key_count; ++i) {
                levels[i] = group && group->lines == static_cast<int>(key_count)
                                ? static_cast<int>(group->bits >> i & 1U)
                                : level_unknown;
            }
            return levels;
        }
        for (std::size_t i = 0; i < key_count; ++i) {
            const auto level = board->read(gpios[i]);
            levels[i] =
                level && (*level == level_down || *level == level_up) ? *level : level_unknown;
        }
        return levels;
    }

    // The levels at an earlier time of the board's clock, as the simulated board kept them.
    std::array<int, key_count> past_levels(Nanos at) const {
        std::array<int, key_count> levels{};
        levels.fill(level_unknown);
        const auto bits = board->read_past(past_lines, at);
        if (bits) {
            for (std::size_t i = 0; i < past_keys.size(); ++i) {
                levels[past_keys[i]] = static_cast<int>(*bits >> i & 1U);
            }
        }
        return levels;
    }

    // Reads the keys once at `now` and queues what happened since the last read, in time order;
    // on the simulated board the samples that fell due since the last one come first.
    void poll(Nanos now) {
        if (sampling == KeySampling::board_time) {
            catch_up(now);
        }
        sample(now, read_levels());
    }

    // The samples a sampling thread would have taken between the last one and `now`: one a
    // period (3 ms while a key is down, the idle poll while all are up) and at each time a key's
    // state changes by itself, each with the lines' levels at its time. A program that waits
    // reads about once a period itself: only a gap longer than half a period more is filled.
    void catch_up(Nanos now) {
        for (;;) {
            const Nanos period = all_up() ? idle_poll : poll_period;
            Nanos next = last_poll + period;
            const Nanos due = next_due();
            if (due > last_poll) {
                next = std::min(next, due);
            }
            if (next + period / 2 >= now) {
                return;
            }
            sample(next, past_levels(next));
        }
    }

    // One sample at `now` with these levels: queues, in time order, the repeats and holds that
    // came due, confirmed presses, releases.
    void sample(Nanos now, const std::array<int, key_count> &levels) {
        found.clear();
        for (std::size_t i = 0; i < key_count; ++i) {
            KeyState &k = keys[i];
            const Key key = key_lines[i].key;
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
                        plan_timed(k, timing, now);
                        found.push_back({now, i, {key, KeyAction::press, 0}});
                    }
                    break;
                case Phase::down:
                    if (k.hold_at <= now) {
                        found.push_back(
                            {k.hold_at, i, {key, KeyAction::hold, to_ms(k.hold_at - k.down_at)}});
                        k.hold_at = never;
                        k.hold_came = true;
                    }
                    if (k.next_repeat <= now) {
                        // Repeats that came due since the last sample come as one, the latest,
                        // which takes the place of the key's repeat still unread: a slow program
                        // is not left with a backlog that runs on after the key is let go.
                        const Nanos interval = timing.repeat_interval;
                        const Nanos due =
                            k.next_repeat + (now - k.next_repeat) / interval * interval;
                        found.push_back({due, i, {key, KeyAction::repeat, to_ms(due - k.down_at)}});
                        k.next_repeat = due + interval;
                    }
                    if (level == level_up) {
                        k.phase = Phase::up;
                        found.push_back(
                            {now, i, {key, KeyAction::release, to_ms(now - k.down_at)}});
                    }
                    break;
            }
        }
        std::stable_sort(found.begin(), found.end(),
                         [](const Timed &a, const Timed &b) { return a.at < b.at; });
        for (const Timed &t : found) {
            push(t.key, t.event);
        }
        last_poll = now;
        if (!found.empty()) {
            queued.notify_all();
        }
    }

    void push(std::size_t key, const KeyEvent &e) {
        KeyState &k = keys[key];
        if (e.action == KeyAction::repeat) {
            if (k.repeat_waiting) {
                const auto old = std::find_if(queue.rbegin(), queue.rend(), [&](const KeyEvent &q) {
                    return q.key == e.key && q.action == KeyAction::repeat;
                });
                if (old != queue.rend()) {
                    queue.erase(std::next(old).base());
                }
            }
            k.repeat_waiting = true;
        }
        if (queue.size() >= queue_max) {
            const KeyEvent &oldest = queue.front();
            if (oldest.action == KeyAction::repeat) {
                keys[static_cast<std::size_t>(oldest.key)].repeat_waiting = false;
            }
            queue.pop_front();
            ++dropped;
        }
        queue.push_back(e);
    }

    // The earliest time at which a key's state changes by itself: a press to confirm, a repeat
    // or a hold.
    Nanos next_due() const {
        Nanos due = never;
        for (const KeyState &k : keys) {
            if (k.phase == Phase::settling) {
                due = std::min(due, k.down_at + debounce);
            } else if (k.phase == Phase::down) {
                due = std::min({due, k.next_repeat, k.hold_at});
            }
        }
        return due;
    }

    bool all_up() const {
        return std::all_of(keys.begin(), keys.end(),
                           [](const KeyState &k) { return k.phase == Phase::up; });
    }

    std::optional<KeyEvent> take() {
        if (queue.empty()) {
            return std::nullopt;
        }
        const KeyEvent e = queue.front();
        queue.pop_front();
        if (e.action == KeyAction::repeat) {
            keys[static_cast<std::size_t>(e.key)].repeat_waiting = false;
        }
        return e;
    }

    void restart() {
        keys = {};
        queue.clear();
        last_poll = 0;
        last_poll = now();
    }

    // The sampling thread: a sample, then a sleep on the machine's clock until the next one (a
    // period on, or sooner where a key's state changes by itself), woken early to end or where
    // the settings change. While the board is closed it only waits, at the longest idle poll.
    void run() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            const Nanos now = this->now();
            Nanos wake = now + idle_poll_max;
            if (board->is_open()) {
                sample(now, read_levels());
                const Nanos due = next_due();
                const Nanos period = all_up() ? idle_poll : poll_period;
                wake = std::min(now + period, due > now ? due : never);
            }
            wake_sampler.wait_for(lock, std::chrono::nanoseconds(wake - now));
        }
    }

    // wait() where a thread samples: the events it queues, waited for on the machine's clock.
    // The board is looked at every longest idle poll, so that a wait for ever ends when it
    // closes.
    Result<std::optional<KeyEvent>> wait_for_thread(std::unique_lock<std::mutex> &lock,
                                                    int timeout_ms) {
        using Steady = std::chrono::steady_clock;
        const auto deadline = Steady::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
        for (;;) {
            if (auto e = take()) {
                return e;
            }
            if (!board->is_open()) {
                return fail(Errc::closed, "the board is closed");
            }
            const auto now = Steady::now();
            if (timeout_ms >= 0 && now >= deadline) {
                return std::optional<KeyEvent>{};
            }
            const auto look = now + std::chrono::nanoseconds(idle_poll_max);
            queued.wait_until(lock, timeout_ms < 0 ? look : std::min(look, deadline));
        }
    }

    Result<void> claim(bool partial) {
        auto group = board->claim_inputs(gpios, true);
        if (group) {
            grouped = true;
            return {};
        }
        grouped = false;
        if (group.error().lgpio == lg_bad_handle) {
            // No chip on the handle: no line can be claimed.
            if (!partial) {
                return std::unexpected(group.error());
            }
            claim_errors.push_back({key_lines[0].key, group.error()});
            return {};
        }
        // Claimed before on this chip: the group is still there, led by K1.
        const auto levels = board->read_group(gpios[0]);
        if (levels && levels->lines == static_cast<int>(key_count)) {
            grouped = true;
            return {};
        }
        for (const KeyLine &line : key_lines) {
            if (auto ok = board->claim_input(line.gpio, true); !ok) {
                if (!partial) {
                    Error e = ok.error();
                    e.message = "key " + std::string(line.name) + ": " + e.message;
                    return std::unexpected(std::move(e));
                }
                claim_errors.push_back({line.key, ok.error()});
            }
        }
        return {};
    }

    // The lines the board-time samples read: every key's but those that could not be claimed.
    void list_past_lines() {
        const bool none = std::any_of(claim_errors.begin(), claim_errors.end(),
                                      [](const KeyClaimError &e) {
                                          return e.error.lgpio == lg_bad_handle;
                                      });
        for (std::size_t i = 0; i < key_count && !none; ++i) {
            const bool failed = std::any_of(
                claim_errors.begin(), claim_errors.end(),
                [&](const KeyClaimError &e) { return e.key == key_lines[i].key; });
            if (!failed) {
                past_lines.push_back(gpios[i]);
                past_keys.push_back(i);
            }
        }
    }
};

Result<Keys> Keys::open(std::shared_ptr<Board> board, KeysOptions options) {
    if (!board) {
        return fail(Errc::invalid_argument, "Keys need a Board");
    }
    if (options.idle_poll_ms < idle_poll_min_ms || options.idle_poll_ms > idle_poll_max_ms) {
        return fail(Errc::out_of_range, "idle poll " + std::to_string(options.idle_poll_ms) +
                                            " ms is outside 3 to 100 ms");
    }
    const bool own_clock = static_cast<bool>(options.clock);
    KeySampling sampling = options.sampling;
    if (sampling == KeySampling::automatic) {
        sampling = !Board::reads_past() ? KeySampling::thread
                   : own_clock          ? KeySampling::calls
                                        : KeySampling::board_time;
    }
    if (sampling == KeySampling::board_time && (own_clock || !Board::reads_past())) {
        return fail(Errc::unsupported,
                    own_clock ? "keys sampled on the board's time cannot take a clock of their own"
                              : "this board keeps no past levels to sample the keys on its time");
    }
    auto state = std::make_unique<State>();
    state->board = std::move(board);
    state->clock = own_clock ? std::move(options.clock) : board_clock(state->board);
    state->sampling = sampling;
    state->timing_ms = options.timing;
    state->timing = timing_of(options.timing);
    state->idle_poll = static_cast<Nanos>(options.idle_poll_ms) * ns_per_ms;
    if (auto ok = state->claim(options.partial); !ok) {
        return std::unexpected(ok.error());
    }
    state->list_past_lines();
    state->restart();
    if (sampling == KeySampling::thread) {
        // The thread starts with every signal blocked, so that the program's own threads get
        // them (a handler of SIGTERM that interrupts the program's sleep, Python's Ctrl-C).
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        State *const s = state.get();
        try {
            state->sampler = std::thread([s] { s->run(); });
        } catch (const std::system_error &e) {
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
            return fail(Errc::io, std::string("cannot start the keys' sampling thread: ") +
                                         e.what());
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    return Keys(std::move(state));
}

Keys::Keys(std::unique_ptr<State> state) : state_(std::move(state)) {}
Keys::Keys(Keys &&other) noexcept = default;
Keys &Keys::operator=(Keys &&other) noexcept = default;
Keys::~Keys() = default;

Result<std::optional<KeyEvent>> Keys::wait(int timeout_ms) {
    if (!state_) {
        return fail(Errc::closed, "the keys have been moved");
    }
    std::unique_lock lock(state_->mutex);
    State &s = *state_;
    if (!s.board->is_open()) {
        return fail(Errc::closed, "the board is closed");
    }
    if (s.sampling == KeySampling::thread) {
        return s.wait_for_thread(lock, timeout_ms);
    }
    const Nanos begin = s.now();
    const Nanos deadline =
        timeout_ms < 0 ? never : begin + static_cast<Nanos>(timeout_ms) * ns_per_ms;
    for (Nanos now = begin;; now = s.now()) {
        s.poll(now);
        if (auto e = s.take()) {
            return e;
        }
        if (now >= deadline) {
            return std::optional<KeyEvent>{};
        }
        // A due time not after now is a press still to be confirmed whose line did not read (a
        // failed read): it waits for the next read like anything else, with no busy loop.
        const Nanos due = s.next_due();
        const Nanos period = s.all_up() ? s.idle_poll : poll_period;
        const Nanos wake = std::min({deadline, now + period, due > now ? due : never});
        if (wake > now) {
            // Through the board's sleep: on the simulated board its clock moves on by it.
            s.board->sleep(std::chrono::nanoseconds(wake - now));
        }
    }
}

std::optional<KeyEvent> Keys::poll() {
    if (!state_) {
        return std::nullopt;
    }
    std::lock_guard lock(state_->mutex);
    state_->poll(state_->now());
    return state_->take();
}

bool Keys::held(Key key) {
    const auto i = static_cast<std::size_t>(key);
    if (!state_ || i >= key_count) {
        return false;
    }
    std::lock_guard lock(state_->mutex);
    state_->poll(state_->now());
    return state_->keys[i].phase == Phase::down;
}

void Keys::set_timing(const KeyTiming &timing) {
    if (!state_) {
        return;
    }
    std::lock_guard lock(state_->mutex);
    State &s = *state_;
    s.timing_ms = timing;
    s.timing = timing_of(timing);
    for (KeyState &k : s.keys) {
        if (k.phase == Phase::down) {
            plan_timed(k, s.timing, s.last_poll);
        }
    }
    s.wake_sampler.notify_all();  // to sleep until the new times
}

KeyTiming Keys::timing() const {
    if (!state_) {
        return {};
    }
    std::lock_guard lock(state_->mutex);
    return state_->timing_ms;
}

Result<void> Keys::set_idle_poll(int ms) {
    if (ms < idle_poll_min_ms || ms > idle_poll_max_ms) {
        return fail(Errc::out_of_range,
                    "idle poll " + std::to_string(ms) + " ms is outside 3 to 100 ms");
    }
    if (!state_) {
        return fail(Errc::closed, "the keys have been moved");
    }
    std::lock_guard lock(state_->mutex);
    state_->idle_poll = static_cast<Nanos>(ms) * ns_per_ms;
    state_->wake_sampler.notify_all();
    return {};
}

int Keys::idle_poll() const {
    if (!state_) {
        return 0;
    }
    std::lock_guard lock(state_->mutex);
    return static_cast<int>(state_->idle_poll / ns_per_ms);
}

void Keys::restart() {
    if (!state_) {
        return;
    }
    std::lock_guard lock(state_->mutex);
    state_->restart();
    state_->wake_sampler.notify_all();
}

std::uint64_t Keys::dropped() const {
    if (!state_) {
        return 0;
    }
    std::lock_guard lock(state_->mutex);
    return state_->dropped;
}

KeySampling Keys::sampling() const {
    if (!state_) {
        return KeySampling::calls;
    }
    return state_->sampling;  // set once by open()
}

bool Keys::grouped() const {
    if (!state_) {
        return false;
    }
    std::lock_guard lock(state_->mutex);
    return state_->grouped;
}

std::vector<KeyClaimError> Keys::claim_errors() const {
    if (!state_) {
        return {};
    }
    std::lock_guard lock(state_->mutex);
    return state_->claim_errors;
}

}  // namespace lcdhat
