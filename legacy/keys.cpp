// The keys as events for programs written against keys/keys.h: one lcdhat::Keys on the chip that
// Lgpio_export opened, with this header's messages on standard output.
#include "legacy/keys.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "lcdhat/board.h"
#include "legacy/cx_lgpio.h"

namespace {

constexpr int lg_bad_handle = -5;  // lgpio's LG_BAD_HANDLE: no GPIO chip open on the handle

struct Layer {
    std::shared_ptr<lcdhat::Board> board;
    std::optional<lcdhat::Keys> keys;
    lcdhat::KeyTiming timing{};
    int idle_poll_ms = Keys_idle_poll_min_ms;
};

// Never destroyed: a program may wait for keys from its own exit handlers.
Layer &layer() {
    static Layer *const l = new Layer;
    return *l;
}

void start(Layer &l) {
    l.keys.reset();
    l.board = std::make_shared<lcdhat::Board>(lcdhat::Board::attach(Gpio_handle));
    lcdhat::KeysOptions options;
    options.timing = l.timing;
    options.idle_poll_ms = l.idle_poll_ms;
    options.partial = true;
    auto keys = lcdhat::Keys::open(l.board, std::move(options));
    if (!keys) {
        // The options are never refused: only a sampling thread that cannot start.
        std::printf("Keys_Init: %s\r\n", keys.error().message.c_str());
        return;
    }
    // The keys have always read the board's clock twice as they start: the second read keeps
    // the timelines of programs on the simulated board as they were.
    l.board->now_ns();
    for (const lcdhat::KeyClaimError &e : keys->claim_errors()) {
        if (e.error.lgpio == lg_bad_handle) {
            std::printf(
                "Keys_Init: no GPIO chip is open (call Lgpio_export first): the keys cannot "
                "be read\r\n");
            break;
        }
        std::printf("Keys_Init: cannot claim GPIO %d for key %s: lgpio error %d\r\n",
                    lcdhat::key_gpio(e.key), lcdhat::key_name(e.key).data(), e.error.lgpio);
    }
    l.keys.emplace(std::move(*keys));
}

// The keys, started where they were not; null where they cannot start.
lcdhat::Keys *started() {
    Layer &l = layer();
    if (!l.keys) {
        start(l);
    }
    return l.keys ? &*l.keys : nullptr;
}

}  // namespace

void Keys_Init() {
    start(layer());
}

bool Keys_wait(Key_Event &event, int timeout_ms) {
    lcdhat::Keys *const keys = started();
    if (!keys) {
        return false;
    }
    const auto e = keys->wait(timeout_ms);
    if (!e || !*e) {
        return false;
    }
    event = **e;
    return true;
}

bool Key_held(Key key) {
    lcdhat::Keys *const keys = started();
    return keys && keys->held(key);
}

const char *Key_name(Key key) {
    return lcdhat::key_name(key).data();
}

void Keys_set_timing(int repeat_delay_ms, int repeat_interval_ms, int hold_ms) {
    if (repeat_delay_ms < 0 || repeat_interval_ms < 0 || hold_ms < 0) {
        std::printf("Keys_set_timing: times cannot be negative (%d, %d, %d); unchanged\r\n",
                    repeat_delay_ms, repeat_interval_ms, hold_ms);
        return;
    }
    Layer &l = layer();
    l.timing = {static_cast<std::uint32_t>(repeat_delay_ms),
                static_cast<std::uint32_t>(repeat_interval_ms),
                static_cast<std::uint32_t>(hold_ms)};
    if (l.keys) {
        l.keys->set_timing(l.timing);
    }
}

void Keys_set_idle_poll(int ms) {
    if (ms < Keys_idle_poll_min_ms || ms > Keys_idle_poll_max_ms) {
        std::printf("Keys_set_idle_poll: %d ms is outside %d to %d ms; unchanged\r\n", ms,
                    Keys_idle_poll_min_ms, Keys_idle_poll_max_ms);
        return;
    }
    Layer &l = layer();
    l.idle_poll_ms = ms;
    if (l.keys) {
        (void)l.keys->set_idle_poll(ms);
    }
}
