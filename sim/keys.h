// The board's eleven keys: their lines and names, and the scheduled presses and releases.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "sim/sim.h"

namespace hatsim {

// Down or up at a given time, per key. Reads must come at times that never go back (the
// clock's), so that a read costs a comparison and no search.
class KeySchedule {
public:
    void clear();
    // Adds an event; events at the same time take effect in the order they were added.
    void add(Key key, double time, bool down);
    bool down(Key key, double now);

private:
    struct Event {
        double time;
        bool down;
    };
    struct Track {
        std::vector<Event> events;  // by time
        std::size_t applied = 0;    // events at or before the last time asked about
    };
    std::array<Track, key_count> tracks_;
};

// The key wired to a board line, if any.
std::optional<Key> key_on_line(int gpio);

}  // namespace hatsim
