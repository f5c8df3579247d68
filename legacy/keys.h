// The board's eleven keys as events: pressed, repeated while held, held long, let go.
//
//   Lgpio_export();
//   Keys_Init();
//   for (Key_Event e; Keys_wait(e, -1);) {
//       if (e.action == Key_Action::press) std::printf("%s\n", Key_name(e.key));
//   }
//
// The keys are sampled from Keys_Init on, whatever the program does meanwhile (a long
// transfer, drawing, a sleep): all eleven lines in one read every 3 ms while a key is down,
// every idle poll (Keys_set_idle_poll) while every key is up. On a Raspberry Pi a thread of
// the keys' own reads them and sleeps in between, so that waiting costs next to nothing; on the
// simulated board the samples are taken at the same steps of the board's time by the next
// call of this header, from the levels the board kept (lcdhat/keys.h says why). Every press,
// repeat, hold and release waits in a queue of at most 256 events for Keys_wait; past that the
// oldest is dropped.
//
// A press counts once the key still reads down 10 ms after it was first seen down (and read
// down at every read in between): shorter pulses (contact bounce, a glitch) make no event. A
// key's time held is counted from when it was first seen down; the press itself is reported as
// soon as it is confirmed, with held_ms 0. Not for use from several threads at once (the
// sampling thread is the keys' own: it takes the lock of lcdhat::Keys for each sample).
//
// In the compatibility layer: a thin layer over lcdhat::Keys (lcdhat/keys.h) on the chip that
// Lgpio_export opened, timed on the board's clock; the types are the core's, under the names
// programs written for this header know.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "board/export.h"
#include "lcdhat/keys.h"
#include "lcdhat/wiring.h"

using Key = lcdhat::Key;
using Key_Action = lcdhat::KeyAction;
using Key_Event = lcdhat::KeyEvent;

// "press", "release", "repeat", "hold"; "?" for a value that is no action.
constexpr const char *Key_action_name(Key_Action action) {
    return lcdhat::action_name(action).data();
}

// The key wiring of the board (lcdhat/wiring.h): each key's name, as the demo prints it, and
// the GPIO line it pulls low while held (the lines are inputs with the pull-up on). In the
// order of Key.
using Key_Line = lcdhat::KeyLine;
inline constexpr std::size_t Key_count = lcdhat::key_count;
inline constexpr const std::array<Key_Line, Key_count> &Key_lines = lcdhat::key_lines;

// The GPIO line of a key (-1 for a value that is no key).
constexpr int Key_gpio(Key key) {
    return lcdhat::key_gpio(key);
}

// Claims the eleven lines as inputs with the pull-up, after Lgpio_export. Where they cannot be
// claimed as one group (a line already claimed on its own, for instance by the demo's
// Key_Init), they are claimed and read one by one instead; a line that cannot be claimed at all
// is reported on standard output. Calling it again claims nothing anew and starts the keys
// afresh: events not yet read are dropped, and a key down then is reported as a new press.
LCDHAT_API void Keys_Init();

// The next event, oldest first. Waits at most timeout_ms for one: 0 just looks, a negative
// timeout waits for ever. Returns false, with `event` untouched, when none came in time.
// Calls Keys_Init first where it has not been called.
LCDHAT_API bool Keys_wait(Key_Event &event, int timeout_ms);

// Whether the key is down now (debounced: true from its press event to its release event).
// Reads the keys, so events that come due are queued for Keys_wait.
LCDHAT_API bool Key_held(Key key);

// "K1", "K2", "K3", "K4", "L", "R", "UP", "DOWN", "LEFT", "RIGHT", "Center"; "?" for a value
// that is no key.
LCDHAT_API const char *Key_name(Key key);

// Repeat delay, repeat interval and hold time in milliseconds: 500, 100 and 1000 until changed.
// 0 turns that one off (a delay or interval of 0: no repeats; a hold time of 0: no hold event).
// Negative times are refused with a message, and nothing changes. Applies to presses from then
// on and to keys held now.
LCDHAT_API void Keys_set_timing(int repeat_delay_ms, int repeat_interval_ms, int hold_ms);

// How often, in milliseconds, the lines are read while every key is up (none seen down,
// settling or held): 3 until changed, like the reads while a key is down. Reading less often
// wakes the sampling less often, which is most of what waiting costs. The
// price: with an idle poll of N ms a press is reported at most N + 10 ms after it began (N ms
// until a read sees it, then the 10 ms debounce), and a press shorter than about N + 10 ms may
// be missed. Once a key is seen down the lines are read every 3 ms again until every key is up,
// so the debounce, repeats, holds and release times keep their precision. A value outside 3 to
// 100 is refused with a message, and nothing changes. Keys_Init does not reset it.
inline constexpr int Keys_idle_poll_min_ms = lcdhat::Keys::idle_poll_min_ms;
inline constexpr int Keys_idle_poll_max_ms = lcdhat::Keys::idle_poll_max_ms;
LCDHAT_API void Keys_set_idle_poll(int ms);
