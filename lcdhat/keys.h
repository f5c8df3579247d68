// The board's eleven keys as events: pressed, repeated while held, held long, let go.
//
//   auto board = lcdhat::Board::open_shared();
//   auto keys = lcdhat::Keys::open(*board);
//   while (auto e = keys->wait(-1)) {
//       if (*e && (*e)->action == lcdhat::KeyAction::press) use(lcdhat::key_name((*e)->key));
//   }
//
// The lines (lcdhat/wiring.h) are claimed as inputs with the pull-up, as one group where they
// can be, and sampled from open() on, whatever the program does meanwhile (a long transfer,
// drawing, a sleep): all eleven in one read every 3 ms while a key is down, every idle poll
// (3 to 100 ms) while every key is up. Every press, repeat, hold and release is queued with its
// time held, for wait() to give. How the samples are taken (KeysOptions::sampling):
//
//  - On a Raspberry Pi, by a thread of the Keys' own, started by open() and ended by the
//    destructor: it reads the lines and sleeps in between on the machine's clock, so that
//    waiting for keys costs next to nothing (under 2 % of a core at the 3 ms poll). wait()
//    waits for the thread's events.
//  - On hatsim's simulated board, at fixed steps of the board's time, by whichever call comes
//    next: the board's time moves only by the program's calls (without --realtime), so a
//    thread reading it would move it by its own reads and sleeps, at moments that differ from
//    run to run. Instead each call of the Keys first takes the samples that fell due since the
//    last one (one a period of board time: the reads this thread would have made), each with
//    the lines' levels at its time as the board kept them (Board::read_past): neither costs
//    the board any time nor shows in its trace, so a run is the same, frame for frame, as
//    without them; then it reads the lines as before. A tap during a 115 ms transfer, or
//    during a sleep, is queued with its times as the thread would have queued it. The same
//    under hatsim --realtime, where the simulated board is one that takes a call at a time. A
//    key held in hatsim's window is not kept with its times: the samples between two calls
//    take it as the later call finds it.
//  - With a clock of the caller's own on the simulated board, only at the calls (wait(),
//    poll(), held()): a key pressed and let go entirely between two calls is not seen.
//
// A press counts once the key still reads down 10 ms after it was first seen down (and read
// down at every read in between): shorter pulses (contact bounce, a glitch) make no event. A
// key's time held is counted from when it was first seen down; the press is reported as soon
// as it is confirmed, with held_ms 0. Repeats that came due while the program was away come as
// one, the latest: a repeat takes the place of its key's repeat still unread. Events come
// oldest first.
//
// The queue holds at most queue_max (256) events: past it the oldest is dropped, and counted
// in dropped(). (A repeat kept in place of the one before it is not counted.)
//
// Time: the clock given in KeysOptions, the Board's clock where none is given (lcdhat/clock.h);
// a clock that goes back is held at the latest time read.
//
// Lifetime: a Keys shares its Board (std::shared_ptr); the lines it claimed are given back when
// the Board closes. It moves, it does not copy; the sampling thread stays with it.
//
// Thread-safety: one mutex per Keys, held through each call and by the sampling thread for
// each sample (never while it sleeps): calls may come from any thread, one at a time. wait()
// lets the mutex go while it waits for the thread; on the simulated board it holds it while it
// sleeps on the board, as the samples are then taken by the waiting call. The sampling thread
// reads the Board beside the program's other threads (Board's reads take no lock); on the
// simulated board it is not started unless asked for (KeySampling::thread), and then the board
// must take calls from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "board/export.h"
#include "lcdhat/board.h"
#include "lcdhat/clock.h"
#include "lcdhat/error.h"
#include "lcdhat/wiring.h"

