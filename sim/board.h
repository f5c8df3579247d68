// The board model behind lgpio's functions: its handles, lines and claims, keys, SPI link and
// clock, and what each lgpio call does to them (board.cpp: the state and the clock;
// board_claims.cpp: claims and groups; board_calls.cpp: the calls), and the lock that lets one
// thread at a time into it (BoardTurn).
//
// Thread-safety: everything here is used with the board held (a BoardTurn on this thread), but
// lgGpioRead's quick read (sim/lgpio_calls.cpp), which reads only what the quick reader's own
// full read left (Board::quick_thread) and counts itself with plain atomic stores.
#pragma once

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "sim/clock_steps.h"
#include "sim/keys.h"
#include "sim/live_link.h"
#include "sim/pwm.h"
#include "sim/sim.h"
#include "sim/st7789.h"
#include "sim/trace.h"

namespace hatsim {

inline constexpr double forever = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------------------------------------
// The board's lock

// The calling thread, as a value that no other running thread has.
inline const void *this_thread() {
#if __has_builtin(__builtin_thread_pointer)
    return __builtin_thread_pointer();
#else
    return reinterpret_cast<const void *>(pthread_self());
#endif
}

// One thread at a time is in the board: every lgpio call and every look from sim.h holds it
// throughout, but for its waits on the real-time clock (BoardLetGo). A thread that holds it and
// comes in again (a frame's callback that looks at the view; an alert's callback on the
// real-time clock, which calls lgpio) goes on under the hold it has.
struct BoardLock {
    std::mutex mutex;
    std::atomic<const void *> holder{nullptr};  // the thread that holds it; read by any thread
    int depth = 0;                              // its holds, nested
};
inline constinit BoardLock the_board_lock{};

class BoardTurn {
public:
    BoardTurn() { take(); }
    explicit BoardTurn(std::defer_lock_t) {}
    ~BoardTurn() {
        if (held_) {
            give();
        }
    }
    BoardTurn(const BoardTurn &) = delete;
    BoardTurn &operator=(const BoardTurn &) = delete;

    void take() {
        const void *const me = this_thread();
        if (the_board_lock.holder.load(std::memory_order_relaxed) != me) {
            the_board_lock.mutex.lock();
            the_board_lock.holder.store(me, std::memory_order_relaxed);
        }
        ++the_board_lock.depth;
        held_ = true;
    }
    // take() where the board is free or this thread's already; false where another holds it.
    bool try_take() {
        const void *const me = this_thread();
        if (the_board_lock.holder.load(std::memory_order_relaxed) != me) {
            if (!the_board_lock.mutex.try_lock()) {
                return false;
            }
            the_board_lock.holder.store(me, std::memory_order_relaxed);
        }
        ++the_board_lock.depth;
        held_ = true;
        return true;
    }
    void give() {
        held_ = false;
        if (--the_board_lock.depth == 0) {
            the_board_lock.holder.store(nullptr, std::memory_order_relaxed);
            the_board_lock.mutex.unlock();
        }
    }
    bool held() const { return held_; }

private:
    bool held_ = false;
};

// Lets the board go, where this thread holds it, for as long as it lives: for a wait on the
// real-time clock, during which other threads' calls go on (as lgpio's do while one thread
// sleeps); the holds come back as they were.
class BoardLetGo {
public:
    BoardLetGo() {
        if (the_board_lock.holder.load(std::memory_order_relaxed) == this_thread()) {
            depth_ = the_board_lock.depth;
            the_board_lock.depth = 0;
            the_board_lock.holder.store(nullptr, std::memory_order_relaxed);
            the_board_lock.mutex.unlock();
        }
    }
    ~BoardLetGo() {
        if (depth_ != 0) {
            the_board_lock.mutex.lock();
            the_board_lock.holder.store(this_thread(), std::memory_order_relaxed);
            the_board_lock.depth = depth_;
        }
    }
    BoardLetGo(const BoardLetGo &) = delete;
    BoardLetGo &operator=(const BoardLetGo &) = delete;

private:
    int depth_ = 0;
};

// The board's wiring.
inline constexpr int gpio_backlight = 24;
inline constexpr int gpio_dc = 25;
inline constexpr int gpio_reset = 27;
inline constexpr int line_count = 54;  // lines of the header's gpiochip (every chip present)
inline constexpr int spi_device = 0, spi_channel = 0;
inline constexpr int i2c_bus = 1;

// lgpio's claim flags (lgpio.h's LG_SET_*).
inline constexpr int flag_rising_edge = 1;
inline constexpr int flag_falling_edge = 2;
inline constexpr int flag_active_low = 4;
inline constexpr int flag_open_drain = 8;
inline constexpr int flag_open_source = 16;
inline constexpr int flag_pull_up = 32;
inline constexpr int flag_pull_down = 64;
inline constexpr int flag_pull_none = 128;

// The key on each line, as an index of the Key enumeration, or -1: a read looks it up at once.
constexpr std::array<int, line_count> key_index_of_lines() {
    std::array<int, line_count> index{};
    index.fill(-1);
    for (const KeyWiring &w : wiring) {
        index[static_cast<std::size_t>(w.gpio)] = static_cast<int>(w.key);
    }
    return index;
}
inline constexpr std::array<int, line_count> key_of_line = key_index_of_lines();

// lgpio's limits.
inline constexpr std::size_t handle_slots = 1024;  // LG_HDL_SLOTS: handles of every kind
inline constexpr int spi_count_max = 1 << 16;      // LG_MAX_SPI_DEVICE_COUNT
inline constexpr int i2c_address_max = 0x7F;       // LG_MAX_I2C_ADDR
inline constexpr int gpio_v2_lines_max = 64;       // the kernel's GPIO_V2_LINES_MAX a request

// spidev's default buffer: a longer transfer fails on a Pi unless the module is told otherwise.
inline constexpr std::size_t spidev_default_buffer = 4096;
inline constexpr double bits_per_byte = 8;

enum class HandleKind { chip, spi, i2c, notify, closed };
struct Handle {
    HandleKind kind;
    double speed = 0;  // SPI: bits per second
    int chip = -1;     // a chip's: the number it was opened by
};

// lgGpiochipClose waits this long for the chip's PWM and alert threads to stop (lgGpio.c's
// usleep(100000)).
inline constexpr double chip_close_wait = 0.1;

struct Line {
    LineMode mode = LineMode::unclaimed;
    int owner = -1;  // the chip handle that claimed it
    int flags = 0;
    int level = 0;  // driven, on the wire (active-low applied)
    SoftPwm pwm;
    // The claim the line belongs to, as lgpio's line table has it: the first line of the claim
    // (the group's leader), the line's place in it and the claim's size. lgpio leaves `offset`
    // as it was when the line is given up, and lgGroupRead looks at it even then; it is kept
    // for the handle that last claimed the line (lgpio keeps one table per handle: a line that
    // another handle claimed reads as never claimed, offset 0, in this model).
    int leader = -1;
    int offset = 0;
    int group_size = 0;
    int offset_handle = -1;
    // Claimed for alerts (lgGpioClaimAlert): the edges watched, LG_RISING_EDGE | LG_FALLING_EDGE;
    // 0 for any other claim.
    int edges = 0;

