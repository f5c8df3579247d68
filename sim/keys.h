// The board's eleven keys: their lines and names, and the scheduled presses and releases.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "sim/sim.h"

namespace hatsim {

// The keys' wiring, in the order of the Key enumeration. The simulated board keeps its own
// table on purpose, taken from the board's wiring and not from the driver's: a driver that reads
// the wrong line is then caught rather than mirrored. (The demo has its own table, too.)
struct KeyWiring {
    Key key;
    std::string_view name;
    int gpio;
};

inline constexpr std::array<KeyWiring, key_count> wiring{{
    {Key::K1, "K1", 17},
    {Key::K2, "K2", 18},
    {Key::K3, "K3", 22},
    {Key::K4, "K4", 23},
    {Key::L, "L", 21},
    {Key::R, "R", 20},
    {Key::UP, "UP", 13},
    {Key::DOWN, "DOWN", 26},
    {Key::LEFT, "LEFT", 5},
    {Key::RIGHT, "RIGHT", 19},
    {Key::Center, "Center", 6},
}};

constexpr bool wiring_in_key_order() {
    for (std::size_t i = 0; i < wiring.size(); ++i) {
        if (static_cast<std::size_t>(wiring[i].key) != i) {
            return false;
        }
    }
    return true;
}
static_assert(wiring_in_key_order());

// Down or up at a given time, per key. Reads must come at times that never go back (the
// clock's), so that a read costs a comparison and no search: the schedule keeps every key's
// state and the time of the next event of any key, and only a read at or past that time moves
// on through the events.
class KeySchedule {
public:
    void clear();
    // Adds an event; events at the same time take effect in the order they were added. Events
    // that come out of order are put in order at the next read of their key, all at once, so
    // that a script in any order takes as long to schedule as one in order.
    void add(Key key, double time, bool down);
    bool down(Key key, double now) {
        if (now >= next_) {
            catch_up(now);
        }
        return down_now(key);
    }
    // Applies the events up to `now`, as a read at that time would.
    void advance(double now) {
        if (now >= next_) {
            catch_up(now);
        }
    }
    // Until next() the keys stay as down_now() gives them.
    double next() const { return next_; }
    // The work that scheduling has taken since clear(), counted: an event added, compared while
    // put in order, or stepped over. Tests hold it to n log n for n events in any order, which
    // a count shows on a loaded machine where a time would not.
    std::uint64_t work() const { return work_; }
    bool down_now(Key key) const { return tracks_[static_cast<std::size_t>(key)].down; }
    // Down or up at any time, earlier ones too, without moving on through the events: as a read
    // at `time` would have found the key (events at the same time in the order they were added).
    bool down_at(Key key, double time) const;

private:
    struct Event {
        double time;
        bool down;
    };
    struct Track {
        std::vector<Event> events;  // by time, once `sorted`
        bool sorted = true;
        std::size_t applied = 0;  // events at or before the last time asked about
        bool down = false;        // as the applied events leave the key
    };
    void catch_up(double now);

    std::array<Track, key_count> tracks_;
    // The first event not applied, of any key; -infinity after an event was added, so that the
    // next read looks again.
    double next_ = -std::numeric_limits<double>::infinity();
    std::uint64_t work_ = 0;
};

}  // namespace hatsim
