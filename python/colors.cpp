// RGB565 both ways for the package's Python side, with the library's packing and widening
// (lcdhat/pixels.h): the parts of one value (lcdhat.rgb), and numpy arrays of values and of
// 8-bit RGB (Panel.paste's blending, Panel.picture()), converted with the interpreter's lock
// released.
#include <Python.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lcdhat/pixels.h"
#include "python/arguments.h"
#include "python/module.h"

namespace py = pybind11;

namespace lcdhat_py {

namespace {

constexpr py::ssize_t channels = 3;

// The parts of one RGB565 value: an integer (a bool is none), 0 to 0xFFFF.
py::tuple rgb_of(const py::handle &value) {
    if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr())) {
        throw py::type_error("an RGB565 value is an integer, not " +
                             std::string(py::str(py::type::of(value).attr("__name__"))));
    }
    const auto c = static_cast<std::uint16_t>(int_arg(value, "an RGB565 colour", 0, 0xFFFF));
    const lcdhat::Rgb8 parts = lcdhat::widen(c);
    return py::make_tuple(parts.r, parts.g, parts.b);
}

// The arrays come as numpy holds them: slices of a frame or of an RGBA picture, with strides in
// bytes, the values in either byte order. A picture's (h, w, 3) and a frame's (h, w) are read
// where they lie; any other shape is made contiguous first.
struct Strided {
    const std::uint8_t *data;
    py::ssize_t rows, columns, row_stride, column_stride;
};

// (..., 3) uint8 RGB to (...) RGB565, truncated as show() truncates.
py::array_t<std::uint16_t> pack_array(const py::array_t<std::uint8_t, py::array::forcecast> &rgb) {
    if (rgb.ndim() < 1 || rgb.shape(rgb.ndim() - 1) != channels) {
        throw py::value_error("an RGB array's last axis holds the 3 parts (r, g, b)");
    }
    const std::vector<py::ssize_t> shape(rgb.shape(), rgb.shape() + rgb.ndim() - 1);
    py::array_t<std::uint16_t> out(shape);
    std::uint16_t *to = out.mutable_data();
    if (rgb.ndim() != 3) {
        const auto flat = py::array_t<std::uint8_t, py::array::c_style>::ensure(rgb);
        const std::uint8_t *in = flat.data();
        const auto count = static_cast<std::size_t>(out.size());
        const py::gil_scoped_release unlocked;
        for (std::size_t i = 0; i < count; ++i, in += channels) {
            to[i] = lcdhat::rgb565(in[0], in[1], in[2]);
        }
        return out;
    }
    const Strided in{rgb.data(), rgb.shape(0), rgb.shape(1), rgb.strides(0), rgb.strides(1)};
    const py::ssize_t part = rgb.strides(2);
    const py::gil_scoped_release unlocked;
    for (py::ssize_t y = 0; y < in.rows; ++y) {
        const std::uint8_t *px = in.data + y * in.row_stride;
        for (py::ssize_t x = 0; x < in.columns; ++x, px += in.column_stride) {
            *to++ = lcdhat::rgb565(px[0], px[part], px[2 * part]);
        }
    }
    return out;
}

void widen_into(std::uint8_t *to, std::uint16_t value) {
    const lcdhat::Rgb8 c = lcdhat::widen(value);
    to[0] = static_cast<std::uint8_t>(c.r);
    to[1] = static_cast<std::uint8_t>(c.g);
    to[2] = static_cast<std::uint8_t>(c.b);
}

// (...) RGB565 values to (..., 3) uint8 RGB, each part widened as lcdhat.rgb() widens it.
py::array_t<std::uint8_t> widen_array(const py::array &values) {
    std::vector<py::ssize_t> shape(values.shape(), values.shape() + values.ndim());
    shape.push_back(channels);
    py::array_t<std::uint8_t> out(shape);
    std::uint8_t *to = out.mutable_data();
    const py::dtype type = values.dtype();
    const bool uint16 = type.kind() == 'u' && type.itemsize() == 2;
    if (values.ndim() != 2 || !uint16) {
        const auto flat =
            py::array_t<std::uint16_t, py::array::c_style | py::array::forcecast>::ensure(values);
        if (!flat) {
            throw py::error_already_set();
        }
        const std::uint16_t *in = flat.data();
        const auto count = static_cast<std::size_t>(flat.size());
        const py::gil_scoped_release unlocked;
        for (std::size_t i = 0; i < count; ++i, to += channels) {
            widen_into(to, in[i]);
        }
        return out;
    }
    // Stored high byte first where numpy's byte order says so ('>u2', as a Panel's frame).
    const bool swapped =
        type.byteorder() == (std::endian::native == std::endian::little ? '>' : '<');
    const Strided in{static_cast<const std::uint8_t *>(values.data()), values.shape(0),
                     values.shape(1), values.strides(0), values.strides(1)};
    const py::gil_scoped_release unlocked;
    for (py::ssize_t y = 0; y < in.rows; ++y) {
        const std::uint8_t *px = in.data + y * in.row_stride;
        for (py::ssize_t x = 0; x < in.columns; ++x, px += in.column_stride, to += channels) {
            std::uint16_t value;
            std::memcpy(&value, px, sizeof value);  // numpy does not promise aligned strides
            widen_into(to, swapped ? std::byteswap(value) : value);
        }
    }
    return out;
}

}  // namespace

void add_colors(py::module_ &m) {
    m.def("rgb", &rgb_of, py::arg("value"),
          "The (r, g, b) of an RGB565 value, each part widened to 0 to 255 by repeating its top "
          "bits.");
    m.def("pack565", &pack_array, py::arg("rgb"),
          "RGB565 values (uint16) of a (..., 3) uint8 RGB array, each part truncated.");
    m.def("widen565", &widen_array, py::arg("values"),
          "The (..., 3) uint8 RGB of an array of RGB565 values, each part widened as rgb() "
          "widens it.");
}

}  // namespace lcdhat_py
