// The board model's claims, as lgpio makes them (lgGpio.c) and the kernel grants them: lines
// claimed alone, given up, made outputs for PWM, and claimed in groups and read through them.
#include <algorithm>
#include <cstddef>
#include <span>

#include "sim/board.h"

namespace hatsim {

namespace {

// The flags with which lgpio claims a line for PWM: xSetAsPwm passes the kernel's
// GPIO_V2_LINE_FLAG_OUTPUT (8) where lgpio's own flags belong, and 8 is LG_SET_OPEN_DRAIN.
constexpr int pwm_claim_flags = flag_open_drain;

}  // namespace

// Whether the kernel takes a line request with these flags (gpio_v2_line_flags_validate):
// edges only on inputs, open drain or source only on outputs and not both, at most one bias.
bool kernel_takes(int flags, LineMode mode) {
    const bool output = mode == LineMode::output;
    const int edges = flags & (flag_rising_edge | flag_falling_edge);
    const int drive = flags & (flag_open_drain | flag_open_source);
    const int bias = flags & (flag_pull_up | flag_pull_down | flag_pull_none);
    return !(edges && output) && drive != (flag_open_drain | flag_open_source) &&
           !(drive && !output) && (bias & (bias - 1)) == 0;
}

// ---------------------------------------------------------------------------------------------
// Claims, as lgpio makes them (lgGpio.c) and the kernel grants them

// The line's mode as the handle's own table has it (a chip's lgLineInf_t): a line that another
// handle claimed is not claimed for this one. A line number outside the table reads as
// unclaimed (where lgpio reads past its table).
LineMode Board::mode_for(int handle, int gpio) const {
    if (!valid_line(gpio)) {
        return LineMode::unclaimed;
    }
    const Line &l = lines[static_cast<std::size_t>(gpio)];
    return l.owner == handle ? l.mode : LineMode::unclaimed;
}

// xSetAsFree: the handle gives the line up, and with it every line of its claim where it is
// the group's leader (lgpio frees a group only through its leader); their PWM stops.
void Board::free(int handle, int gpio, double t) {
    if (!valid_line(gpio) || at(gpio).owner != handle || at(gpio).leader != gpio) {
        return;
    }
    for (Line &l : lines) {
        if (l.owner == handle && l.leader == gpio) {
            l.pwm.stop();
            l.mode = LineMode::unclaimed;
            l.owner = -1;
        }
    }
    pwm_due = -forever;
    update_reset(t);
}

// xClaim and the kernel's line request.
int Board::request(int handle, int gpio, LineMode mode, int flags, int level, double t) {
    if (gpio < 0 || gpio > line_count) {
        return error::not_permitted;  // lgpio's own range check, which lets line_count pass
    }
    if (gpio == line_count || !kernel_takes(flags, mode)) {
        return error::unexpected_error;  // the kernel's EINVAL
    }
    Line &l = at(gpio);
    if (l.owner >= 0) {
        return error::gpio_busy;
    }
    l.mode = mode;
    l.owner = handle;
    l.flags = flags;
    l.leader = gpio;
    l.offset = 0;
    l.group_size = 1;
    l.offset_handle = handle;
    l.edges = 0;
    if (mode == LineMode::output) {
        l.level = (level != 0 ? 1 : 0) ^ l.active_low();
    }
    update_reset(t);
    return 0;
}

// xSetAsInput and xSetAsOutput: nothing to do where the line is so already (its flags and
// level stay); otherwise a line claimed alone is given up and claimed anew. A line of a group
// is not given up, so the kernel refuses the new claim: the group holds the line.
int Board::set_as(int handle, int gpio, LineMode mode, int flags, int level, double t) {
    if (mode_for(handle, gpio) == mode) {
        return 0;
    }
    if (!(valid_line(gpio) && at(gpio).owner == handle && at(gpio).in_group())) {
        free(handle, gpio, t);
    }
    return request(handle, gpio, mode, flags, level, t);
}

// lgTxPulse and xSetAsPwm: a line not an output is made one, low, first.
int Board::pulse(int handle, int gpio, int on_us, int off_us, int offset_us, int cycles,
                 double frequency, double duty, double t) {
    if (!is(handle, HandleKind::chip)) {
        return error::bad_handle;
    }
    if (!valid_line(gpio)) {
        return error::bad_gpio_number;
    }
    if (mode_for(handle, gpio) != LineMode::output) {
        set_as(handle, gpio, LineMode::output, pwm_claim_flags, 0, t);
    }
    if (mode_for(handle, gpio) != LineMode::output) {
        return error::gpio_not_an_output;
    }
    const int result = at(gpio).pwm.pulse(on_us, off_us, offset_us, cycles, frequency, duty, t);
    pwm_due = -forever;
    if (at(gpio).pwm.active()) {
        pwm_lines |= std::uint64_t{1} << gpio;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Groups (lgGroupClaimInput, lgGroupRead)

// What lgpio and the kernel answer a request for several lines (count other than 1) before
// anything is claimed, 0 where they take it. xClaim: a count of 0 or more lines than a request
// holds is lgpio's own error; a negative count passes lgpio's test and the kernel refuses it
// (EINVAL). Then lgpio's range check of every line (it lets line_count pass), then the kernel's:
// the flags, then each line in order (EINVAL past the chip, EBUSY where the line is taken, by
// another claim or earlier in this one).
int Board::group_refused(int flags, int count, const int *gpios, LineMode mode) {
    if (count == 0 || count > gpio_v2_lines_max) {
        return error::bad_group_size;
    }
    if (count < 0) {
        return error::unexpected_error;
    }
    const std::span<const int> asked(gpios, static_cast<std::size_t>(count));
    for (const int gpio : asked) {
        if (gpio < 0 || gpio > line_count) {
            return error::not_permitted;
        }
    }
    if (!kernel_takes(flags, mode)) {
        return error::unexpected_error;
    }
    for (std::size_t i = 0; i < asked.size(); ++i) {
        const int gpio = asked[i];
        if (gpio == line_count) {
            return error::unexpected_error;
        }
        const auto before = asked.begin() + static_cast<std::ptrdiff_t>(i);
        if (at(gpio).owner >= 0 || std::find(asked.begin(), before, gpio) != before) {
            return error::gpio_busy;
        }
    }
    return 0;
}

// lgGroupClaimInput: one line as lgGpioClaimInput claims it; several in one kernel request,
// which takes all of them or none.
int Board::group_claim_input(int handle, int flags, int count, const int *gpios, double t) {
    if (!is(handle, HandleKind::chip)) {
        return error::bad_handle;
    }
    if (count > 0 && !gpios) {
        return error::bad_pointer;  // lgpio itself would read through the null pointer
    }
    return group_claim(handle, flags, count, gpios, LineMode::input, nullptr, t);
}

// A group's claim once its handle and pointers are known good: one line as its own claim makes
// it; several in one kernel request, all of them or none; outputs driven at `levels` at once.
int Board::group_claim(int handle, int flags, int count, const int *gpios, LineMode mode,
                       const int *levels, double t) {
    if (count == 1) {
        return set_as(handle, gpios[0], mode, flags, levels != nullptr ? levels[0] : 0, t);
    }
    if (const int refused = group_refused(flags, count, gpios, mode)) {
        return refused;
    }
    const std::span<const int> asked(gpios, static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < asked.size(); ++i) {
        Line &l = at(asked[i]);
        l.mode = mode;
        l.owner = handle;
        l.flags = flags;
        l.leader = asked[0];
        l.offset = static_cast<int>(i);
        l.group_size = count;
        l.offset_handle = handle;
        l.edges = 0;
        if (levels != nullptr) {
            l.level = (levels[i] != 0 ? 1 : 0) ^ l.active_low();
        }
    }
    update_reset(t);
    return 0;
}

// lgGroupRead: through the group's leader only (a line claimed alone leads its own group of
// one); the levels in the group's order, bit i for its line i; the result is the group's size.
int Board::group_read(int handle, int gpio, std::uint64_t *bits) {
    if (!is(handle, HandleKind::chip)) {
        return error::bad_handle;
    }
    if (!valid_line(gpio)) {
        return error::bad_gpio_number;
    }
    const Line &l = at(gpio);
    const int offset = l.offset_handle == handle ? l.offset : 0;
    if (offset != 0) {
        return error::not_group_leader;
    }
    if (mode_for(handle, gpio) == LineMode::unclaimed) {
        return error::gpio_not_allocated;
    }
    if (!bits) {
        return error::bad_pointer;  // lgpio itself would write through the null pointer
    }
    std::uint64_t read = 0;
    for (int g = 0; g < line_count; ++g) {
        const Line &member = at(g);
        if (member.owner == handle && member.leader == gpio) {
            read |= std::uint64_t(level(g) ^ member.active_low()) << member.offset;
        }
    }
    *bits = read;
    return l.group_size;
}

}  // namespace hatsim