    int active_low() const { return (flags & flag_active_low) != 0 ? 1 : 0; }
    bool in_group() const { return mode != LineMode::unclaimed && group_size > 1; }
};

// Whether the kernel takes a line request with these flags for a line of this mode.
bool kernel_takes(int flags, LineMode mode);

// An SPI transfer that lgSpiWrite accepted: its bytes and the DC line's level as it began.
struct SpiTransfer {
    int result;  // the byte count, or lgpio's error code (then nothing is sent)
    std::span<const std::uint8_t> bytes;
    int dc = -1;
};

inline constexpr int quick_nobody_value = std::numeric_limits<int>::min();
// What lgGpioRead's quick reads look at (see Board::on_quick_thread's comment). What a
// quick read of each line gives, as the last full read left the board (kept while the budget
// is not 0): the handle that has claimed the line, and the line's level as that handle reads
// it; quick_nobody where a read of the line goes the full way (a line not claimed, or one whose
// PWM may be running: its edges are run by the full read). No open chip's handle is
// quick_nobody, so a read with that number as its handle gets what the full read gives it:
// LG_BAD_HANDLE, which those lines hold as their level. Both in one atomic word (relaxed:
// a plain load), as a quick read looks at its line before it knows whether its thread is the
// reader's: the owner in the low half, the level in the high half.
struct QuickLine {
    static constexpr std::uint64_t pack(int owner, int level) {
        return std::uint64_t{static_cast<std::uint32_t>(level)} << 32 |
               static_cast<std::uint32_t>(owner);
    }
    static int owner_of(std::uint64_t w) { return static_cast<int>(static_cast<std::uint32_t>(w)); }
    static int level_of(std::uint64_t w) { return static_cast<int>(w >> 32); }
    void set(int owner, int level) { word.store(pack(owner, level), std::memory_order_relaxed); }

