// The module's keys: lcdhat.Keys (wait for the next event, the keys held now, the timing) and
// lcdhat.KeyEvent, over the library's key events.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "keys/keys.h"
#include "python/board_up.h"
#include "python/module.h"

namespace py = pybind11;

namespace lcdhat_py {

namespace {

// A wait is cut into slices of this length, with the board lock and the interpreter's lock
// let go between them: so that other threads can draw and send while one waits for a key, and
// Ctrl-C (a signal that Python handles between slices) ends a wait that has no timeout.
constexpr int wait_slice_ms = 20;

// A plain value that owns its two texts, so it stays valid after later events. The defaulted
// comparison covers all three fields, and __hash__ below hashes the same three. A field added here
// must be added to that hash as well, so that events that compare equal keep equal hashes.
struct KeyEvent {
    std::string key;
    std::string action;
    std::uint32_t held_ms;
    bool operator==(const KeyEvent &) const = default;
};

// Holds no data of its own: the key state lives in the library and is guarded by board_lock. Every
// Keys object therefore reads from the same source, and timing set through one of them applies to
// them all.
class Keys {
public:
    Keys() {
        const ConsoleOrder console;
        std::optional<std::string> failed;
        {
            // The interpreter's lock is let go first and the board lock taken second, so at the
            // end of the block they are undone in reverse. A thread thus gives up board_lock
            // before it waits for the interpreter again, and cannot deadlock with one that holds
            // the interpreter and waits for the board.
            const py::gil_scoped_release unlocked;
            const std::lock_guard lock(board_lock);
            failed = open_chip();
            if (!failed) {
                Keys_Init();
            }
        }
        // The failure leaves the block as plain text because raising a Python exception needs the
        // interpreter's lock, which is held again here.
        if (failed) {
            PyErr_SetString(PyExc_OSError, failed->c_str());
            throw py::error_already_set();
        }
    }

    std::optional<KeyEvent> wait(std::optional<double> timeout) {
        long long remaining_ms = -1;  // for ever
        if (timeout) {
            // NaN fails every comparison, so the negated test refuses it together with negative
            // numbers; infinity needs the separate check.
            if (!(*timeout >= 0) || !std::isfinite(*timeout)) {
                throw py::value_error("the timeout is None or a number of seconds from 0, not " +
                                      std::string(py::str(py::float_(*timeout))));
            }
            // Rounded to the nearest millisecond: 0.25 gives 250, while 0.0004 gives 0 and so
            // becomes a single look.
            remaining_ms = std::llround(*timeout * 1000);
        }
        for (;;) {
            // A timeout of 50 ms is waited as 20, 20 and 10; a timeout of 0 gives one slice of 0.
            // A slice is never longer than what remains, so the remainder ends at exactly 0 and
            // cannot turn into the -1 that means for ever.
            const int slice =
                remaining_ms < 0
                    ? wait_slice_ms
                    : static_cast<int>(std::min<long long>(remaining_ms, wait_slice_ms));
            Key_Event e{};
            bool got = false;
            {
                const ConsoleOrder console;
                const py::gil_scoped_release unlocked;
                const std::lock_guard lock(board_lock);
                got = Keys_wait(e, slice);
            }
            if (got) {
                return KeyEvent{Key_name(e.key), Key_action_name(e.action), e.held_ms};
            }
            // The time left is counted in slices, not read from a clock.
            if (remaining_ms >= 0) {
                remaining_ms -= slice;
                if (remaining_ms <= 0) {
                    return std::nullopt;
                }
            }
            // Signal handlers are Python code, so this stands outside the block that released the
            // interpreter's lock. A handler that raises, as Ctrl-C does by default, leaves its
            // exception set, and the throw carries it to the caller.
            if (PyErr_CheckSignals() != 0) {
                throw py::error_already_set();
            }
        }
    }

    // Keeps the interpreter's lock while it waits for board_lock. A wait() in another thread
    // delays it by about one slice, since wait() lets the board go between slices.
    std::set<std::string> held() {
        std::set<std::string> names;
        const std::lock_guard lock(board_lock);
        for (const Key_Line &line : Key_lines) {
            if (Key_held(line.key)) {
                names.insert(line.name);
            }
        }
        return names;
    }

