// The C++ facade of sim.h over the board model: set-up, clock, keys and what the board shows.
#include "sim/alerts.h"
#include "sim/board.h"
#include "sim/lgpio_table.h"
#include "sim/pictures.h"
#include "sim/png.h"
#include "sim/sim.h"

namespace hatsim {

namespace {

// The board with its lines' PWM run up to the clock, for a look from outside between calls.
// (During a call, from a frame callback, the lines stay as the call found them.)
Board &up_to_now() {
    Board &b = board();
    if (!b.in_call) {
        b.run_pwm(b.now());
    }
    return b;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Set-up, clock, stop

void reset(const BoardConfig &config) {
    board().power_up(config);
    alerts().reset();
    reset_refused_calls();
}

double now() {
    return board().now();
}

void stop_at(double time) {
    Board &b = board();
    b.close_quick_reads();  // the next read goes the full way, and stops where it is due
    b.stop_time = time;
}

void set_stop_handler(std::function<void()> handler) {
    board().stop_handler = std::move(handler);
}

// ---------------------------------------------------------------------------------------------
// Keys

// A key scheduled: the next read goes the full way, and sees it where it is due.
void press(Key key, double at) {
    Board &b = board();
    b.close_quick_reads();
    b.keys.add(key, at, true);
}
void release(Key key, double at) {
    Board &b = board();
    b.close_quick_reads();
    b.keys.add(key, at, false);
}
void glitch(Key key, double at, double duration) {
    press(key, at);
    release(key, at + duration);
}
bool key_down(Key key) {
    Board &b = board();
    return b.keys.down(key, b.now());
}
void schedule(const std::vector<KeyEvent> &events) {
    Board &b = board();
    b.close_quick_reads();
    for (const KeyEvent &e : events) {
        b.keys.add(e.key, e.time, e.down);
    }
}

// ---------------------------------------------------------------------------------------------
// State seen from outside

LineState line(int gpio) {
    Board &b = up_to_now();
    return Board::valid_line(gpio) ? b.seen(gpio) : LineState{};
}
SpiState spi() {
    return board().spi;
}

std::vector<TraceEntry> trace() {
    return board().trace.entries();
}
std::uint64_t trace_total() {
    Board &b = board();
    b.settle();
    return b.trace.total();
}
void clear_trace() {
    board().trace.clear();
}

PanelState panel() {
    return up_to_now().panel.state();
}
std::vector<Warning> warnings() {
    return board().panel.warnings();
}
std::uint64_t frames() {
    return board().panel.frames();
}
void on_frame(std::function<void(std::uint64_t, double)> callback) {
    board().panel.on_frame(std::move(callback));
}

void on_picture(std::function<void(const Picture &)> callback) {
    pictures().on_picture(std::move(callback));
}
std::uint64_t pictures_taken() {
    return pictures().count();
}
void finish_pictures() {
    pictures().finish(up_to_now());
}
std::uint32_t backlight_light() {
    return backlight_light(up_to_now());
}

std::uint16_t view_pixel(int x, int y) {
    if (x < 0 || x >= view_size || y < 0 || y >= view_size) {
        return 0;
    }
    Board &b = up_to_now();
    return b.panel.view_pixel(x, y, b.backlight_lit());
}

std::vector<std::uint16_t> view() {
    Board &b = up_to_now();
    const bool lit = b.backlight_lit();
    std::vector<std::uint16_t> out(static_cast<std::size_t>(view_size) * view_size);
    b.panel.view(out, lit);
    return out;
}

bool write_view_png(const std::string &path) {
    return write_png(path, view(), view_size, view_size);
}

}  // namespace hatsim
