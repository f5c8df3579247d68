// The key script: its text parsed into key events, from a string or from a file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "sim/sim.h"

namespace hatsim {

namespace {

constexpr std::string_view blanks = " \t";
// Bytes of an offending text that a message shows; a longer one is cut, with "..." after it.
constexpr std::size_t shown_at_most = 40;

// A plain decimal number: digits with at most one point, no sign, no exponent.
std::optional<double> decimal(std::string_view text) {
    const bool digits_only =
        !text.empty() &&
        std::all_of(text.begin(), text.end(),
                    [](char c) { return (c >= '0' && c <= '9') || c == '.'; }) &&
        std::count(text.begin(), text.end(), '.') <= 1 &&
        text.find_first_of("0123456789") != std::string_view::npos;
    if (!digits_only) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// A duration with its unit, "2ms" or "0.5s", in seconds; positive.
std::optional<double> duration(std::string_view text) {
    double scale = 1;
    if (text.ends_with("ms")) {
        scale = 1e-3;
        text.remove_suffix(2);
    } else if (text.ends_with("s")) {
        text.remove_suffix(1);
    } else {
        return std::nullopt;
    }
    const auto value = decimal(text);
    if (!value || *value <= 0) {
        return std::nullopt;
    }
    return *value * scale;
}

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    for (;;) {
        const auto start = line.find_first_not_of(blanks);
        if (start == std::string_view::npos) {
            return out;
        }
        line.remove_prefix(start);
        const auto stop = std::min(line.find_first_of(blanks), line.size());
        out.push_back(line.substr(0, stop));
        line.remove_prefix(stop);
    }
}

// The text in quotes as a message shows it: printable ASCII as it is, a quote or a backslash
// behind a backslash, any other byte (a NUL, a control character, a byte of a BOM) as \xHH; at
// most shown_at_most bytes of it.
std::string quoted(std::string_view text) {
    constexpr std::string_view hex = "0123456789abcdef";
    std::string out = "'";
    for (const char c : text.substr(0, shown_at_most)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\'' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
    }
    out += '\'';
    if (text.size() > shown_at_most) {
        out += "...";
    }
    return out;
}

// The length of the line at the start of `text` and of the line end after it: "\n", "\r\n" or
// a lone "\r" (0 at the end of the text).
std::pair<std::size_t, std::size_t> next_line(std::string_view text) {
    const auto end =
        std::find_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; });
    const auto eol = static_cast<std::size_t>(end - text.begin());
    if (eol == text.size()) {
        return {eol, 0};
    }
    return {eol, text.substr(eol).starts_with("\r\n") ? 2 : 1};
}

// Parses one line (comment removed) into *events; returns the error message, empty if none.
std::string parse_line(std::string_view line, std::vector<KeyEvent> *events) {
    const auto f = fields(line);
    if (f.empty()) {
        return {};
    }
    const auto time = decimal(f[0]);
    if (!time) {
        return "bad time " + quoted(f[0]);
    }
    if (f.size() < 2) {
        return "missing action";
    }
    const std::string_view action = f[1];
    const bool is_glitch = action == "glitch";
    if (action != "press" && action != "release" && !is_glitch) {
        return "unknown action " + quoted(action) + " (press, release or glitch)";
    }
    if (f.size() < 3) {
        return "missing key";
    }
    const auto key = key_from_name(f[2]);
    if (!key) {
        return "unknown key " + quoted(f[2]);
    }
    std::size_t used = 3;
    if (is_glitch) {
        if (f.size() < 4) {
            return "missing duration";
        }
        const auto length = duration(f[3]);
        if (!length) {
            return "bad duration " + quoted(f[3]) + " (a positive number and ms or s, e.g. 2ms)";
        }
        events->push_back({*time, *key, true});
        events->push_back({*time + *length, *key, false});
        used = 4;
    } else {
        events->push_back({*time, *key, action == "press"});
    }
    if (f.size() > used) {
        return "extra text " + quoted(f[used]);
    }
    return {};
}

}  // namespace

KeyScript parse_key_script(std::string_view text) {
    std::vector<KeyEvent> parsed;
    int number = 0;
    while (!text.empty() || number == 0) {
        ++number;
        const auto [length, ending] = next_line(text);
        std::string_view line = text.substr(0, length);
        text.remove_prefix(length + ending);
        line = line.substr(0, std::min(line.find('#'), line.size()));
        if (std::string message = parse_line(line, &parsed); !message.empty()) {
            return {std::nullopt, {number, std::move(message)}};
        }
        if (text.empty()) {
            break;
        }
    }
    return {std::move(parsed), {}};
}

std::optional<std::string> read_whole_file(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    // Read to the end, so that a pipe or a FIFO gives all of its text; a folder is refused by
    // the read itself (EISDIR).
    std::string text;
    std::array<char, 1 << 16> chunk{};
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            errno = err;
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        text.append(chunk.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

KeyScript read_key_script(const std::string &path) {
    const std::optional<std::string> text = read_whole_file(path);
    if (!text) {
        return {std::nullopt, {0, std::strerror(errno)}};
    }
    return parse_key_script(*text);
}

}  // namespace hatsim
