// The simulated board as the tests use it: the keys' wiring stated once for every test, a
// board with the gpiochips a test needs, and the board and panel brought up as the demo does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim.h"

namespace testsupport {

// How the board wires each key: the name the board and the console give it and the GPIO line
// it pulls low while held. In the order of hatsim::Key. Taken from the library's wiring
// (keys/keys.h, included only where it is defined, so that its Key does not meet hatsim::Key
// in the tests), the one statement of it; the simulated board keeps its own copy, and the tests
// hold each against the other.
struct KeyWire {
    hatsim::Key key;
    std::string_view name;
    int gpio;
};
extern const std::array<KeyWire, hatsim::key_count> key_wiring;

// A key's wiring in test messages: its name.
inline void PrintTo(const KeyWire &wire, std::ostream *os) {
    *os << wire.name;
}

inline const KeyWire &wire_of(hatsim::Key key) {
    return key_wiring[static_cast<std::size_t>(key)];
}

// The default board with these gpiochips: {0, 4} lets the model check pick either, so that the
// test runs whatever model the machine claims to be.
hatsim::BoardConfig board_with_chips(std::vector<int> chips);

// What bring_up starts, in the demo's order: the frame buffer (240 x 240 with this rotation),
// the board access, the keys where asked, the panel.
struct BringUp {
    hatsim::BoardConfig board = board_with_chips({0, 4});
    std::uint16_t rotate = 2;  // the demo's half turn
    bool keys = false;
};

// Powers the simulated board up afresh with `what.board` and brings it up; gives what the
// bring-up printed on standard output.
std::string bring_up(const BringUp &what = {});

}  // namespace testsupport
