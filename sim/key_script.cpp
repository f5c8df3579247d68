// The key script: its text parsed into key events, from a string or from a file.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "sim/sim.h"

namespace hatsim {

namespace {

constexpr std::string_view blanks = " \t\r";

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

std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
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
        const auto eol = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, eol);
        text.remove_prefix(std::min(eol + 1, text.size()));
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

KeyScript read_key_script(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {std::nullopt, {0, std::strerror(errno)}};
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        return {std::nullopt, {0, {}}};
    }
    return parse_key_script(text.str());
}

}  // namespace hatsim
