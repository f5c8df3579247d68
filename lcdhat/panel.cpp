// The ST7789 panel over a Board: bring-up, windows, frames whole or by their changes, sleep and
// backlight.
#include "lcdhat/panel.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <vector>

#include "lcdhat/change_plan.h"
#include "lcdhat/st7789_bringup.h"
#include "lcdhat/wiring.h"

namespace lcdhat {

namespace {

namespace cmd = st7789::cmd;
using std::chrono::milliseconds;

// A pixel goes out as 16 bits, so a full 240 x 240 frame is 57,600 x 2 = 115,200 bytes on the
// wire.
constexpr std::size_t bytes_per_pixel = 2;
// A window's set-up as the Panel sends it: each command a transfer, its 4 parameter bytes one
// more; DC low for each command, high for each parameter block and for the pixels.
constexpr std::size_t setup_transfers = 5;
// Traced through open_window: low for CASET, high for its columns, low for RASET, high for its
// rows, low for RAMWR, high for the pixels. The three commands and two parameter blocks are the
// five transfers above. A change to open_window has to be carried into both counts, as the planner
// weighs windows by them.
constexpr std::size_t setup_dc_writes = 6;
// What measure_link times: enough calls to see microseconds on a clock of nanoseconds.
constexpr int measured_calls = 64;

// The panel takes the high byte first, so 0x1234 goes out as 0x12, then 0x34.
constexpr std::uint8_t high_byte(std::uint16_t v) {
    return static_cast<std::uint8_t>(v >> 8);
}
constexpr std::uint8_t low_byte(std::uint16_t v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

// Both ends are allowed: with 0 to 100, a value of 100 passes and 101 gives "backlight (%) 101 is
// outside 0 to 100".
Result<void> in_range(const char *what, long long value, long long low, long long high) {
    if (value < low || value > high) {
        return fail(Errc::out_of_range, std::string(what) + " " + std::to_string(value) +
                                            " is outside " + std::to_string(low) + " to " +
                                            std::to_string(high));
    }
    return {};
}

// A frame is sent whole, without planning, when at most whole_frame_slack of its pixels are
// what the panel holds already: any plan sends at least one window's set-up and every changed
// pixel, so none could save more than the link time of those few pixels (1/64 of the frame's,
// under 1.6 %). The count stops at the first row that takes it past the slack, so a frame
// that changed in a small part costs a few rows of comparing before it is planned.
constexpr std::size_t whole_frame_slack = panel_pixels / 64;

// With 57,600 pixels the slack is 900. For a frame equal to what is shown, the count goes 240,
// 480, 720, 960, so the answer is false after four rows. The test comes after each full row, not
// after each pixel.
bool mostly_changed(std::span<const std::uint16_t> frame, std::span<const std::uint16_t> shown) {
    std::size_t same = 0;
    for (std::size_t at = 0; at < panel_pixels; at += panel_width) {
        for (std::size_t x = at; x < at + panel_width; ++x) {
            same += frame[x] == shown[x] ? 1 : 0;
        }
        if (same > whole_frame_slack) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Held by pointer, so that a moved Panel keeps the same mutex and buffers. The methods below take
// no lock themselves: Panel's public methods hold the mutex around them, and open() runs bring_up
// before anyone else can reach the State.
struct Panel::State {
    std::shared_ptr<Board> board;
    mutable std::mutex mutex;
    PanelOptions options;
    // The percentage asked for, which stays as it was while the panel sleeps with its light at 0,
    // so that wake() can bring it back.
    int backlight = 0;
    bool asleep = false;
    int dc = -1;  // the DC line's level as last written; -1 unknown
    std::uint64_t last_sleep_toggle_ns = 0;
    // Tells "no SLPIN or SLPOUT sent yet" apart from a time stamp of 0.
    bool toggled = false;
    // What the panel's 240 x 240 memory shows, where shown_known.
    std::vector<std::uint16_t> shown = std::vector<std::uint16_t>(panel_pixels);
    // Cleared by a failed window, by bring_up and by wake(); set once a full-panel window has gone
    // through. While it is false, `shown` may hold pixels the panel never received, and
    // write_changes must not compare against it.
    bool shown_known = false;
    std::vector<std::uint8_t> wire;  // a window's pixels as they go out

    // Skips the GPIO write when the line already has the level. After a failed write the level
    // stays -1, which equals neither 0 nor 1, so the next call writes again.
    Result<void> set_dc(int level) {
        if (dc == level) {
            return {};
        }
        dc = -1;  // unknown until the write is through
        if (auto ok = board->write(wiring::pin_dc, level); !ok) {
            return ok;
        }
        dc = level;
        return {};
    }
    // The panel tells a command from data by the DC line, so DC must be settled before each
    // transfer. Without parameters DC is left low; whoever sends data next has to raise it, as
    // open_window does after RAMWR.
    Result<void> command(std::uint8_t c, std::span<const std::uint8_t> params = {}) {
        if (auto ok = set_dc(0); !ok) {
            return ok;
        }
        const std::array<std::uint8_t, 1> byte{c};
        if (auto ok = board->spi_write(byte); !ok) {
            return ok;
        }
        if (params.empty()) {
            return {};
        }
        if (auto ok = set_dc(1); !ok) {
            return ok;
        }
        return board->spi_write(params);
    }
    void wait_ms(std::uint32_t ms) const { board->sleep(milliseconds(ms)); }

    // The two flags are cleared before the first step, so a bring-up that fails half way still
    // leaves the picture marked unknown. The reset line is then pulsed low and high with a wait
    // around each edge, and the init sequence follows in its table's order.
    Result<void> bring_up() {
        shown_known = false;
        asleep = false;
        wait_ms(st7789::reset_wait_ms);
        if (auto ok = board->write(wiring::pin_reset, 0); !ok) {
            return ok;
        }
        wait_ms(st7789::reset_wait_ms);
        if (auto ok = board->write(wiring::pin_reset, 1); !ok) {
            return ok;
        }
        wait_ms(st7789::reset_wait_ms);
        for (const st7789::InitStep &step : st7789::init_sequence) {
            // The step's parameter array may be longer than what it uses; count cuts it to the
            // bytes to send, and a count of 0 sends the command alone.
            if (auto ok = command(step.command, std::span(step.params.data(), step.count)); !ok) {
                return ok;
            }
            // SLPOUT is stamped here so that a sleep() soon after bring-up waits out the gap
            // before its SLPIN.
            if (step.command == cmd::slpout) {
                last_sleep_toggle_ns = board->now_ns();
                toggled = true;
            }
            if (step.wait_ms != st7789::no_wait) {
                wait_ms(step.wait_ms);
            }
        }
        return {};
    }

    // CASET, RASET, RAMWR for the window, then DC high for its pixels.
    Result<void> open_window(const Rect &r) {
        // The controller takes the last column and row as part of the window, hence the - 1: x 10
        // with width 20 gives columns 10 to 29, sent as 0, 10, 0, 29. An empty rectangle has no
        // such form, so callers must pass a non-empty one inside the panel.
        const auto x0 = static_cast<std::uint16_t>(r.x),
                   x1 = static_cast<std::uint16_t>(r.right() - 1);
        const auto y0 = static_cast<std::uint16_t>(r.y),
                   y1 = static_cast<std::uint16_t>(r.bottom() - 1);
        const std::array<std::uint8_t, 4> columns{high_byte(x0), low_byte(x0), high_byte(x1),
                                                  low_byte(x1)};
        const std::array<std::uint8_t, 4> rows{high_byte(y0), low_byte(y0), high_byte(y1),
                                               low_byte(y1)};
        if (auto ok = command(cmd::caset, columns); !ok) {
            return ok;
        }
        if (auto ok = command(cmd::raset, rows); !ok) {
            return ok;
        }
        if (auto ok = command(cmd::ramwr); !ok) {
            return ok;
        }
        return set_dc(1);
    }

    // Sends the window's pixels of `shown`, high byte first: the window's rows gathered into
    // one stream, cut into transfers of max_transfer bytes (a transfer may end between a pixel's
    // two bytes; the stream continues).
    Result<void> send_window(const Rect &r) {
        // Reads from `shown`, so callers store the new pixels there first. On an error the panel
        // may have taken part of the window, which is why each failure path marks the picture
        // unknown.
        if (auto ok = open_window(r); !ok) {
            shown_known = false;
            return ok;
        }
        const auto w = static_cast<std::size_t>(r.w);
        // The buffer is kept between calls, so a smaller window reuses the memory of a larger one.
        wire.resize(w * static_cast<std::size_t>(r.h) * bytes_per_pixel);
        std::uint8_t *out = wire.data();
        for (int y = r.y; y < r.bottom(); ++y) {
            const std::uint16_t *row =
                shown.data() + static_cast<std::size_t>(y) * panel_width + r.x;
            for (std::size_t x = 0; x < w; ++x, out += bytes_per_pixel) {
                out[0] = high_byte(row[x]);
                out[1] = low_byte(row[x]);
            }
        }
        const std::span<const std::uint8_t> stream(wire);
        // A whole frame of 115,200 bytes at 4,096 a transfer makes 28 full transfers and a last
        // one of 512. The step must be at least 1 or the loop would not advance; open() and
        // set_max_transfer() both enforce that.
        for (std::size_t at = 0; at < stream.size(); at += options.max_transfer) {
            if (auto ok = board->spi_write(
                    stream.subspan(at, std::min(options.max_transfer, stream.size() - at)));
                !ok) {
                shown_known = false;
                return ok;
            }
        }
        return {};
    }

    // The whole frame taken and sent as one window: what the panel holds is then known.
    Result<void> send_whole(std::span<const std::uint16_t> frame) {
        std::copy(frame.begin(), frame.end(), shown.begin());
        if (auto ok = send_window(panel_rect); !ok) {
            return ok;
        }
        // Set after the send, never before: a failed send_window has already cleared it and
        // returns above.
        shown_known = true;
        return {};
    }

    // Copies just the rectangle, leaving the rest of `shown` as the panel has it. The rest of the
    // caller's frame may differ from the panel and must not be recorded as shown.
    void take(std::span<const std::uint16_t> frame, const Rect &r) {
        for (int y = r.y; y < r.bottom(); ++y) {
            const std::size_t at =
                static_cast<std::size_t>(y) * panel_width + static_cast<std::size_t>(r.x);
            std::copy_n(frame.data() + at, r.w, shown.data() + at);
        }
    }

    // Built anew for each plan, so a changed transfer size or freshly measured costs count from
    // the next write_changes.
    plan::LinkCost planning_cost() const {
        return plan::link_cost(options.spi_hz, options.max_transfer, options.costs.transfer_s,
                               options.costs.call_s, setup_transfers, setup_dc_writes);
    }

    // SLPIN and SLPOUT no sooner than 120 ms after the last of them.
    void wait_for_sleep_toggle() const {
        if (!toggled) {
            return;
        }
        const std::uint64_t due =
            last_sleep_toggle_ns + std::uint64_t{st7789::sleep_toggle_ms} * 1'000'000;
        const std::uint64_t now = board->now_ns();
        // The comparison also guards the unsigned subtraction. With the last toggle at 1,000 ms
        // and the clock at 1,030 ms, due is 1,120 ms and the sleep is 90 ms; past due there is no
        // wait.
        if (now < due) {
            board->sleep(std::chrono::nanoseconds(due - now));
        }
    }
};

Result<Panel> Panel::open(std::shared_ptr<Board> board, const PanelOptions &options) {
    if (!board) {
        return fail(Errc::invalid_argument, "a Panel needs a Board");
    }
    // The options are checked before the board is touched, so a bad value leaves lines, PWM and
    // SPI as they were.
    if (auto ok = in_range("SPI clock (Hz)", options.spi_hz, spi_hz_min, spi_hz_max); !ok) {
        return std::unexpected(ok.error());
    }
    if (auto ok = in_range("transfer size (bytes)", static_cast<long long>(options.max_transfer), 1,
                           static_cast<long long>(max_transfer_limit));
        !ok) {
        return std::unexpected(ok.error());
    }
    if (auto ok = in_range("backlight (%)", options.backlight_percent, 0, 100); !ok) {
        return std::unexpected(ok.error());
    }
    auto state = std::make_unique<State>();
    state->board = std::move(board);
    state->options = options;
    Board &b = *state->board;
    for (const int line : {wiring::pin_reset, wiring::pin_dc}) {
        if (auto ok = b.claim_output(line, 0); !ok) {
            return std::unexpected(ok.error());
        }
    }
    // claim_output has just set the line to 0, so the first command needs no DC write.
    state->dc = 0;
    if (auto ok = b.pwm(wiring::pin_backlight, backlight_pwm_hz, options.backlight_percent); !ok) {
        return std::unexpected(ok.error());
    }
    state->backlight = options.backlight_percent;
    if (auto ok = b.open_spi(wiring::spi_device, wiring::spi_channel, options.spi_hz); !ok) {
        return std::unexpected(ok.error());
    }
    if (auto ok = state->bring_up(); !ok) {
        return std::unexpected(ok.error());
    }
    return Panel(std::move(state));
}

Panel::Panel(std::unique_ptr<State> state) : state_(std::move(state)) {}
Panel::Panel(Panel &&other) noexcept = default;
Panel &Panel::operator=(Panel &&other) noexcept = default;
Panel::~Panel() = default;

// Expands to plain statements so that the lock lasts to the end of the calling method; the check
// comes first because the mutex lives in the State that a move takes away. The return fits methods
// giving a Result, so accessors with plain return types do their own check.
#define LCDHAT_PANEL_LOCK                                      \
    if (!state_) {                                             \
        return fail(Errc::closed, "the panel has been moved"); \
    }                                                          \
    std::lock_guard lock(state_->mutex);

Result<void> Panel::write(std::span<const std::uint16_t> frame, Rect area) {
    LCDHAT_PANEL_LOCK
    if (frame.size() != panel_pixels) {
        return fail(Errc::invalid_argument, "a frame holds " + std::to_string(panel_pixels) +
                                                " pixels, not " + std::to_string(frame.size()));
    }
    const Rect r = intersect(area, panel_rect);
    if (r.empty()) {
        return {};
    }
    // A full-panel area goes through send_whole, which can make the picture known. A smaller one
    // leaves shown_known as it was, since it says nothing about the pixels outside it.
    if (r == panel_rect) {
        return state_->send_whole(frame);
    }
    state_->take(frame, r);
    return state_->send_window(r);
}

Result<void> Panel::write_changes(std::span<const std::uint16_t> frame) {
    LCDHAT_PANEL_LOCK
    State &s = *state_;
    if (frame.size() != panel_pixels) {
        return fail(Errc::invalid_argument, "a frame holds " + std::to_string(panel_pixels) +
                                                " pixels, not " + std::to_string(frame.size()));
    }
    if (!s.shown_known || mostly_changed(frame, s.shown)) {
        return s.send_whole(frame);
    }
    std::array<plan::RowMask, panel_height> changed;
    for (std::size_t y = 0; y < panel_height; ++y) {
        const std::size_t at = y * panel_width;
        if (std::equal(frame.begin() + at, frame.begin() + at + panel_width,
                       s.shown.begin() + at)) {
            continue;
        }
        for (std::size_t x = 0; x < panel_width; ++x) {
            if (frame[at + x] != s.shown[at + x]) {
                changed[y].set(x);
            }
        }
    }
    // The plan has to be made before the copy on the next line, which overwrites the old pixels
    // that the masks were compared against; the copy has to precede the sends, which read `shown`.
    const auto windows = plan::changed_windows(changed, panel_width, s.planning_cost());
    std::copy(frame.begin(), frame.end(), s.shown.begin());
    for (const plan::Window &w : windows) {
        // A window's xe and ye lie one past its last column and row, so the differences are its
        // width and height. If one of several windows fails, shown_known is cleared and the next
        // call sends the whole frame.
        if (auto ok = s.send_window({w.xs, w.ys, w.xe - w.xs, w.ye - w.ys}); !ok) {
            return ok;
        }
    }
    return {};
}

Result<void> Panel::fill(std::uint16_t color) {
    LCDHAT_PANEL_LOCK
    std::fill(state_->shown.begin(), state_->shown.end(), color);
    if (auto ok = state_->send_window(panel_rect); !ok) {
        return ok;
    }
    state_->shown_known = true;
    return {};
}

Result<void> Panel::reset() {
    LCDHAT_PANEL_LOCK
    return state_->bring_up();
}

Result<void> Panel::sleep() {
    LCDHAT_PANEL_LOCK
    State &s = *state_;
    if (s.asleep) {
        return {};
    }
    // The light goes out first, so that switching the display off is not seen. `asleep` is set at
    // the very end: after an error the panel still counts as awake, and another call runs the
    // steps again from here.
    if (auto ok = s.board->pwm(wiring::pin_backlight, backlight_pwm_hz, 0); !ok) {
        return ok;
    }
    if (auto ok = s.command(cmd::dispoff); !ok) {
        return ok;
    }
    s.wait_for_sleep_toggle();
    if (auto ok = s.command(cmd::slpin); !ok) {
        return ok;
    }
    s.last_sleep_toggle_ns = s.board->now_ns();
    s.toggled = true;
    s.wait_ms(st7789::sleep_command_wait_ms);
    s.asleep = true;
    return {};
}

Result<void> Panel::wake() {
    LCDHAT_PANEL_LOCK
    State &s = *state_;
    if (!s.asleep) {
        return {};
    }
    s.wait_for_sleep_toggle();
    if (auto ok = s.command(cmd::slpout); !ok) {
        return ok;
    }
    s.last_sleep_toggle_ns = s.board->now_ns();
    s.toggled = true;
    s.wait_ms(st7789::sleep_command_wait_ms);
    if (auto ok = s.command(cmd::dispon); !ok) {
        return ok;
    }
    // The light comes back last, at the stored percentage, once the display is on.
    if (auto ok = s.board->pwm(wiring::pin_backlight, backlight_pwm_hz, s.backlight); !ok) {
        return ok;
    }
    s.asleep = false;
    // Makes the next write_changes send a whole frame instead of relying on the picture from
    // before the sleep.
    s.shown_known = false;
    return {};
}

bool Panel::asleep() const {
    if (!state_) {
        return false;
    }
    std::lock_guard lock(state_->mutex);
    return state_->asleep;
}

Result<void> Panel::set_backlight(int percent) {
    LCDHAT_PANEL_LOCK
    if (auto ok = in_range("backlight (%)", percent, 0, 100); !ok) {
        return ok;
    }
    // While asleep the percentage is just stored, and wake() applies it. Awake, it is stored after
    // the PWM call succeeds, so a failure keeps the old value.
    if (!state_->asleep) {
        if (auto ok = state_->board->pwm(wiring::pin_backlight, backlight_pwm_hz, percent); !ok) {
            return ok;
        }
    }
    state_->backlight = percent;
    return {};
}

int Panel::backlight() const {
    if (!state_) {
        return 0;
    }
    std::lock_guard lock(state_->mutex);
    return state_->backlight;
}

int Panel::spi_hz() const {
    if (!state_) {
        return 0;
    }
    std::lock_guard lock(state_->mutex);
    return state_->options.spi_hz;
}

std::size_t Panel::max_transfer() const {
    if (!state_) {
        return 0;
    }
    std::lock_guard lock(state_->mutex);
    return state_->options.max_transfer;
}

Result<void> Panel::set_max_transfer(std::size_t bytes) {
    LCDHAT_PANEL_LOCK
    if (auto ok = in_range("transfer size (bytes)", static_cast<long long>(bytes), 1,
                           static_cast<long long>(max_transfer_limit));
        !ok) {
        return ok;
    }
    state_->options.max_transfer = bytes;
    return {};
}

LinkCosts Panel::link_costs() const {
    if (!state_) {
        return {};
    }
    std::lock_guard lock(state_->mutex);
    return state_->options.costs;
}

Result<LinkCosts> Panel::measure_link() {
    LCDHAT_PANEL_LOCK
    State &s = *state_;
    Board &b = *s.board;
    // The clock's own call, taken off what follows.
    const std::uint64_t tz = b.now_ns();
    // DC writes alone: one GPIO call each.
    const std::uint64_t t0 = b.now_ns();
    // Two clock readings in a row give the cost of one reading, which per_call takes off each
    // measured span.
    const std::uint64_t stamp = t0 - tz;
    // Writes to the board directly, as set_dc would skip the repeats. The line ends low, which the
    // NOP bytes below need to be read as commands.
    for (int i = 0; i < measured_calls; ++i) {
        if (auto ok = b.write(wiring::pin_dc, 0); !ok) {
            s.dc = -1;
            return std::unexpected(ok.error());
        }
    }
    const std::uint64_t t1 = b.now_ns();
    s.dc = 0;
    // One-byte NOP commands: a transfer each, 8 bits at the clock on top.
    const std::array<std::uint8_t, 1> nop{cmd::nop};
    for (int i = 0; i < measured_calls; ++i) {
        if (auto ok = b.spi_write(nop); !ok) {
            return std::unexpected(ok.error());
        }
    }
    const std::uint64_t t2 = b.now_ns();
    constexpr double s_per_ns = 1e-9;
    const double clock_s = 8.0 / s.options.spi_hz;
    LinkCosts found;
    // With a stamp of 100 ns and a span of 64,100 ns, the 64 calls took 64,000 ns, so 1
    // microsecond each. A span no longer than the stamp counts as 0 instead of wrapping round.
    const auto per_call = [stamp](std::uint64_t from, std::uint64_t to) {
        const std::uint64_t spent = to - from;
        return static_cast<double>(spent > stamp ? spent - stamp : 0) * s_per_ns / measured_calls;
    };
    found.call_s = per_call(t0, t1);
    // Takes off the time of the 8 bits themselves, 0.2 microseconds at 40 MHz, leaving the
    // overhead of a transfer; the floor of 0 covers a clock too coarse to show it.
    found.transfer_s = std::max(0.0, per_call(t1, t2) - clock_s);
    s.options.costs = found;
    return found;
}

#undef LCDHAT_PANEL_LOCK

const std::shared_ptr<Board> &Panel::board() const {
    // A static, so that the reference returned for a moved-from Panel stays valid. No lock is
    // taken, as the State's board is set once, in open().
    static const std::shared_ptr<Board> none;
    return state_ ? state_->board : none;
}

}  // namespace lcdhat
