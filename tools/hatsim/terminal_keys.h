// hatsim --terminal: the bytes that the keyboard sends to a terminal in raw mode, read as the
// board's keys and the keys that end the run. A terminal sends presses only (auto-repeat sends
// them again while a key is down) and no releases.
#pragma once

#include <cstddef>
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

// Reads the keyboard's bytes as they come: arrow keys (ESC [ A and ESC O A alike, with or
// without a modifier's parameters) are UP, DOWN, RIGHT and LEFT, Return (CR or LF) and keypad
// Enter (ESC O M) Center, 1 to 4 K1 to K4, q L and e R (either case); Escape alone and Ctrl-C
// end the run. Nothing else presses a key: every other sequence a terminal sends is read to its
// end and dropped whole, as terminals parse them (ECMA-48): other control sequences (function
// keys, focus reports, mouse reports in the X10, SGR and urxvt forms, with the X10 form's three
// raw bytes), strings (OSC up to BEL or ST, DCS, SOS, PM and APC up to ST) and ESC with
// intermediates; CAN or SUB cancel a sequence, ESC begins a new one, and Ctrl-C ends the run
// even inside one.
//
// Each byte is read once and nothing of a sequence is kept but where the reader is in it, so a
// read costs its own length whatever came before. A control sequence is a key only where its
// parameters take at most max_key_sequence bytes (keys' take a few); a longer one is dropped,
// up to its final byte, like any other.
class InputReader {
public:
    static constexpr std::size_t max_key_sequence = 32;

    // Adds bytes; gives what they complete. A sequence begun and not ended waits for more bytes
    // or for flush(): an ESC at the end may be Escape or the start of a sequence.
    std::vector<Input> feed(std::string_view bytes);
    // No more bytes came in time: a lone ESC was the Escape key; any other sequence begun is
    // dropped.
    std::vector<Input> flush();
    bool waiting() const { return state_ != State::ground; }  // a sequence begun and not ended

private:
    enum class State {
        ground,
        escape,               // after ESC
        escape_intermediate,  // ESC and bytes 0x20-0x2F, until a final byte
        ss3,                  // ESC O: one more byte
        csi,                  // ESC [: parameters and intermediates, until a final byte
        mouse_bytes,          // ESC [ M: the X10 mouse report's raw bytes
        string,               // OSC, DCS, SOS, PM, APC: until their end
        string_escape,        // an ESC in a string: ST (ESC \) or the start of a sequence
    };
    void take(char c, std::vector<Input> &out);
    void take_after_escape(char c, std::vector<Input> &out);

    State state_ = State::ground;
    std::size_t length_ = 0;     // bytes of the control sequence so far, or mouse bytes to skip
    bool key_possible_ = false;  // the control sequence so far may still be an arrow key
    bool osc_ = false;           // the string is an OSC, which BEL ends too
};

}  // namespace hatsim_tool::terminal
