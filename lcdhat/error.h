// Errors as values: every call of the core that can fail returns lcdhat::Result<T>, which holds
// either the value or an Error (a code to branch on and a message to show). The core prints
// nothing; a program that wants the messages takes them from the Error, or gives a Log sink to
// the objects it creates.
//
// Thread-safety: Error and Result are plain values; Log is called from whichever thread made
// the call that reports, so a sink that several threads reach locks on its own.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace lcdhat {

enum class Errc {
    invalid_argument,  // a value outside what the call takes
    out_of_range,      // a position, size or speed outside its bounds
    not_found,         // a file, a device, a GPIO chip or a font that is not there
    busy,              // a line or a device that something else holds
    kernel_driver,     // the kernel's display driver has the panel and its lines
    io,                // reading or writing failed
    bad_format,        // a file that is not what it says, or is damaged
    too_large,         // input beyond the documented bounds
    unsupported,       // a valid request that this build or board cannot serve
    board,             // lgpio refused a call; Error::lgpio holds its code
    closed,            // the object was closed, or its Board is gone
};

// The code's name: "invalid_argument", "not_found", ...
constexpr std::string_view errc_name(Errc code) {
    switch (code) {
        case Errc::invalid_argument: return "invalid_argument";
        case Errc::out_of_range: return "out_of_range";
        case Errc::not_found: return "not_found";
        case Errc::busy: return "busy";
        case Errc::kernel_driver: return "kernel_driver";
        case Errc::io: return "io";
        case Errc::bad_format: return "bad_format";
        case Errc::too_large: return "too_large";
        case Errc::unsupported: return "unsupported";
        case Errc::board: return "board";
        case Errc::closed: return "closed";
    }
    return "?";
}

struct Error {
    Errc code;
    std::string message;  // one line, no line ending: what failed and, where known, the cure
    int lgpio = 0;        // lgpio's error code where lgpio refused, else 0
};

template <typename T = void>
using Result = std::expected<T, Error>;

// return lcdhat::fail(Errc::not_found, "no such file: " + path);
inline std::unexpected<Error> fail(Errc code, std::string message, int lgpio = 0) {
    return std::unexpected<Error>(Error{code, std::move(message), lgpio});
}

// Where an object reports what it did beyond its return values (a retry, a fallback). Empty:
// silent, the default.
enum class LogLevel { debug, info, warning };
using Log = std::function<void(LogLevel, std::string_view)>;

}  // namespace lcdhat
