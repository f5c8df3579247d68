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

// Complete lines are parsed as they arrive; an unfinished one that can no longer become valid (a
// NUL byte before any comment, or more text before the comment than key_script_max_line) is
// judged without waiting for its end.
bool KeyScriptChecker::add(std::string_view piece) {
    if (failed_) {
        return false;
    }
    text_.append(piece);
    const std::string_view text = text_;
    constexpr std::string_view stops("\n\r#\0", 4);
    while (scan_ < text.size()) {
        if (cr_pending_) {
            // The CR that ended the last piece and this LF are one line end.
            cr_pending_ = false;
            if (text[scan_] == '\n') {
                line_start_ = ++scan_;
                continue;
            }
        }
        scan_ = std::min(text.find_first_of(stops, scan_), text.size());
        if (scan_ == text.size()) {
            break;
        }
        const char c = text[scan_];
        if (c == '#' || c == '\0') {
            if (comment_ == std::string_view::npos) {
                comment_ = c == '#' ? scan_ : comment_;
                nul_ = nul_ || c == '\0';
            }
            ++scan_;
            continue;
        }
        if (!end_line(event_part(scan_))) {
            return false;
        }
        ++scan_;
        if (c == '\r') {
            if (scan_ < text.size()) {
                scan_ += text[scan_] == '\n' ? 1 : 0;
            } else {
                cr_pending_ = true;
            }
        }
        line_start_ = scan_;
        comment_ = std::string_view::npos;
        nul_ = false;
    }
    if (nul_ || event_part(text.size()).size() > key_script_max_line) {
        return end_line(event_part(text.size()));
    }
    return true;
}

KeyScript KeyScriptChecker::finish() {
    if (!failed_ && line_start_ < text_.size()) {
        end_line(event_part(text_.size()));
    }
    if (failed_) {
        return {std::nullopt, error_};
    }
    return {std::move(events_), {}};
}

std::string_view KeyScriptChecker::event_part(std::size_t end) const {
    return std::string_view(text_).substr(line_start_, std::min(comment_, end) - line_start_);
}

bool KeyScriptChecker::end_line(std::string_view line) {
    ++number_;
    std::string message =
        line.size() > key_script_max_line ? long_line_message(line) : parse_line(line, &events_);
    if (message.empty()) {
        return true;
    }
    failed_ = true;
    error_ = {number_, std::move(message)};
    return false;
}

std::string KeyScriptChecker::long_line_message(std::string_view line) {
    // Where a NUL byte shows that the input is no text, the first bad field says it best.
    std::vector<KeyEvent> ignored;
    const std::string_view head = line.substr(0, key_script_max_line);
    if (head.find('\0') != std::string_view::npos) {
        if (std::string message = parse_line(head, &ignored); !message.empty()) {
            return message;
        }
    }
    return "line longer than " + std::to_string(key_script_max_line) +
           " bytes before any comment, starting " + quoted(line);
}

KeyScript parse_key_script(std::string_view text) {
    KeyScriptChecker checker;
    checker.add(text);
    return checker.finish();
}

KeyScriptText load_key_script(const std::string &path) {
    KeyScriptText out;
    const auto fail = [&out](std::string reason) {
        out.script = {std::nullopt, {0, std::move(reason)}};
        return std::move(out);
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return fail(std::strerror(errno));
    }
    // Read in pieces and checked as it is read: a pipe or a FIFO gives all of its text, a bad
    // line is refused when it arrives, and an endless input at the bound. A folder is refused
    // by the read itself (EISDIR).
    KeyScriptChecker checker;
    std::size_t size = 0;
    std::array<char, 1 << 16> chunk{};
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int err = errno;
            ::close(fd);
            if (n < 0) {
                return fail(std::strerror(err));
            }
            break;
        }
        size += static_cast<std::size_t>(n);
        if (size > key_script_max_bytes) {
            ::close(fd);
            out.too_long = true;
            return fail("is longer than " + std::to_string(key_script_max_bytes >> 20) + " MiB");
        }
        if (!checker.add({chunk.data(), static_cast<std::size_t>(n)})) {
            ::close(fd);
            out.script = checker.finish();
            return out;
        }
    }
    out.script = checker.finish();
    out.text = checker.take_text();
    return out;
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
    return load_key_script(path).script;
}

}  // namespace hatsim