    std::atomic<std::uint64_t> word{pack(quick_nobody_value, error::bad_handle)};
};
inline constexpr int quick_nobody = quick_nobody_value;
struct QuickReads {
    std::atomic<std::uint64_t> reads{0};
    std::atomic<std::uint64_t> budget{0};
    std::atomic<const void *> thread{nullptr};  // the quick reader
    std::array<QuickLine, line_count> lines{};
};
alignas(64) inline constinit QuickReads quick{};  // its counters in one cache line

struct Board {
    BoardConfig config;
    bool configured = false;
    bool realtime = false;
    double sim_time = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    std::vector<Handle> handles;
    std::array<Line, line_count> lines{};
    std::uint64_t pwm_lines = 0;  // a bit for each line whose PWM may be running
    static_assert(line_count <= 64);
    // No PWM has an edge before this time; -forever after a PWM was set, started or stopped.
    double pwm_due = forever;
    // An lgpio call is being carried out (by the thread that holds the board).
    bool in_call = false;
    SpiState spi;
    KeySchedule keys;
    Trace trace;
    St7789 panel;
    bool reset_held = false;

    double stop_time = forever;
    std::function<void()> stop_handler;

    // lgGpioRead answers a claimed line at once (a quick read) while fewer than quick.budget
    // reads have been made so: the reads that begin before quick_limit() and the keys' next
    // event as the last full read left them (0 after any other call, and where something may
    // have changed since: a reset, a new stop time, a key scheduled). A quick read only counts
    // itself in quick.reads; settle() adds their cost to the clock and the trace's count, with the
    // result that adding call_cost read by read gives (sim/clock_steps.h).
    //
    // Quick reads are made by one thread, quick.thread: the first whose full read opened them. It
    // alone writes quick.reads and quick.lines, so that a quick read takes no lock and no atomic
    // read-modify-write; any other thread's reads go the full way, and its calls close the quick
    // reads (quick.budget 0) as the quick reader's own do. The quick reader's count waits for its
    // next full call to be settled; until then now() counts it in.
    //
    // They lie outside the Board (there is one board), all in one place (QuickReads, above),
    // which a quick read reaches without first loading where the board is. An ending signal's
    // handler closes them too (sim/report.cpp), so that a quick read need not look for a
    // signal.
    static bool on_quick_thread() {
        return quick.thread.load(std::memory_order_relaxed) == this_thread();
    }

    std::string report_path;
    std::string frames_dir;

    // Powers the board up afresh with `c` (see reset()). Throws std::system_error when the
    // trace file cannot be opened.
    void power_up(const BoardConfig &c);

    double now() const {
        if (realtime) {
            return real_now();
        }
        const std::uint64_t reads = pending_quick_reads();
        return reads == 0 ? sim_time : after_calls(sim_time, reads);
    }
    std::uint64_t pending_quick_reads() const {
        return quick.reads.load(std::memory_order_relaxed);
    }
    // Adds the quick reads made so far to the clock and the trace's count: on the quick reader's
    // thread, as its count is its own.
    void settle() {
        const std::uint64_t reads = pending_quick_reads();
        if (reads != 0 && quick.thread.load(std::memory_order_relaxed) == this_thread()) {
            sim_time = after_calls(sim_time, reads);
            trace.count(reads);
            const std::uint64_t budget = quick.budget.load(std::memory_order_relaxed);
            quick.budget.store(budget > reads ? budget - reads : 0, std::memory_order_relaxed);
            quick.reads.store(0, std::memory_order_relaxed);
            if (pending_signal != 0) {
                quick.budget.store(0, std::memory_order_relaxed);  // as the handler left it
            }
        }
    }
    // Where a full read ends: the quick reads that may follow it, and what they give.
    void open_quick_reads();
    // Where the board changes between calls (a key scheduled, a stop time set): the next read
    // goes the full way.
    void close_quick_reads() {
        settle();
        quick.budget.store(0, std::memory_order_relaxed);
    }
    // Time that a call takes: simulated only.
    void cost(double seconds);
    // Time that passes on the board: simulated, or slept for real.
    void pass(double seconds);
    // Calls the stop handler, or throws Stopped; the stop time is cleared first.
    void stop();
    // The stop time; -forever where every call must go the full way: a real-time clock, a
    // trace kept, or hatsim's window connected. (A PWM's edges change only its own line, which
    // quick reads leave alone: they do not end the quick reads of the other lines.)
    double quick_limit() const {
        if (realtime || trace.keeping() || linked_area) {
            return -forever;
        }
        return stop_time;
    }

    bool is(int handle, HandleKind kind) const;
    static bool valid_line(int gpio) { return gpio >= 0 && gpio < line_count; }
    Line &at(int gpio) { return lines[static_cast<std::size_t>(gpio)]; }
    LineState seen(int gpio) const;
    // The level on a line as the board's wiring sees it.
    int level(int gpio) {
        return level_with(gpio, [this](Key key) { return keys.down(key, now()); });
    }
    // The same while no key event is due (the clock before keys.next()).
    int level_between_key_events(int gpio) {
        return level_with(gpio, [this](Key key) { return keys.down_now(key); });
    }
    bool backlight_lit() const;
    // Runs the edges of every PWM up to time t.
    void run_pwm(double t);

