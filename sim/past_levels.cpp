// The lines' levels at an earlier time of the board's clock (board/past_levels.h): the key
// schedule looked up at that time, the lines' claims and the keys held in hatsim's window as
// they are now (the window's keys are not kept with their times). Read by the keys' sampler
// for the times that the program's calls have passed; it neither costs the board time nor
// enters the trace, so that the program's run is the same whether the keys sample or not.
#include "board/past_levels.h"

#include <algorithm>
#include <mutex>
#include <span>

#include "sim/alerts.h"
#include "sim/board.h"

namespace hatsim {

int Board::levels_at(int handle, std::span<const int> gpios, double t, std::uint64_t *bits) {
    if (!is(handle, HandleKind::chip)) {
        return error::bad_handle;
    }
    if (gpios.size() > 64) {
        return error::bad_gpio_number;
    }
    const double when = std::min(t, now());
    std::uint64_t read = 0;
    for (std::size_t i = 0; i < gpios.size(); ++i) {
        const int gpio = gpios[i];
        if (!valid_line(gpio)) {
            return error::bad_gpio_number;
        }
        if (mode_for(handle, gpio) == LineMode::unclaimed) {
            return error::gpio_not_allocated;
        }
        // A key held in hatsim's window is known only as it is now (its times are not kept):
        // it counts as held at the earlier time too, so that samples between two reads that saw
        // it down do not see it up.
        const int level =
            level_with(gpio, [this, when](Key key) { return keys.down_at(key, when); });
        read |= std::uint64_t(level ^ at(gpio).active_low()) << i;
    }
    *bits = read;
    return static_cast<int>(gpios.size());
}

}  // namespace hatsim

int hatsim_levels_at(int handle, int count, const int *gpios, uint64_t at_ns, uint64_t *levels) {
    using namespace hatsim;
    if (count < 0 || (count > 0 && !gpios) || !levels) {
        return error::bad_handle;
    }
    // As every lgpio call: with the board held.
    const BoardTurn held;
    Board &b = board();
    if (!b.configured) {
        return error::bad_handle;  // not powered up: no handle can be valid yet
    }
    constexpr double ns_per_second = 1e9;
    return b.levels_at(handle, std::span(gpios, static_cast<std::size_t>(count)),
                        static_cast<double>(at_ns) / ns_per_second, levels);
}
