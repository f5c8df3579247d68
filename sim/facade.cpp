// The C++ facade of sim.h over the board model: set-up, clock, keys and what the board shows,
// each with the board held (BoardTurn), as the lgpio calls hold it.
#include "sim/alerts.h"
#include "sim/board.h"
#include "sim/lgpio_table.h"
#include "sim/pictures.h"
#include "sim/png.h"
#include "sim/sim.h"

namespace hatsim {

namespace {

// The board with its lines' PWM run up to the clock, for a look from outside between calls.
// (During a call, from a frame callback, the lines stay as the call found them.) Called with
// the board held.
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
    const BoardTurn held;
    board().power_up(config);
    alerts().reset();
    reset_refused_calls();
}

double now() {
    const BoardTurn held;
    return board().now();
}

void stop_at(double time) {
    const BoardTurn held;
    Board &b = board();
    b.close_quick_reads();  // the next read goes the full way, and stops where it is due
    b.stop_time = time;
}

void set_stop_handler(std::function<void()> handler) {
    const BoardTurn held;
    board().stop_handler = std::move(handler);
}

// ---------------------------------------------------------------------------------------------
// Keys

// A key scheduled: the next read goes the full way, and sees it where it is due.
void press(Key key, double at) {
    const BoardTurn held;
    Board &b = board();
    b.close_quick_reads();
    b.keys.add(key, at, true);
}
void release(Key key, double at) {
    const BoardTurn held;
    Board &b = board();
    b.close_quick_reads();
    b.keys.add(key, at, false);
}
void glitch(Key key, double at, double duration) {
    press(key, at);
    release(key, at + duration);
}
bool key_down(Key key) {
    const BoardTurn held;
    Board &b = board();
    return b.keys.down(key, b.now());
}
void schedule(const std::vector<KeyEvent> &events) {
    const BoardTurn held;
    Board &b = board();
    b.close_quick_reads();
    for (const KeyEvent &e : events) {
        b.keys.add(e.key, e.time, e.down);
    }
}

// ---------------------------------------------------------------------------------------------
// State seen from outside

LineState line(int gpio) {
    const BoardTurn held;
    Board &b = up_to_now();
    return Board::valid_line(gpio) ? b.seen(gpio) : LineState{};
}
SpiState spi() {
    const BoardTurn held;
    return board().spi;
}

std::vector<TraceEntry> trace() {
    const BoardTurn held;
    return board().trace.entries();
}
std::uint64_t trace_total() {
    const BoardTurn held;
    Board &b = board();
    b.settle();
    return b.trace.total() + b.pending_quick_reads();  // a quick reader's, on another thread
}
void clear_trace() {
    const BoardTurn held;
    board().trace.clear();
}

PanelState panel() {
    const BoardTurn held;
    return up_to_now().panel.state();
}
std::vector<Warning> warnings() {
    const BoardTurn held;
    return board().panel.warnings();
}
std::uint64_t frames() {
    const BoardTurn held;
    return board().panel.frames();
}
void on_frame(std::function<void(std::uint64_t, double)> callback) {
    const BoardTurn held;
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
    const BoardTurn held;
    Board &b = up_to_now();
    return b.panel.view_pixel(x, y, b.backlight_lit());
}

std::vector<std::uint16_t> view() {
    const BoardTurn held;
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
