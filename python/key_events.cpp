// The keys of the compiled module: _lcdhat.Keys (wait for the next event, the keys held now, the
// timing) over the core's lcdhat::Keys, one for the process (board_up.h), which locks itself;
// lcdhat.Keys gives the events as KeyEvent objects with their Key and Action.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "lcdhat/keys.h"
#include "python/arguments.h"
#include "python/board_up.h"
#include "python/errors.h"
#include "python/module.h"

namespace py = pybind11;

namespace lcdhat_py {

namespace {

// A wait is cut into slices of this length, with the interpreter's lock taken between them: so
// that Ctrl-C (a signal that Python handles between slices) ends a wait that has no timeout.
// Other threads draw and send meanwhile: the keys share no lock with the panel. The keys are
// sampled whether a wait runs or not (lcdhat/keys.h): a tap while the program draws, sends or
// sleeps is queued.
constexpr int wait_slice_ms = 20;

// The longest timeout taken as a number of milliseconds; a longer one is as good as for ever.
constexpr double timeout_ms_max = 1e15;

class Keys {
public:
    Keys() {
        lcdhat::Result<std::shared_ptr<lcdhat::Keys>> opened;
        {
            const py::gil_scoped_release unlocked;
            opened = keys_open();
        }
        keys_ = value_or_raise(std::move(opened));
    }

    // (key, action, held_ms), or None.
    py::object wait(const py::object &timeout_arg) {
        long long remaining_ms = -1;  // for ever
        if (!timeout_arg.is_none()) {
            double timeout = std::numeric_limits<double>::quiet_NaN();
            try {
                timeout = number_arg(timeout_arg, "the timeout", 0,
                                     std::numeric_limits<double>::max(), "");
            } catch (py::value_error &) {
            }
            if (!(timeout >= 0) || !std::isfinite(timeout)) {
                throw py::value_error("the timeout is None or a number of seconds from 0, not " +
                                      std::string(py::repr(timeout_arg)));
            }
            remaining_ms = std::llround(std::min(timeout * 1000, timeout_ms_max));
        }
        for (;;) {
            const int slice =
                remaining_ms < 0
                    ? wait_slice_ms
                    : static_cast<int>(std::min<long long>(remaining_ms, wait_slice_ms));
            lcdhat::Result<std::optional<lcdhat::KeyEvent>> got;
            {
                const py::gil_scoped_release unlocked;
                got = keys_->wait(slice);
            }
            if (const std::optional<lcdhat::KeyEvent> e = value_or_raise(std::move(got))) {
                return py::make_tuple(std::string(lcdhat::key_name(e->key)),
                                      std::string(lcdhat::action_name(e->action)), e->held_ms);
            }
            if (remaining_ms >= 0) {
                remaining_ms -= slice;
                if (remaining_ms <= 0) {
                    return py::none();
                }
            }
            if (PyErr_CheckSignals() != 0) {
                throw py::error_already_set();
            }
        }
    }

    std::set<std::string> held() {
        std::set<std::string> names;
        {
            const py::gil_scoped_release unlocked;
            for (const lcdhat::KeyLine &line : lcdhat::key_lines) {
                if (keys_->held(line.key)) {
                    names.emplace(line.name);
                }
            }
        }
        return names;
    }

    void set_timing(const py::object &repeat_delay, const py::object &repeat_interval,
                    const py::object &hold) {
        const py::object given[] = {repeat_delay, repeat_interval, hold};
        int ms[3];
        bool fit = true;
        for (std::size_t i = 0; i < 3; ++i) {
            try {
                ms[i] = static_cast<int>(
                    int_arg(given[i], "a key time", 0, std::numeric_limits<int>::max()));
            } catch (py::value_error &) {
                fit = false;
            }
        }
        if (!fit) {
            throw py::value_error("key times are milliseconds from 0 to " +
                                  std::to_string(std::numeric_limits<int>::max()) +
                                  " (0 turns one off), not (" + std::string(py::str(given[0])) +
                                  ", " + std::string(py::str(given[1])) + ", " +
                                  std::string(py::str(given[2])) + ")");
        }
        const lcdhat::KeyTiming timing{static_cast<std::uint32_t>(ms[0]),
                                       static_cast<std::uint32_t>(ms[1]),
                                       static_cast<std::uint32_t>(ms[2])};
        const py::gil_scoped_release unlocked;  // a wait in another thread holds the keys
        keys_->set_timing(timing);
    }

    void set_idle_poll(const py::object &ms_arg) {
        // Checked here too, for the message that names Python's value as it was given.
        const std::string bound = "the idle poll is " +
                                  std::to_string(lcdhat::Keys::idle_poll_min_ms) + " to " +
                                  std::to_string(lcdhat::Keys::idle_poll_max_ms) + " milliseconds";
        const auto ms =
            static_cast<int>(int_arg(ms_arg, "the idle poll", lcdhat::Keys::idle_poll_min_ms,
                                     lcdhat::Keys::idle_poll_max_ms, bound.c_str()));
        lcdhat::Result<void> set;
        {
            const py::gil_scoped_release unlocked;
            set = keys_->set_idle_poll(ms);
        }
        value_or_raise(std::move(set));
    }

    std::uint64_t dropped() {
        const py::gil_scoped_release unlocked;  // a wait in another thread holds the keys
        return keys_->dropped();
    }

private:
    std::shared_ptr<lcdhat::Keys> keys_;
};

}  // namespace

void add_keys(py::module_ &m) {
    py::class_<Keys>(m, "Keys", R"doc(The board's eleven keys; lcdhat.Keys is the one to use.)doc")
        .def(py::init<>())
        .def("wait", &Keys::wait, py::arg("timeout") = py::none(),
             R"doc(The next key event as (key, action, held_ms), oldest first, or None when none
came within timeout seconds (None: wait for ever, 0: just look).)doc")
        .def("held", &Keys::held, "The names of the keys held down now, as a set.")
        .def("dropped", &Keys::dropped,
             R"doc(How many events were dropped, oldest first, from a full queue (256 events wait
at most) since the keys were opened.)doc")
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
nothing more while a wait runs.)doc");
}

}  // namespace lcdhat_py