    // All three times are passed on at each call. With the defaults bound below,
    // set_timing(hold_ms=0) turns hold events off and also puts the repeat delay and interval back
    // to 500 and 100.
    void set_timing(int repeat_delay_ms, int repeat_interval_ms, int hold_ms) {
        if (repeat_delay_ms < 0 || repeat_interval_ms < 0 || hold_ms < 0) {
            throw py::value_error("key times are milliseconds from 0 (0 turns one off), not (" +
                                  std::to_string(repeat_delay_ms) + ", " +
                                  std::to_string(repeat_interval_ms) + ", " +
                                  std::to_string(hold_ms) + ")");
        }
        const std::lock_guard lock(board_lock);
        Keys_set_timing(repeat_delay_ms, repeat_interval_ms, hold_ms);
    }

    void set_idle_poll(int ms) {
        // Checked here, to refuse with an exception rather than the library's console line.
        if (ms < Keys_idle_poll_min_ms || ms > Keys_idle_poll_max_ms) {
            throw py::value_error("the idle poll is " + std::to_string(Keys_idle_poll_min_ms) +
                                  " to " + std::to_string(Keys_idle_poll_max_ms) +
                                  " milliseconds, not " + std::to_string(ms));
        }
        const std::lock_guard lock(board_lock);
        Keys_set_idle_poll(ms);
    }
};

}  // namespace

// KeyEvent is registered before Keys so that the generated signature of wait() can name the Python
// type.
void add_keys(py::module_ &m) {
    py::class_<KeyEvent>(m, "KeyEvent", R"doc(One key event.

key: "K1", "K2", "K3", "K4", "L", "R", "UP", "DOWN", "LEFT", "RIGHT" or "Center".
action: "press", "release", "repeat" (still held: after the repeat delay, then every repeat
interval) or "hold" (held for the hold time: once a press).
held_ms: how long the key had been down at the event (0 for a press).)doc")
        .def(py::init<std::string, std::string, std::uint32_t>(), py::arg("key"), py::arg("action"),
             py::arg("held_ms") = 0)
        .def_readonly("key", &KeyEvent::key)
        .def_readonly("action", &KeyEvent::action)
        .def_readonly("held_ms", &KeyEvent::held_ms)
        .def("__eq__", [](const KeyEvent &a, const KeyEvent &b) { return a == b; })
        .def("__hash__",
             [](const KeyEvent &e) { return py::hash(py::make_tuple(e.key, e.action, e.held_ms)); })
        .def("__repr__", [](const KeyEvent &e) {
            // repr() quotes the texts as Python would: KeyEvent(key='K1', action='press',
            // held_ms=0).
            return "KeyEvent(key=" + std::string(py::repr(py::str(e.key))) +
                   ", action=" + std::string(py::repr(py::str(e.action))) +
                   ", held_ms=" + std::to_string(e.held_ms) + ")";
        });

    py::class_<Keys>(m, "Keys", R"doc(The board's eleven keys as events.

Keys() opens the GPIO chip where no Panel has, and claims the keys' lines (OSError with lgpio's
reason where the chip cannot be opened). The keys are read while a program waits in wait() or
asks held(): a press and release that both fall between two calls are not seen, so call wait()
(timeout 0 just looks) at least every few tens of milliseconds where short taps matter.
A press counts once the key has stayed down 10 ms.)doc")
        .def(py::init<>())
        .def("wait", &Keys::wait, py::arg("timeout") = py::none(),
             R"doc(The next key event, oldest first, or None when none came within timeout seconds
(None: wait for ever, 0: just look). Other threads may use the panel meanwhile.)doc")
        .def("held", &Keys::held, "The names of the keys held down now, as a set.")
        .def("set_timing", &Keys::set_timing, py::arg("repeat_delay_ms") = 500,
             py::arg("repeat_interval_ms") = 100, py::arg("hold_ms") = 1000,
             R"doc(The repeat delay, repeat interval and hold time in milliseconds (500, 100 and
1000 until changed); 0 turns one off.)doc")
        .def("set_idle_poll", &Keys::set_idle_poll, py::arg("ms"),
             R"doc(How often the keys are read while every key is up, 3 to 100 milliseconds (3 until
changed; ValueError outside). Fewer reads wake the program less often; the price is that a press
is reported up to ms + 10 ms after it began, and one shorter than about ms + 10 ms may be
missed. Once a key is down they are read every 3 ms again. wait() looks at the keys at least
every 20 ms to let other threads use the board, so in Python an idle poll beyond 20 ms saves
nothing more.)doc");
}

}  // namespace lcdhat_py
