// The Python module's classes and helpers shared by its sources: the panel, colours, the lock
// of the frame buffer and the link, and the console kept in order.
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

// An (r, g, b) tuple of 0 to 255 each, or an RGB565 integer, as RGB565.
std::uint16_t color_from(const pybind11::handle &color);

class Panel {
public:
    Panel(int rotation, int spi_hz);
    int rotation() const;
    void show(const pybind11::object &picture, bool full);
    static pybind11::array frame(const pybind11::object &self);
    void update(bool full);
    void clear(const pybind11::object &color);
    void backlight(double percent);
    int text(int x, int y, const std::string &text, int size, const pybind11::object &color,
             const pybind11::object &font);
    pybind11::tuple measure_text(const std::string &text, int size, const pybind11::object &font);
    void image(const pybind11::object &path, int x, int y);
    void image_fit(const pybind11::object &path, int x, int y, int width, int height);
};

// lcdhat.Keys and lcdhat.KeyEvent.
void add_keys(pybind11::module_ &m);

#ifdef LCDHAT_PYTHON_SIM_PROBE
// The tests' window on the simulated board, as the submodule lcdhat._sim.
void add_sim_probe(pybind11::module_ &m);
#endif

}  // namespace lcdhat_py
