// lcdhat._sim, built into the tests' copy of the module only: the simulated board in the same
// process, powered up afresh, its keys moved, what its panel shows and what went over its link.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "lcdhat/board.h"
#include "lcdhat/wiring.h"
#include "python/board_up.h"
#include "python/module.h"
#include "sim/sim.h"
#include "tests/update/sent.h"

namespace py = pybind11;

namespace lcdhat_py {

namespace {

// An unknown name becomes a Python ValueError instead of an empty optional being dereferenced.
// press and release resolve the name first, so a misspelt key raises before the board is touched.
hatsim::Key key_named(const std::string &name) {
    const auto key = hatsim::key_from_name(name);
    if (!key) {
        throw py::value_error("no key " + name);
    }
    return *key;
}

}  // namespace

void add_sim_probe(py::module_ &m) {
    py::module_ sim = m.def_submodule("_sim", "The simulated board of the tests' module.");
    sim.def(
        "reset",
        [](std::vector<int> chips, bool spi) {
            // The package's threads that still read the board (the key readers of event loops
            // that have ended, each gone within its slice) end first: a Board is not closed under
            // the threads that use it (lcdhat/board.h).
            const py::object keys =
                py::module_::import("sys").attr("modules").attr("get")("lcdhat._keys");
            if (!keys.is_none()) {
                keys.attr("_stop_readers")();
            }
            // The module's board closed on the board that opened it, before that one is gone.
            forget_board();
            hatsim::BoardConfig config;
            config.gpiochips = std::move(chips);
            config.spi_present = spi;
            hatsim::reset(config);
        },
        py::arg("chips") = std::vector<int>{0}, py::arg("spi") = true,
        "Powers the board up afresh (simulated clock) and forgets the module's bring-up.");
    sim.def("now", &hatsim::now, "Simulated seconds since reset().");
    sim.def("frames", &hatsim::frames, "Full frames the panel received since reset().");
    sim.def(
        "view",
        [] {
            const std::vector<std::uint16_t> view = hatsim::view();
            py::array_t<std::uint16_t> out({hatsim::view_size, hatsim::view_size});
            std::copy(view.begin(), view.end(), out.mutable_data());
            return out;
        },
        "What a person sees on the panel: (240, 240) uint16 RGB565, indexed [y, x].");
    sim.def("clear_trace", &hatsim::clear_trace);
    sim.def(
        "sent",
        [] {
            const updatetest::Sent s = updatetest::decode(hatsim::trace());
            py::list windows;
            for (const updatetest::SentWindow &w : s.windows) {
                windows.append(py::make_tuple(w.window.xs, w.window.ys, w.window.xe, w.window.ye,
                                              w.pixel_bytes));
            }
            return py::make_tuple(windows, s.link_bytes);
        },
        "What went over the link since clear_trace(): ([(xs, ys, xe, ye, pixel_bytes), ...], "
        "link_bytes), windows ending one past their last column and row.");
    sim.def(
        "key_reads",
        [] {
            const std::vector<hatsim::TraceEntry> trace = hatsim::trace();
            return std::count_if(trace.begin(), trace.end(), [](const hatsim::TraceEntry &t) {
                return t.call == hatsim::Call::GroupRead || t.call == hatsim::Call::GpioRead;
            });
        },
        "Reads of the key lines (lgGroupRead, lgGpioRead) since clear_trace().");
    sim.def("press", [](const std::string &key, double at) { hatsim::press(key_named(key), at); });
    sim.def("release",
            [](const std::string &key, double at) { hatsim::release(key_named(key), at); });
    sim.def(
        "sleep",
        [](std::uint32_t ms) {
            lcdhat::Board::attach(-1).sleep(std::chrono::milliseconds(ms));
        },
        py::arg("milliseconds"), "Lets the board's clock run on.");
    sim.def("backlight_duty",
            [] { return hatsim::line(lcdhat::wiring::pin_backlight).pwm_duty; });
    sim.def("warnings", [] {
        std::vector<std::string> texts;
        for (const hatsim::Warning &w : hatsim::warnings()) {
            texts.push_back(w.text);
        }
        return texts;
    });
}

}  // namespace lcdhat_py
