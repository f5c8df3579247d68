// hatsim --terminal: the program's output split into screen lines, and its bytes kept.
#include "tools/hatsim/terminal_output.h"

#include <algorithm>

namespace hatsim_tool::terminal {

namespace {

constexpr char escape = '\x1b';
constexpr unsigned char first_printable = 0x20, delete_char = 0x7F;
constexpr int tab_stop = 8;

// The length of the UTF-8 character that begins with `lead`; 0 for a byte that begins none.
std::size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

bool continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Characters in a line of valid UTF-8.
std::size_t characters(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return !continuation(c); }));
}

}  // namespace

OutputLines::OutputLines(std::size_t keep_lines, std::size_t keep_bytes)
    : keep_lines_(keep_lines), keep_bytes_(keep_bytes) {}

void OutputLines::add_char(std::string_view utf8) {
    const auto c = static_cast<unsigned char>(utf8[0]);
    if (returned_ && c != '\n' && c != '\r') {
        current_.clear();  // text after a lone CR writes the line over from its start
    }
    returned_ = c == '\r';
    if (c == '\n') {
        lines_.push_back(std::move(current_));
        current_.clear();
        line_open_ = false;
        if (lines_.size() > keep_lines_) {
            lines_.pop_front();
        }
        return;
    }
    line_open_ = true;
    if (c == '\r') {
        return;  // CR LF ends the line as LF does; see above for a lone CR
    }
    if (c == '\t') {
        current_.append(tab_stop - characters(current_) % tab_stop, ' ');
        return;
    }
    if (c < first_printable || c == delete_char) {
        return;
    }
    current_.append(utf8);
}

void OutputLines::add(std::string_view bytes) {
    bytes_.append(bytes);
    if (bytes_.size() > keep_bytes_) {
        const std::size_t cut = bytes_.size() - keep_bytes_;
        bytes_.erase(0, cut);
        dropped_ += cut;
    }
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (!pending_.empty() && pending_[0] == escape) {
            // ESC [ parameters final, or ESC and one byte: left out whole.
            if (pending_.size() == 1 && b == '[') {
                pending_ += ch;
            } else if (pending_.size() == 1 || b < 0x20 || b > 0x3F) {
                pending_.clear();
            }
            continue;
        }
        if (!pending_.empty()) {
            if (continuation(b)) {
                pending_ += ch;
                if (pending_.size() == utf8_length(static_cast<unsigned char>(pending_[0]))) {
                    add_char(pending_);
                    pending_.clear();
                }
                continue;
            }
            pending_.clear();  // a character cut short is dropped; this byte begins anew
        }
        const std::size_t length = utf8_length(b);
        if (b == escape || length > 1) {
            pending_ = ch;
        } else if (length == 1) {
            add_char(std::string_view(&ch, 1));
        }
        // length 0: a stray continuation or a byte that begins no character, dropped
    }
}

std::vector<std::string> OutputLines::last(std::size_t count, std::size_t columns) const {
    std::vector<std::string> out;
    const std::size_t open = line_open_ ? 1 : 0;
    const std::size_t from_kept = std::min(lines_.size(), count > open ? count - open : 0);
    for (std::size_t i = lines_.size() - from_kept; i < lines_.size(); ++i) {
        out.push_back(lines_[i]);
    }
    if (open && count > 0) {
        out.push_back(current_);
    }
    for (std::string &line : out) {
        std::size_t chars = 0, end = 0;
        while (end < line.size()) {
            std::size_t next = end + 1;
            while (next < line.size() && continuation(static_cast<unsigned char>(line[next]))) {
                ++next;
            }
            if (++chars > columns) {
                break;
            }
            end = next;
        }
        line.resize(end);
    }
    return out;
}

}  // namespace hatsim_tool::terminal
