// The lines' levels at an earlier time of the board's clock (board/past_levels.h): the key
// schedule looked up at that time, the lines' claims as they are now; a key held in hatsim's
// window only from now on (the window's keys are not kept with their times). Read by the keys' sampler
// for the times that the program's calls have passed; it neither costs the board time nor
// enters the trace, so that the program's run is the same whether the keys sample or not.
#include "board/past_levels.h"

#include <algorithm>
#include <mutex>
#include <span>

#include "sim/alerts.h"
#include "sim/board.h"

namespace hatsim {

// The level on a line at an earlier time: as level() gives it, with the key script's state at
// that time and no key of the window.
int Board::level_at(int gpio, double t) const {
    const Line &l = lines[static_cast<std::size_t>(gpio)];
    switch (l.mode) {
        case LineMode::output:
            return l.level;
        case LineMode::input:
            break;
        case LineMode::unclaimed:
            return 0;
    }
    if (!(l.flags & flag_pull_up)) {
        return 0;
    }
    const int key = key_of_line[static_cast<std::size_t>(gpio)];
    return key >= 0 && keys.down_at(static_cast<Key>(key), t) ? 0 : 1;
}

int Board::levels_at(int handle, std::span<const int> gpios, double t, std::uint64_t *bits) {
    if (!is(handle, HandleKind::chip)) {
        return error::bad_handle;
    }
    if (gpios.size() > 64) {
        return error::bad_gpio_number;
    }
    const double present = now();
    const bool past = t < present;
    const double when = past ? t : present;
    std::uint64_t read = 0;
    for (std::size_t i = 0; i < gpios.size(); ++i) {
        const int gpio = gpios[i];
        if (!valid_line(gpio)) {
            return error::bad_gpio_number;
        }
        if (mode_for(handle, gpio) == LineMode::unclaimed) {
            return error::gpio_not_allocated;
        }
        // A key held in hatsim's window is known only as it is now: at an earlier time the
        // line reads as the key script had it.
        const int level = past ? level_at(gpio, when) : this->level(gpio);
        read |= std::uint64_t(level ^ at(gpio).active_low()) << i;
    }
    *bits = read;
    return static_cast<int>(gpios.size());
}

}  // namespace hatsim

int hatsim_levels_at(int handle, int count, const int *gpios, uint64_t at_ns, uint64_t *levels) {
    using namespace hatsim;
    Board *const b = powered_board;
    if (!b || count < 0 || (count > 0 && !gpios) || !levels) {
        return error::bad_handle;
    }
    // As every lgpio call: under the board's lock while the real-time alert thread runs.
    std::unique_lock<std::recursive_mutex> lock;
    if (alerts_locking.load()) {
        lock = std::unique_lock(board_lock());
    }
    constexpr double ns_per_second = 1e9;
    return b->levels_at(handle, std::span(gpios, static_cast<std::size_t>(count)),
                        static_cast<double>(at_ns) / ns_per_second, levels);
}
