// hatsim --terminal: the program's standard output and error as lines for the screen under the
// picture, and as the bytes that it wrote, kept to be repeated on the normal screen when the
// run is over.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace hatsim_tool::terminal {

class OutputLines {
public:
    // keep_lines: how many finished lines are kept for the screen; keep_bytes: how many of the
    // last bytes are kept to be repeated.
    OutputLines(std::size_t keep_lines, std::size_t keep_bytes);

    // Adds what the program wrote. Line feeds end lines (CR LF too); a lone CR starts the line
    // over, as on a terminal; escape sequences, other control bytes and invalid UTF-8 are left
    // out of the screen's lines, so that the program's output cannot move hatsim's picture.
    void add(std::string_view bytes);

    // The last `count` lines (the unfinished one last, where there is one), each cut to
    // `columns` characters.
    std::vector<std::string> last(std::size_t count, std::size_t columns) const;

    // The bytes kept, as the program wrote them, and how many before them were dropped.
    const std::string &kept_bytes() const { return bytes_; }
    std::size_t dropped_bytes() const { return dropped_; }

private:
    void add_char(std::string_view utf8);

    std::size_t keep_lines_, keep_bytes_;
    std::deque<std::string> lines_;
    std::string current_;
    bool line_open_ = false;  // `current_` holds a line begun and not ended
    bool returned_ = false;   // the last character was a CR
    std::string pending_;     // an escape sequence or UTF-8 character not yet whole
    std::string bytes_;
    std::size_t dropped_ = 0;
};

}  // namespace hatsim_tool::terminal
