// Python arguments checked and converted for the library.
#include "python/arguments.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace py = pybind11;

namespace lcdhat_py {

namespace {

// Gives the bare class name for the error texts, without its module: a list gives "list", a
// numpy.float64 gives "float64".
std::string type_name(const py::handle &value) {
    return py::str(py::type::of(value).attr("__name__"));
}

// An integer's decimal digits, or its size where it has more than Python prints.
std::string int_text(const py::handle &index) {
    try {
        return py::str(index);
    } catch (py::error_already_set &) {
        return "an integer of " + std::string(py::str(index.attr("bit_length")())) + " bits";
    }
}

}  // namespace

long long int_arg(const py::handle &value, const char *what, long long low, long long high,
                  const char *allowed) {
    // The bool test is needed because bool is a subclass of int and would pass the index check as
    // 0 or 1. A float has no __index__, so even 2.0 is a type error here.
    if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr())) {
        throw py::type_error(std::string(what) + " is an integer, not " + type_name(value));
    }
    // PyNumber_Index returns a new reference, which the object takes over, or null with the Python
    // error set when the value's own __index__ raises.
    const auto index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!index) {
        throw py::error_already_set();
    }
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    // -1 is also a legitimate value, so only a pending exception marks a failure. An integer too
    // large for long long raises none: it sets overflow instead.
    if (v == -1 && PyErr_Occurred()) {
        throw py::error_already_set();
    }
    // On overflow v is -1, which may itself lie in the range, so overflow has to be tested as
    // well. With bounds 0 to 239 and no allowed text, 240 for "x" gives "x lies in 0 to 239, not
    // 240".
    if (overflow != 0 || v < low || v > high) {
        const std::string bound = allowed != nullptr
                                      ? std::string(allowed)
                                      : std::string(what) + " lies in " + std::to_string(low) +
                                            " to " + std::to_string(high);
        throw py::value_error(bound + ", not " + int_text(index));
    }
    return v;
}

double number_arg(const py::handle &value, const char *what, double low, double high,
                  const char *allowed) {
    // The __float__ test admits number types that are not floats, such as decimal.Decimal; a str
    // has none and ends as a type error.
    const bool number = PyFloat_Check(value.ptr()) || PyLong_Check(value.ptr()) ||
                        PyIndex_Check(value.ptr()) || py::hasattr(value, "__float__");
    if (PyBool_Check(value.ptr()) || !number) {
        throw py::type_error(std::string(what) + " is a number, not " + type_name(value));
    }
    const double v = PyFloat_AsDouble(value.ptr());
    if (v == -1.0 && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) {
            throw py::error_already_set();
        }
        // An integer such as 10**400 does not fit a double; its OverflowError is dropped so that
        // the range error below replaces it.
        PyErr_Clear();
    } else if (v >= low && v <= high) {
        return v;
    }
    // NaN arrives here too, since both of its comparisons are false. The allowed text must not be
    // null, unlike in int_arg.
    throw py::value_error(std::string(allowed) + ", not " + std::string(py::repr(value)));
}

std::string text_arg(const py::handle &value, const char *what) {
    if (!PyUnicode_Check(value.ptr())) {
        throw py::type_error(std::string(what) + " is a str, not " + type_name(value));
    }
    Py_ssize_t size = 0;
    // The UTF-8 belongs to the str object, so it is valid only while that lives; the return copies
    // it.
    const char *utf8 = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
    if (utf8 == nullptr) {
        // Only a surrogate code point (U+D800 to U+DFFF), which UTF-8 cannot hold, fails here.
        PyErr_Clear();
        const Py_ssize_t length = PyUnicode_GET_LENGTH(value.ptr());
        for (Py_ssize_t i = 0; i < length; ++i) {
            const Py_UCS4 c = PyUnicode_READ_CHAR(value.ptr(), i);
            if (c >= 0xD800 && c <= 0xDFFF) {
                char code[16];
                std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
                // The index counts code points, as Python indexes a str, and names the first
                // surrogate.
                throw py::value_error(std::string(what) + " holds a lone surrogate, " + code +
                                      " at index " + std::to_string(i) +
                                      ", which UTF-8 cannot hold");
            }
        }
        throw py::value_error(std::string(what) + " cannot be written as UTF-8");
    }
    const auto bytes = static_cast<std::size_t>(size);
    if (std::memchr(utf8, '\0', bytes) != nullptr) {
        throw py::value_error(std::string(what) + " holds a NUL character");
    }
    // The bound counts bytes, not characters: "é" takes two. Exactly text_bytes_max bytes pass.
    if (bytes > text_bytes_max) {
        throw py::value_error(std::string(what) + " is at most " + std::to_string(text_bytes_max) +
                              " bytes of UTF-8, not " + std::to_string(bytes));
    }
    return {utf8, bytes};
}

std::string path_arg(const py::handle &value, const char *what) {
    // A value that is no path makes fsencode raise TypeError, which passes through to the caller.
    const py::object encoded = py::module_::import("os").attr("fsencode")(value);
    std::string path = py::bytes(encoded);
    if (path.find('\0') != std::string::npos) {
        throw py::value_error(std::string(what) + " holds a NUL character");
    }
    return path;
}

py::str shown(const std::string &bytes) {
    // Invalid bytes cannot make the decoding fail: the byte 0xFF becomes the four characters \xff.
    return py::reinterpret_steal<py::str>(PyUnicode_DecodeUTF8(
        bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "backslashreplace"));
}

}  // namespace lcdhat_py
