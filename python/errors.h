// The core's errors (lcdhat::Error) as Python exceptions: the class fits the code, the text is
// the error's message exactly, and the code's name and lgpio's code go along as attributes.
#pragma once

#include <pybind11/pybind11.h>

#include <utility>

#include "lcdhat/error.h"

namespace lcdhat_py {

// Sets the exception for the error and throws pybind11::error_already_set. Needs the
// interpreter's lock.
//   not_found                          FileNotFoundError (errno ENOENT)
//   busy, kernel_driver                OSError (errno EBUSY)
//   io, bad_format, too_large,
//   unsupported, board                 OSError
//   invalid_argument, out_of_range,
//   closed                             ValueError
// Each carries .errc (the code's name, "not_found") and .lgpio (lgpio's code, 0 where none).
// A message that is not UTF-8 (a file name) shows its other bytes as \xNN escapes.
[[noreturn]] void raise_error(const lcdhat::Error &error);

// The value of a result, or its error raised.
template <typename T>
T value_or_raise(lcdhat::Result<T> &&result) {
    if (!result) {
        raise_error(result.error());
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*result);
    }
}

}  // namespace lcdhat_py
