// The board model behind lgpio's functions: handles, lines and claims, keys, SPI link and clock.
#include "sim/board.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <string>
#include <system_error>

#include "board/lgpio_api.h"
#include "sim/live_link.h"

namespace hatsim {

namespace {

static_assert(flag_pull_up == LG_SET_PULL_UP);

// The flags with which lgpio claims a line for PWM: xSetAsPwm passes the kernel's
// GPIO_V2_LINE_FLAG_OUTPUT (8) where lgpio's own flags belong, and 8 is LG_SET_OPEN_DRAIN.
constexpr int pwm_claim_flags = flag_open_drain;

// lgTxPwm's range of frequencies (Hz) and duty cycles (percent).
constexpr double pwm_frequency_min = 0.1, pwm_frequency_max = 1e4;
constexpr double pwm_duty_max = 100;
constexpr double us_per_second = 1e6;

// What lgSpiWrite sends without a buffer: the controller shifts out zeros.
constexpr std::array<std::uint8_t, spi_count_max> no_buffer{};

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

Board &board() {
    static Board *const b = new Board;
    return *b;
}

void Board::power_up(const BoardConfig &c) {
    config = c;
    realtime = c.clock == ClockMode::realtime;
    sim_time = 0;
    handles.clear();
    lines = {};
    pwm_lines = 0;
    pwm_due = forever;
    in_call = false;
    spi = {};
    keys.clear();
    panel.power_on(c.noise_seed);
    reset_held = false;
    stop_time = forever;
    stop_handler = nullptr;
    quick_until = -forever;
    report_path.clear();
    frames_dir.clear();
    const bool traced = trace.reset(c.trace_capacity, c.trace_file);
    const int trace_error = errno;
    if (!traced) {
        trace.reset(c.trace_capacity, {});
    }
    // The real-time clock starts once the board is up: the power-on work (the panel's noise,
    // the trace file) takes no time on the board.
    start = std::chrono::steady_clock::now();
    if (!traced) {
        throw std::system_error(trace_error, std::generic_category(), "trace file " + c.trace_file);
    }
    configured = true;
    powered_board = this;
}

// ---------------------------------------------------------------------------------------------
// Clock and stop

double Board::now() const {
    if (!realtime) {
        return sim_time;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Board::cost(double seconds) {
    if (!realtime) {
        sim_time += seconds;
    }
}

void Board::pass(double seconds) {
    if (!realtime) {
        sim_time += seconds;
        return;
    }
    if (!std::isfinite(seconds)) {
        for (;;) {
            sleep_watching_link(seconds);  // for ever, in steps that watch for the end
        }
    }
    sleep_watching_link(seconds);
}

void Board::stop() {
    stop_time = forever;
    if (stop_handler) {
        stop_handler();
    } else {
        throw Stopped{now()};
    }
}

// ---------------------------------------------------------------------------------------------
// Handles and lines

bool Board::is(int handle, HandleKind kind) const {
    return handle >= 0 && static_cast<std::size_t>(handle) < handles.size() &&
           handles[static_cast<std::size_t>(handle)].kind == kind;
}

// The lowest free slot, as lgpio's xHdlGet finds it: a closed handle's number comes back.
int Board::open(Handle h) {
    const auto free_slot = std::find_if(handles.begin(), handles.end(), [](const Handle &x) {
        return x.kind == HandleKind::closed;
    });
    if (free_slot != handles.end()) {
        *free_slot = h;
        return static_cast<int>(free_slot - handles.begin());
    }
    if (handles.size() >= handle_slots) {
        return -1;
    }
    handles.push_back(h);
    return static_cast<int>(handles.size() - 1);
}

LineState Board::seen(int gpio) const {
    const Line &l = lines[static_cast<std::size_t>(gpio)];
    const bool claimed = l.mode != LineMode::unclaimed;
    return {l.mode,
            l.owner,
            l.flags,
            l.level,
            l.pwm.active(),
            l.pwm.frequency(),
            l.pwm.duty(),
            claimed ? l.leader : -1,
            claimed ? l.group_size : 0};
}

void Board::drive(int gpio, int level, double time) {
    at(gpio).level = level;
    if (gpio == gpio_reset) {
        update_reset(time);
    }
}

// The panel's reset line: held only while driven low (the board pulls it up otherwise).
void Board::update_reset(double time) {
    const Line &l = at(gpio_reset);
    const bool held = l.mode == LineMode::output && l.level == 0;
    if (held != reset_held) {
        reset_held = held;
        panel.set_reset(held, time);
    }
}

bool Board::backlight_lit() const {
    const Line &l = lines[gpio_backlight];
    if (l.mode != LineMode::output) {
        return false;
    }
    return l.pwm.active() ? l.pwm.high_at_times() : l.level != 0;
}

void Board::run_pwm(double t) {
    if (t < pwm_due) {
        return;  // no edge yet: the usual case, at nearly every call
    }
    pwm_due = forever;
    for (std::uint64_t running = pwm_lines; running != 0; running &= running - 1) {
        const int gpio = std::countr_zero(running);
        Line &l = at(gpio);
        l.pwm.run(t, [&](int level, double when) { drive(gpio, level ^ l.active_low(), when); });
        if (l.pwm.active()) {
            pwm_due = std::min(pwm_due, l.pwm.next_edge());
        } else {
            pwm_lines &= ~(std::uint64_t{1} << gpio);
        }
    }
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
// The calls

int Board::open_chip(int chip) {
    if (chip < 0) {
        return error::bad_gpiochip;
    }
    const auto &chips = config.gpiochips;
    if (std::find(chips.begin(), chips.end(), chip) == chips.end()) {
        return error::cannot_open_chip;
    }
    const int handle = open({HandleKind::chip, 0, chip});
    return handle >= 0 ? handle : error::not_enough_memory;
}

// lgGpiochipClose: the handle's lines are given up (their PWM stops) and the handle is free for
// the next open.
int Board::close_chip(int handle, double t) {
    if (!is(handle, HandleKind::chip)) {
        return error::bad_handle;
    }
    for (int gpio = 0; gpio < line_count; ++gpio) {
        free(handle, gpio, t);
    }
    handles[static_cast<std::size_t>(handle)] = {HandleKind::closed};
    pass(chip_close_wait);
    return 0;
}

// lgGpioGetChipInfo: what the kernel's GPIO_GET_CHIPINFO_IOCTL tells. Through a compatibility
// link the device is the linked chip, with its name.
int Board::chip_info(int handle, std::uint32_t *lines, std::string *name,
                     std::string *label) const {
    if (!is(handle, HandleKind::chip)) {
        return error::bad_handle;
    }
    GpioChip chip = described_chip(handles[static_cast<std::size_t>(handle)].chip);
    if (chip.same_as >= 0) {
        chip = described_chip(chip.same_as);
    }
    *lines = static_cast<std::uint32_t>(chip.lines);
    *name = "gpiochip" + std::to_string(chip.number);
    *label = chip.label;
    return 0;
}

GpioChip Board::described_chip(int number) const {
    for (const GpioChip &c : config.chip_labels) {
        if (c.number == number) {
            return c;
        }
    }
    return default_chip(number);
}

int Board::claim(int handle, int gpio, LineMode mode, int flags, int level, double t) {
    if (!is(handle, HandleKind::chip)) {
        return error::bad_handle;
    }
    return set_as(handle, gpio, mode, flags, level, t);
}

// lgGpioRead: a line not claimed for the handle is claimed as an input (no flags) first.
int Board::read(int handle, int gpio, double t) {
    if (!is(handle, HandleKind::chip)) {
        return error::bad_handle;
    }
    if (!valid_line(gpio)) {
        return error::bad_gpio_number;
    }
    if (mode_for(handle, gpio) == LineMode::unclaimed) {
        set_as(handle, gpio, LineMode::input, 0, 0, t);
    }
    if (mode_for(handle, gpio) == LineMode::unclaimed) {
        return error::gpio_not_allocated;
    }
    return level(gpio) ^ at(gpio).active_low();
}

// lgGpioWrite: a line not an output of the handle is claimed as one (no flags), at the level.
int Board::write(int handle, int gpio, int level, double t) {
    if (!is(handle, HandleKind::chip)) {
        return error::bad_handle;
    }
    if (!valid_line(gpio)) {
        return error::bad_gpio_number;
    }
    if (mode_for(handle, gpio) != LineMode::output) {
        // Only a line claimed alone (or not at all) is made an output by a write.
        if (at(gpio).owner == handle && at(gpio).in_group()) {
            return error::gpio_not_an_output;
        }
        return set_as(handle, gpio, LineMode::output, 0, level, t);
    }
    drive(gpio, (level != 0 ? 1 : 0) ^ at(gpio).active_low(), t);
    return 0;
}

// lgTxPwm: frequency and duty are checked before anything else; frequency 0 stops the PWM.
int Board::tx_pwm(int handle, int gpio, float frequency, float duty, int offset, int cycles,
                  double t) {
    if (frequency == 0) {
        return pulse(handle, gpio, 0, 0, 0, 0, 0, 0, t);
    }
    // Not NaN either: lgpio would convert it to whole microseconds, which C leaves undefined.
    if (!(frequency >= pwm_frequency_min && frequency <= pwm_frequency_max)) {
        return error::bad_pwm_freq;
    }
    if (!(duty >= 0 && duty <= pwm_duty_max)) {
        return error::bad_pwm_duty;
    }
    const int micros = static_cast<int>(us_per_second / frequency + 0.5);
    const int micros_on = static_cast<int>(duty / pwm_duty_max * micros + 0.5);
    return pulse(handle, gpio, micros_on, micros - micros_on, offset, cycles, frequency, duty, t);
}

// lgSpiOpen: the device must exist and take the speed (the kernel refuses a speed of 0).
int Board::open_spi(int device, int channel, int speed, int flags) {
    if (!config.spi_present || device != spi_device || channel != spi_channel) {
        return error::spi_open_failed;
    }
    if (speed == 0) {
        return error::spi_ioctl_failed;
    }
    // spidev reads the speed as unsigned.
    const int handle = open({HandleKind::spi, static_cast<double>(static_cast<unsigned>(speed))});
    if (handle < 0) {
        return error::no_handle;
    }
    spi = {true, device, channel, speed, flags};
    panel.link_clock(speed, now());
    return handle;
}

// lgSpiWrite: the count first, then the handle; spidev refuses a buffer longer than its own.
SpiTransfer Board::check_spi_write(int handle, const char *buffer, int count, double t) {
    if (count <= 0 || count > spi_count_max) {
        panel.warn(t, "lgSpiWrite with a count of " + std::to_string(count));
        return {error::bad_spi_count, {}};
    }
    if (!is(handle, HandleKind::spi)) {
        panel.warn(t, "lgSpiWrite on handle " + std::to_string(handle) +
                          ", which is not an open SPI device");
        return {error::bad_handle, {}};
    }
    const auto size = static_cast<std::size_t>(count);
    if (!buffer) {
        panel.warn(t, "lgSpiWrite of " + std::to_string(count) + " bytes with no buffer: zeros");
        return {count, std::span(no_buffer).first(size), level(gpio_dc)};
    }
    if (size > spidev_default_buffer) {
        panel.warn(t, "SPI transfer of " + std::to_string(count) +
                          " bytes: more than spidev's default buffer of 4096 bytes, refused");
        return {error::spi_xfer_failed, {}};
    }
    return {count, std::span(reinterpret_cast<const std::uint8_t *>(buffer), size), level(gpio_dc)};
}

void Board::send(int handle, const SpiTransfer &transfer, double t) {
    if (at(gpio_dc).mode != LineMode::output) {
        panel.warn(t, "SPI transfer while the DC line (GPIO 25) is not driven");
    }
    const double link = bits_per_byte * static_cast<double>(transfer.bytes.size()) /
                        handles[static_cast<std::size_t>(handle)].speed;
    pass(link);
    cost(spi_overhead);
    panel.write(transfer.bytes, transfer.dc != 0, now());
}

// lgI2cOpen: the address, then the flags, then the bus.
int Board::open_i2c(int bus, int address, int flags) {
    if (address < 0 || address > i2c_address_max) {
        return error::bad_i2c_addr;
    }
    if (flags != 0) {
        return error::bad_i2c_flags;
    }
    if (bus != i2c_bus) {
        return error::bad_i2c_bus;
    }
    const int handle = open({HandleKind::i2c});
    return handle >= 0 ? handle : error::no_memory;
}

void Board::sleep(double seconds, double t) {
    if (!(seconds > 0)) {
        return;  // negative, zero or NaN: no time passes
    }
    if (t + seconds > stop_time) {
        if (realtime) {
            pass(stop_time - t);
        } else {
            sim_time = stop_time;  // exactly, whatever the rounding of t + seconds
        }
        stop();
        return;
    }
    pass(seconds);
}

// ---------------------------------------------------------------------------------------------
// Groups (lgGroupClaimInput, lgGroupRead)

// lgGroupClaimInput: one line as lgGpioClaimInput claims it; several in one kernel request,
// which takes all of them or none.
int Board::group_claim_input(int handle, int flags, int count, const int *gpios, double t) {
    if (!is(handle, HandleKind::chip)) {
        return error::bad_handle;
    }
    if (count > 0 && !gpios) {
        return error::bad_pointer;  // lgpio itself would read through the null pointer
    }
    if (count == 1) {
        return set_as(handle, gpios[0], LineMode::input, flags, 0, t);
    }
    // xClaim: a count of 0 or more lines than a request holds is lgpio's own error; a negative
    // count passes lgpio's test and the kernel refuses it (EINVAL).
    if (count == 0 || count > gpio_v2_lines_max) {
        return error::bad_group_size;
    }
    if (count < 0) {
        return error::unexpected_error;
    }
    const std::span<const int> asked(gpios, static_cast<std::size_t>(count));
    // lgpio's range check of every line first (it lets line_count pass), then the kernel's:
    // the flags, then each line in order (EINVAL past the chip, EBUSY where the line is taken,
    // by another claim or earlier in this one).
    for (const int gpio : asked) {
        if (gpio < 0 || gpio > line_count) {
            return error::not_permitted;
        }
    }
    if (!kernel_takes(flags, LineMode::input)) {
        return error::unexpected_error;
    }
    for (std::size_t i = 0; i < asked.size(); ++i) {
        const int gpio = asked[i];
        if (gpio == line_count) {
            return error::unexpected_error;
        }
        if (at(gpio).owner >= 0 ||
            std::find(asked.begin(), asked.begin() + static_cast<std::ptrdiff_t>(i), gpio) !=
                asked.begin() + static_cast<std::ptrdiff_t>(i)) {
            return error::gpio_busy;
        }
    }
    for (std::size_t i = 0; i < asked.size(); ++i) {
        Line &l = at(asked[i]);
        l.mode = LineMode::input;
        l.owner = handle;
        l.flags = flags;
        l.leader = asked[0];
        l.offset = static_cast<int>(i);
        l.group_size = count;
        l.offset_handle = handle;
        l.edges = 0;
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
