// Python arguments checked and converted for the library: integers within their bounds, numbers,
// text as UTF-8 within the library's bound, and paths as the file system has them. What is out
// of range is a ValueError that names the bound, what is of another type a TypeError; none of
// them is left to pybind11's "incompatible function arguments".
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>

namespace lcdhat_py {

// The library's bound on a text, in bytes of UTF-8 (Gui_draw_text and Gui_measure_text draw and
// measure nothing beyond it).
inline constexpr std::size_t text_bytes_max = std::size_t{1} << 20;

// An integer (a bool is none) in [low, high]; the error names `what` and both bounds, or says
// `allowed` where given.
long long int_arg(const pybind11::handle &value, const char *what, long long low, long long high,
                  const char *allowed = nullptr);

// A real number (an int or a float, not a bool) in [low, high]: NaN and what overflows a double
// are out of range. The error says `allowed`.
double number_arg(const pybind11::handle &value, const char *what, double low, double high,
                  const char *allowed);

// A str as UTF-8 for a C string: no NUL, no lone surrogate (which UTF-8 cannot hold), at most
// text_bytes_max bytes.
std::string text_arg(const pybind11::handle &value, const char *what);

// A path as str, bytes or os.PathLike, as the file system names it (os.fsencode: a str's
// surrogate escapes become the bytes they stand for), with no NUL.
std::string path_arg(const pybind11::handle &value, const char *what);

// Bytes (a file name, a message naming one) as text for an exception: UTF-8, with what is not
// shown as \xNN escapes.
pybind11::str shown(const std::string &bytes);

}  // namespace lcdhat_py