    // What each lgpio call does, at the time `t` that it began; each returns the call's result.
    int open_chip(int chip);
    int close_chip(int handle, double t);
    // lgGpioGetChipInfo: the chip's line count, kernel name and label.
    int chip_info(int handle, std::uint32_t *lines, std::string *name, std::string *label) const;
    int claim(int handle, int gpio, LineMode mode, int flags, int level, double t);
    int read(int handle, int gpio, double t);
    int write(int handle, int gpio, int level, double t);
    int tx_pwm(int handle, int gpio, float frequency, float duty, int offset, int cycles, double t);
    int open_spi(int device, int channel, int speed, int flags);
    // lgSpiWrite in two steps: the checks (a refused transfer is reported as a warning), then,
    // after the call has been traced, the bytes on the link.
    SpiTransfer check_spi_write(int handle, const char *buffer, int count, double t);
    void send(int handle, const SpiTransfer &transfer, double t);
    int open_i2c(int bus, int address, int flags);
    void sleep(double seconds, double t);
    // lgGroupClaimInput and lgGroupRead: several lines claimed in one request, the first of
    // them the group's leader, and read all at once through it.
    int group_claim_input(int handle, int flags, int count, const int *gpios, double t);
    // lgpio's and the kernel's refusal of a request for several lines, 0 where they take it.
    int group_refused(int flags, int count, const int *gpios, LineMode mode);
    int group_read(int handle, int gpio, std::uint64_t *bits);
    // The levels that lgGpioRead would have given the handle on each line at time t (at most
    // the board's time): bit i for gpios[i]. Neither traced nor timed (sim/past_levels.cpp).
    int levels_at(int handle, std::span<const int> gpios, double t, std::uint64_t *bits);
    // The further calls of lgpio (sim/lgpio_board.cpp).
    int free_line(int handle, int gpio, double t);  // lgGpioFree and lgGroupFree
    int group_claim_output(int handle, int flags, int count, const int *gpios, const int *levels,
                           double t);
    int group_write(int handle, int gpio, std::uint64_t bits, std::uint64_t mask, double t);
    int tx_pulse(int handle, int gpio, int on_us, int off_us, int offset_us, int cycles, double t);
    int tx_busy(int handle, int gpio, int kind) const;
    int claim_alert(int handle, int flags, int edges, int gpio, double t);
    // lgGpioGetMode's answer (lgGpioGetLineInfo's flags): the kernel's flags of the line and
    // lgpio's claim as bits 8 to 11; lgpio's error where there is none.
    int line_mode(int handle, int gpio) const;
    int close_handle(int handle, HandleKind kind);  // lgSpiClose, lgI2cClose, lgNotifyClose
    int open_handle(HandleKind kind);               // lgNotifyOpen: the handle, or -1

private:
    // t after `calls` calls of call_cost each, as adding them one by one gives. The quick reads
    // stay within the steps of one sum from where they began (even_steps); where other
    // threads' calls have moved the clock since, the sum is made in as many parts as it takes.
    static double after_calls(double t, std::uint64_t calls) {
        while (calls != 0) {
            const std::uint64_t even = std::min(calls, even_steps(t, call_cost));
            if (even == 0) {
                t += call_cost;
                --calls;
            } else {
                t = after_steps(t, call_cost, even);
                calls -= even;
            }
        }
        return t;
    }
    double real_now() const;
    int open(Handle h);
    GpioChip described_chip(int number) const;
    // An output's level is the one driven. On an input a key pulls its line low while down
    // (key_down: in the schedule; or held in hatsim's window); the pull-up holds it high
    // otherwise; without the pull-up the line floats and reads 0.
    template <typename KeyDown>
    int level_with(int gpio, KeyDown key_down) {
        const Line &l = at(gpio);
        switch (l.mode) {
            case LineMode::output:
                return l.level;
            case LineMode::input:
                break;
            case LineMode::unclaimed:
                return 0;
        }
        if (!(l.flags & flag_pull_up)) {
            return 0;
        }
        const int key = key_of_line[static_cast<std::size_t>(gpio)];
        return key >= 0 && (key_down(static_cast<Key>(key)) || link_key_held(static_cast<Key>(key)))
                   ? 0
                   : 1;
    }
    void drive(int gpio, int level, double time);
    void update_reset(double time);
    LineMode mode_for(int handle, int gpio) const;
    void free(int handle, int gpio, double t);
    int request(int handle, int gpio, LineMode mode, int flags, int level, double t);
    int set_as(int handle, int gpio, LineMode mode, int flags, int level, double t);
    int pulse(int handle, int gpio, int on_us, int off_us, int offset_us, int cycles,
              double frequency, double duty, double t);
};

// The one board. Never destroyed: programs may call lgpio from their own exit handlers.
Board &board();

}  // namespace hatsim
