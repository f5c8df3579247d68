// The compiled part of the Python package lcdhat (lcdhat._lcdhat): the classes and helpers
// shared by its sources: the panel and colours.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "lcdhat/canvas.h"
#include "lcdhat/panel.h"
#include "python/convert.h"

namespace lcdhat_py {

// An (r, g, b) sequence of 0 to 255 each, an RGB565 integer, or a colour name that Pillow's
// ImageColor knows ("red", "#ff8000"), as RGB565.
std::uint16_t color_from(const pybind11::handle &color);

// The panel: drawing into a frame of its own (a canvas, high byte first, in the rotation asked)
// and sending it through the core's panel, which this module brings up once (board_up.h).
// Every call after close() raises ValueError; which Panel may be open at a time is the Python
// package's business.
class Panel {
public:
    Panel(const pybind11::handle &rotation, const pybind11::handle &spi_hz);
    int rotation() const;
    void show(const pybind11::object &picture, bool full);
    static pybind11::array frame(const pybind11::object &self);
    void update(bool full);
    void clear(const pybind11::object &color);
    void backlight(const pybind11::handle &percent);
    int text(const pybind11::handle &x, const pybind11::handle &y, const pybind11::handle &text,
             const pybind11::handle &size, const pybind11::object &color,
             const pybind11::object &font);
    pybind11::tuple measure_text(const pybind11::handle &text, const pybind11::handle &size,
                                 const pybind11::object &font);
    void image(const pybind11::object &path, const pybind11::handle &x, const pybind11::handle &y);
    void image_fit(const pybind11::object &path, const pybind11::handle &x,
                   const pybind11::handle &y, const pybind11::handle &width,
                   const pybind11::handle &height);
    // Ends the panel's use; blank: first the frame black and sent, and the backlight off.
    void close(bool blank);
    bool closed() const { return closed_; }

private:
    void check_open() const;
    // Sends the frame: all of it, or what differs from what the panel holds. Holds frame_lock_;
    // called with the interpreter's lock released.
    lcdhat::Result<void> send(bool full);

    std::shared_ptr<lcdhat::Panel> panel_;
    // The canvas is not thread-safe (lcdhat/canvas.h): this lock is held around every use of it
    // from C++ (drawing, storing a picture, reading it to send). Whoever holds it never waits
    // for the interpreter's lock.
    std::mutex frame_lock_;
    lcdhat::Wire_Canvas canvas_;
    Frame frame_{};
    std::vector<std::uint16_t> outgoing_;  // the frame in the machine's order, for the core
    bool closed_ = false;
};

// RGB565 both ways for the package: rgb(value), pack565(rgb array), widen565(values array).
void add_colors(pybind11::module_ &m);

// The keys: _lcdhat.Keys, whose events are (key, action, held_ms) tuples.
void add_keys(pybind11::module_ &m);

#ifdef LCDHAT_PYTHON_SIM_PROBE
// The tests' window on the simulated board, as the submodule lcdhat._sim.
void add_sim_probe(pybind11::module_ &m);
#endif

}  // namespace lcdhat_py
