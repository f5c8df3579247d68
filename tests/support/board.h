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
// it pulls low while held. In the order of hatsim::Key.
struct KeyWire {
    hatsim::Key key;
    std::string_view name;
    int gpio;
};
inline constexpr std::array<KeyWire, hatsim::key_count> key_wiring{{
    {hatsim::Key::K1, "K1", 17},
    {hatsim::Key::K2, "K2", 18},
    {hatsim::Key::K3, "K3", 22},
    {hatsim::Key::K4, "K4", 23},
    {hatsim::Key::L, "L", 21},
    {hatsim::Key::R, "R", 20},
    {hatsim::Key::UP, "UP", 13},
    {hatsim::Key::DOWN, "DOWN", 26},
    {hatsim::Key::LEFT, "LEFT", 5},
    {hatsim::Key::RIGHT, "RIGHT", 19},
    {hatsim::Key::Center, "Center", 6},
}};

// A key's wiring in test messages: its name.
inline void PrintTo(const KeyWire &wire, std::ostream *os) {
    *os << wire.name;
}

constexpr const KeyWire &wire_of(hatsim::Key key) {
    return key_wiring[static_cast<std::size_t>(key)];
}

constexpr bool wiring_follows_key_order() {
    for (std::size_t i = 0; i < key_wiring.size(); ++i) {
        if (static_cast<std::size_t>(key_wiring[i].key) != i) {
            return false;
        }
    }
    return true;
}
static_assert(wiring_follows_key_order());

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