namespace lcdhat {

enum class KeyAction {
    press,    // the key went down (confirmed after the debounce time)
    release,  // the key went up; held_ms is how long it was down
    repeat,   // still down: the repeat delay after it went down, then every repeat interval
    hold,     // still down the hold time after it went down: once a press
};

// "press", "release", "repeat", "hold"; "?" for a value that is no action.
constexpr std::string_view action_name(KeyAction action) {
    switch (action) {
        case KeyAction::press:
            return "press";
        case KeyAction::release:
            return "release";
        case KeyAction::repeat:
            return "repeat";
        case KeyAction::hold:
            return "hold";
    }
    return "?";
}

struct KeyEvent {
    Key key;
    KeyAction action;
    std::uint32_t held_ms;  // how long the key had been down at the event; 0 for a press
};

// Milliseconds; 0 turns one off (a delay or interval of 0: no repeats; a hold of 0: no hold).
struct KeyTiming {
    std::uint32_t repeat_delay_ms = 500;
    std::uint32_t repeat_interval_ms = 100;
    std::uint32_t hold_ms = 1000;
};

// A key line that could not be claimed (KeysOptions::partial).
struct KeyClaimError {
    Key key;
    Error error;
};

// How the keys are sampled between the program's calls (see the top of this file).
enum class KeySampling {
    automatic,  // a thread on a real board; on the simulated board, on its time
    thread,     // a thread of the Keys' own, on any board
    board_time, // at steps of the board's time, taken by the next call: the simulated board only
    calls,      // only at the calls: wait(), poll(), held()
};

struct KeysOptions {
    Clock clock;  // empty: the Board's
    KeyTiming timing{};
    int idle_poll_ms = 3;
    // Where a line cannot be claimed: false fails open(); true opens anyway, that key reads as
    // neither up nor down, and claim_errors() says why.
    bool partial = false;
    // automatic: a thread on a real board; on the simulated board at steps of its time where
    // no clock is given (a clock given is taken to be another), only at the calls where one
    // is. board_time fails open() (unsupported) where the board keeps no past levels or a
    // clock is given.
    KeySampling sampling = KeySampling::automatic;
};

class LCDHAT_API Keys {
public:
    static constexpr int idle_poll_min_ms = 3;    // as often as while a key is down
    static constexpr int idle_poll_max_ms = 100;  // beyond: ordinary taps (~100 ms) missed
    static constexpr std::uint32_t debounce_ms = 10;
    static constexpr std::size_t queue_max = 256;  // events waiting; past it the oldest go

    // Claims the lines as one group; where they cannot be (lines claimed one by one before, by
    // this program or another), the group this chip has from an earlier claim, else each line
    // on its own.
    static Result<Keys> open(std::shared_ptr<Board> board, KeysOptions options = {});

    Keys(Keys &&other) noexcept;
    Keys &operator=(Keys &&other) noexcept;
    Keys(const Keys &) = delete;
    Keys &operator=(const Keys &) = delete;
    ~Keys();

    // The next event, oldest first, waiting at most timeout_ms for one (0 just looks, a
    // negative timeout waits for ever); nullopt where none came in time.
    Result<std::optional<KeyEvent>> wait(int timeout_ms);
    // Reads the keys once, at the clock's time (taking the samples due first, on the simulated
    // board), and gives the oldest event queued, if any.
    std::optional<KeyEvent> poll();
    // Whether the key is down now (debounced: from its press event to its release event).
    // Reads the keys, so events that come due are queued.
    bool held(Key key);

    // From presses then on and for keys held now.
    void set_timing(const KeyTiming &timing);
    KeyTiming timing() const;
    // out_of_range outside idle_poll_min_ms to idle_poll_max_ms, and nothing changes.
    Result<void> set_idle_poll(int ms);
    int idle_poll() const;

    // Every key as if up, no events queued: a key down now is reported as a new press.
    void restart();

    // Events dropped from the front of a full queue since open().
    std::uint64_t dropped() const;
    // How the keys are sampled: thread, board_time or calls (never automatic).
    KeySampling sampling() const;

    bool grouped() const;  // the lines are read in one group read
    std::vector<KeyClaimError> claim_errors() const;

private:
    struct State;
    explicit Keys(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace lcdhat
