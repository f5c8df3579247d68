// The core's errors raised as Python exceptions.
#include "python/errors.h"

#include <cerrno>
#include <string>

#include "python/arguments.h"

namespace py = pybind11;

namespace lcdhat_py {

namespace {

struct Kind {
    PyObject *type;
    int errno_value;  // 0: none set
};

Kind kind_of(lcdhat::Errc code) {
    switch (code) {
        case lcdhat::Errc::not_found:
            return {PyExc_FileNotFoundError, ENOENT};
        case lcdhat::Errc::busy:
        case lcdhat::Errc::kernel_driver:
            return {PyExc_OSError, EBUSY};
        case lcdhat::Errc::io:
        case lcdhat::Errc::bad_format:
        case lcdhat::Errc::too_large:
        case lcdhat::Errc::unsupported:
        case lcdhat::Errc::board:
            return {PyExc_OSError, 0};
        case lcdhat::Errc::invalid_argument:
        case lcdhat::Errc::out_of_range:
        case lcdhat::Errc::closed:
            return {PyExc_ValueError, 0};
    }
    return {PyExc_RuntimeError, 0};
}

}  // namespace

void raise_error(const lcdhat::Error &error) {
    const Kind kind = kind_of(error.code);
    // Made with the message alone, so that str() of it is the message; errno set afterwards
    // does not change that.
    const py::object exception =
        py::reinterpret_borrow<py::object>(kind.type)(shown(error.message));
    if (kind.errno_value != 0) {
        exception.attr("errno") = kind.errno_value;
    }
    exception.attr("errc") = std::string(lcdhat::errc_name(error.code));
    exception.attr("lgpio") = error.lgpio;
    PyErr_SetObject(kind.type, exception.ptr());
    throw py::error_already_set();
}

}  // namespace lcdhat_py
