// The board's side of lgpio's further line and handle calls: freeing lines, output groups,
// pulses, alert claims and the lines' modes, as lgpio 0.2.2 (lgGpio.c) and the kernel do them.
#include <algorithm>
#include <cstddef>

#include "sim/board.h"

namespace hatsim {

namespace {

// lgpio's own claim bits (lgGpio.c's LG_CHIP_BIT_*), which lgGpioGetMode shows from bit 8.
constexpr int chip_bit_input = 1, chip_bit_output = 2, chip_bit_alert = 4, chip_bit_group = 8;
constexpr int chip_bits_shift = 8;
// lgpio.h's LG_GPIO_IS_*: the kernel's flags of a line as lgpio reports them. The drive and
// bias bits have the values of the claim flags.
constexpr int is_kernel = 1, is_output = 2, is_input = 65536;
constexpr int is_rising_edge = 131072, is_falling_edge = 262144;
constexpr int claim_flags_shown = flag_active_low | flag_open_drain | flag_open_source |
                                  flag_pull_up | flag_pull_down | flag_pull_none;
constexpr int kind_pwm = 0, kind_wave = 1;  // LG_TX_PWM, LG_TX_WAVE
constexpr int bad_tx_type = -10;            // LG_BAD_TX_TYPE
constexpr int invalid_group_alert = -105;   // LG_INVALID_GROUP_ALERT
constexpr double us_per_second = 1e6;
constexpr double percent = 100;

}  // namespace

// lgGpioFree and lgGroupFree: a claimed line of the handle, through its group's leader only.
int Board::free_line(int handle, int gpio, double t) {
    if (!is(handle, HandleKind::chip)) {
        return error::bad_handle;
    }
    if (!valid_line(gpio)) {
        return error::bad_gpio_number;
    }
    if (mode_for(handle, gpio) == LineMode::unclaimed) {
        return error::gpio_not_allocated;
    }
    if (at(gpio).leader != gpio) {
        return error::not_group_leader;
    }
    free(handle, gpio, t);
    return 0;
}

// lgGroupClaimOutput: as lgGroupClaimInput, the lines driven at their levels from the start.
int Board::group_claim_output(int handle, int flags, int count, const int *gpios, const int *levels,
                              double t) {
    if (!is(handle, HandleKind::chip)) {
        return error::bad_handle;
    }
    if (count > 0 && (!gpios || !levels)) {
        return error::bad_pointer;  // lgpio itself would read through the null pointer
    }
    return group_claim(handle, flags, count, gpios, LineMode::output, levels, t);
}

// lgGroupWrite: through the leader; bit i of `mask` sets line i of the group to bit i of
// `bits`. The result is the group's size.
int Board::group_write(int handle, int gpio, std::uint64_t bits, std::uint64_t mask, double t) {
    if (!is(handle, HandleKind::chip)) {
        return error::bad_handle;
    }
    if (!valid_line(gpio)) {
        return error::bad_gpio_number;
    }
    const Line &l = at(gpio);
    if ((l.offset_handle == handle ? l.offset : 0) != 0) {
        return error::not_group_leader;
    }
    if (mode_for(handle, gpio) == LineMode::unclaimed) {
        return error::gpio_not_allocated;
    }
    if (l.mode != LineMode::output) {
        return -77;  // LG_BAD_WRITE: the kernel refuses to set an input's value
    }
    for (int g = 0; g < line_count; ++g) {
        Line &member = at(g);
        if (member.owner == handle && member.leader == gpio && (mask >> member.offset & 1) != 0) {
            drive(g, static_cast<int>(bits >> member.offset & 1) ^ member.active_low(), t);
        }
    }
    return l.group_size;
}

// lgTxPulse: lgTxPwm's pulses given in microseconds.
int Board::tx_pulse(int handle, int gpio, int on_us, int off_us, int offset_us, int cycles,
                    double t) {
    const double period = static_cast<double>(on_us) + off_us;
    const double frequency = period > 0 ? us_per_second / period : 0;
    const double duty = period > 0 ? percent * on_us / period : 0;
    return pulse(handle, gpio, on_us, off_us, offset_us, cycles, frequency, duty, t);
}

// lgTxBusy: 1 while the line's PWM runs (no waves on this board), else 0.
int Board::tx_busy(int handle, int gpio, int kind) const {
    if (kind != kind_pwm && kind != kind_wave) {
        return bad_tx_type;
    }
    if (!is(handle, HandleKind::chip)) {
        return error::bad_handle;
    }
    if (!valid_line(gpio)) {
        return error::bad_gpio_number;
    }
    const Line &l = lines[static_cast<std::size_t>(gpio)];
    return kind == kind_pwm && l.owner == handle && l.pwm.active() ? 1 : 0;
}

// lgGpioClaimAlert: a line not in a group is given up and claimed anew as an input with its
// edges watched.
int Board::claim_alert(int handle, int flags, int edges, int gpio, double t) {
    if (!is(handle, HandleKind::chip)) {
        return error::bad_handle;
    }
    if (!valid_line(gpio)) {
        return error::bad_gpio_number;
    }
    if (at(gpio).owner == handle && at(gpio).in_group()) {
        return invalid_group_alert;
    }
    free(handle, gpio, t);
    const int watched = edges & (flag_rising_edge | flag_falling_edge);
    const int result = request(handle, gpio, LineMode::input, flags | watched, 0, t);
    if (result != 0) {
        return -72;  // LG_BAD_EVENT_REQUEST: lgpio's answer to any refusal of the request
    }
    at(gpio).edges = watched;
    return 0;
}

int Board::line_mode(int handle, int gpio) const {
    if (!is(handle, HandleKind::chip)) {
        return error::bad_handle;
    }
    if (!valid_line(gpio)) {
        return error::bad_gpio_number;
    }
    const Line &l = lines[static_cast<std::size_t>(gpio)];
    if (l.mode == LineMode::unclaimed) {
        return is_input;  // an unclaimed line is an input (a deliberate limit of the model)
    }
    int flags = is_kernel | (l.mode == LineMode::output ? is_output : is_input) |
                (l.flags & claim_flags_shown);
    if (l.flags & flag_rising_edge) {
        flags |= is_rising_edge;
    }
    if (l.flags & flag_falling_edge) {
        flags |= is_falling_edge;
    }
    if (l.owner == handle) {
        int bits = l.edges != 0 ? chip_bit_alert
                                : (l.mode == LineMode::output ? chip_bit_output : chip_bit_input);
        if (l.group_size > 1) {
            bits |= chip_bit_group;
        }
        flags |= bits << chip_bits_shift;
    }
    return flags;
}

int Board::open_handle(HandleKind kind) {
    return open({kind});
}

int Board::close_handle(int handle, HandleKind kind) {
    if (!is(handle, kind)) {
        return error::bad_handle;
    }
    handles[static_cast<std::size_t>(handle)] = {HandleKind::closed};
    if (kind == HandleKind::spi) {
        spi.open = false;
    }
    return 0;
}

}  // namespace hatsim
