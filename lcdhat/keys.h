// The board's eleven keys as events: pressed, repeated while held, held long, let go.
//
//   auto board = lcdhat::Board::open_shared();
//   auto keys = lcdhat::Keys::open(*board);
//   while (auto e = keys->wait(-1)) {
//       if (*e && (*e)->action == lcdhat::KeyAction::press) use(lcdhat::key_name((*e)->key));
//   }
//
// The lines (lcdhat/wiring.h) are claimed as inputs with the pull-up, as one group where they
// can be, and read while a program waits in wait() (or calls poll() or held()): all eleven in
// one read every 3 ms while a key is down, every idle poll (3 to 100 ms) while every key is up,
// sleeping on the Board in between, so that waiting costs next to nothing and a program on the
// simulated board runs on its simulated time. A key pressed and let go entirely between two
// reads is not seen.
//
// A press counts once the key still reads down 10 ms after it was first seen down (and read
// down at every read in between): shorter pulses (contact bounce, a glitch) make no event. A
// key's time held is counted from when it was first seen down; the press is reported as soon
// as it is confirmed, with held_ms 0. Repeats that came due while the program was away come as
// one, the latest, and none while the last one is still unread. Events come oldest first.
//
// Time: the clock given in KeysOptions, the Board's clock where none is given (lcdhat/clock.h);
// a clock that goes back is held at the latest time read.
//
// Lifetime: a Keys shares its Board (std::shared_ptr); the lines it claimed are given back when
// the Board closes. It moves, it does not copy.
//
// Thread-safety: one mutex per Keys, held through each call (wait() holds it while it sleeps):
// calls may come from any thread, one at a time.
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

struct KeysOptions {
    Clock clock;  // empty: the Board's
    KeyTiming timing{};
    int idle_poll_ms = 3;
    // Where a line cannot be claimed: false fails open(); true opens anyway, that key reads as
    // neither up nor down, and claim_errors() says why.
    bool partial = false;
};

class LCDHAT_API Keys {
public:
    static constexpr int idle_poll_min_ms = 3;    // as often as while a key is down
    static constexpr int idle_poll_max_ms = 100;  // beyond: ordinary taps (~100 ms) missed
    static constexpr std::uint32_t debounce_ms = 10;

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
    // Reads the keys once, at the clock's time, and gives the oldest event queued, if any.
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

    bool grouped() const;  // the lines are read in one group read
    std::vector<KeyClaimError> claim_errors() const;

private:
    struct State;
    explicit Keys(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace lcdhat
