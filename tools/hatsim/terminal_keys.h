// hatsim --terminal: the bytes that the keyboard sends to a terminal in raw mode, read as the
// board's keys and the keys that end the run. A terminal sends presses only (auto-repeat sends
// them again while a key is down) and no releases.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "sim/sim.h"

namespace hatsim_tool::terminal {

struct Input {
    enum class Kind { key, end };
    Kind kind;
    hatsim::Key key = hatsim::Key::K1;  // for Kind::key
    bool operator==(const Input &) const = default;
};

// Reads the keyboard's bytes as they come: arrow keys (ESC [ A and ESC O A alike) are UP, DOWN,
// RIGHT and LEFT, Return (CR or LF) and keypad Enter (ESC O M) Center, 1 to 4 K1 to K4, q L and
// e R (either case); Escape alone and Ctrl-C end the run. Other keys and sequences are skipped.
class InputReader {
public:
    // Adds bytes; gives what they complete. An ESC at the end may begin a sequence: it is kept
    // until more bytes come or flush() says that none came in time.
    std::vector<Input> feed(std::string_view bytes);
    // No more bytes came after a lone ESC: it was the Escape key.
    std::vector<Input> flush();
    bool waiting() const { return !pending_.empty(); }  // a sequence begun and not ended

private:
    std::string pending_;
};

}  // namespace hatsim_tool::terminal
