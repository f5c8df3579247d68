// The compiled part of the Python package lcdhat (lcdhat._lcdhat): the classes and helpers
// shared by its sources: the panel, colours, the locks of the frame buffer and the link and of
// the text layer, and the console kept in order.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <mutex>

namespace lcdhat_py {

// Held around every use of the frame buffer and the board. Whoever holds it never waits for the
// interpreter's lock, so the long holders (conversions, transfers) release that first and a
// short one may keep it.
extern std::mutex board_lock;

// Held around every use of the library's text layer (loading a font, measuring, drawing text),
// which is not thread-safe: FreeType's faces and the glyph cache are used by one thread at a
// time. Where both are held, this one is taken first (then board_lock), and the interpreter's
// lock is released before either.
extern std::mutex text_lock;

// Python and the library print to the same standard output through two buffers: Python's is
// flushed before a call that may print, the library's after it, so that a pipe or a file gets
// the lines as they happen and in their order.
class ConsoleOrder {
public:
    ConsoleOrder();
    ~ConsoleOrder();
    ConsoleOrder(const ConsoleOrder &) = delete;
    ConsoleOrder &operator=(const ConsoleOrder &) = delete;
};

// An (r, g, b) sequence of 0 to 255 each, an RGB565 integer, or a colour name that Pillow's
// ImageColor knows ("red", "#ff8000"), as RGB565.
std::uint16_t color_from(const pybind11::handle &color);

// The panel: drawing into the frame buffer and sending it. Every call after close() raises
// ValueError; which Panel may be open at a time is the Python package's business.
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
    bool closed_ = false;
};

// The keys: _lcdhat.Keys, whose events are (key, action, held_ms) tuples.
void add_keys(pybind11::module_ &m);

#ifdef LCDHAT_PYTHON_SIM_PROBE
// The tests' window on the simulated board, as the submodule lcdhat._sim.
void add_sim_probe(pybind11::module_ &m);
#endif

}  // namespace lcdhat_py
