// The keys' names and lines, and their scheduled presses and releases.
#include "sim/keys.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace hatsim {

namespace {

constexpr const KeyWiring &wired(Key key) {
    return wiring[static_cast<std::size_t>(key)];
}

}  // namespace

std::string_view key_name(Key key) {
    return wired(key).name;
}

std::optional<Key> key_from_name(std::string_view name) {
    for (const auto &w : wiring) {
        if (w.name == name) {
            return w.key;
        }
    }
    return std::nullopt;
}

int key_gpio(Key key) {
    return wired(key).gpio;
}

void KeySchedule::clear() {
    for (auto &t : tracks_) {
        t = {};
    }
    next_ = -std::numeric_limits<double>::infinity();
    work_ = 0;
}

void KeySchedule::add(Key key, double time, bool down) {
    Track &t = tracks_[static_cast<std::size_t>(key)];
    if (!t.events.empty() && time < t.events.back().time) {
        t.sorted = false;
    }
    t.events.push_back({time, down});
    next_ = -std::numeric_limits<double>::infinity();
    ++work_;
}

void KeySchedule::catch_up(double now) {
    next_ = std::numeric_limits<double>::infinity();
    for (Track &t : tracks_) {
        if (!t.sorted) {
            // A stable sort keeps events of the same time in the order they were added. Events
            // put at or before `applied` shift applied ones past it; since this read comes no
            // earlier than the last, it applies those again and catches up.
            std::stable_sort(t.events.begin(), t.events.end(),
                             [this](const Event &a, const Event &b) {
                                 ++work_;
                                 return a.time < b.time;
                             });
            t.sorted = true;
        }
        while (t.applied < t.events.size() && t.events[t.applied].time <= now) {
            ++t.applied;
            ++work_;
        }
        t.down = t.applied > 0 && t.events[t.applied - 1].down;
        if (t.applied < t.events.size()) {
            next_ = std::min(next_, t.events[t.applied].time);
        }
    }
}

bool KeySchedule::down_at(Key key, double time) const {
    const Track &t = tracks_[static_cast<std::size_t>(key)];
    if (t.sorted) {
        const auto after = std::upper_bound(
            t.events.begin(), t.events.end(), time,
            [](double at, const Event &e) { return at < e.time; });
        return after != t.events.begin() && std::prev(after)->down;
    }
    // Not yet put in order: the latest event at or before `time`, the last added among those
    // of one time (where a stable sort would put it).
    const Event *latest = nullptr;
    for (const Event &e : t.events) {
        if (e.time <= time && (!latest || e.time >= latest->time)) {
            latest = &e;
        }
    }
    return latest && latest->down;
}

}  // namespace hatsim
