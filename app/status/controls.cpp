// The keys' state machine of lcdhat-status: pages, brightness, backlight off, sleep and wake.
#include "app/status/controls.h"

#include <algorithm>

namespace status {

namespace {

using lcdhat::Key;
using Action = lcdhat::KeyAction;

// Adding page_count before the second remainder handles negative indices: -1 % 4 is -1, plus 4 is
// 3, the last page. Index 4 wraps to 0.
Page page_at(int index) {
    return static_cast<Page>((index % page_count + page_count) % page_count);
}

}  // namespace

Controls::Controls(std::uint64_t sleep_after_ms, std::uint64_t now_ms)
    : sleep_after_ms_(sleep_after_ms), last_key_ms_(now_ms) {}

bool Controls::on_key(const lcdhat::KeyEvent &event, std::uint64_t now_ms) {
    if (event.action == Action::release) {
        // Only the release of the waking key ends the swallowing; releasing another key meanwhile
        // leaves it on.
        if (swallowing_ && event.key == swallowed_) {
            swallowing_ = false;
        }
        return false;
    }
    if (event.action != Action::press && event.action != Action::repeat) {
        return false;  // a hold: the press has done its work
    }
    // Set before the filters below, so ignored repeats also count as activity: a key held down
    // puts off sleep for as long as its repeats arrive.
    last_key_ms_ = now_ms;
    if (swallowing_ && event.key == swallowed_) {
        return false;  // a repeat of the key that woke the backlight
    }
    if (event.action == Action::repeat && event.key != Key::UP && event.key != Key::DOWN) {
        return false;  // only the brightness keys repeat: a page turns once a press
    }
    if (!lit_) {
        if (event.action != Action::press) {
            return false;
        }
        lit_ = true;
        // Remembers the waking key so that holding UP to wake the panel does not also raise the
        // brightness. Other keys act normally meanwhile.
        swallowing_ = true;
        swallowed_ = event.key;
        return true;
    }
    const int page = static_cast<int>(page_);
    switch (event.key) {
        case Key::RIGHT:
            page_ = page_at(page + 1);
            return true;
        case Key::LEFT:
            page_ = page_at(page - 1);
            return true;
        case Key::K1:
        case Key::K2:
        case Key::K3:
        case Key::K4: {
            // Relies on K1 to K4 having consecutive values in that order: K3 minus K1 is 2, the
            // memory page.
            const Page chosen = page_at(static_cast<int>(event.key) - static_cast<int>(Key::K1));
            const bool changed = chosen != page_;
            page_ = chosen;
            return changed;
        }
        case Key::UP:
        case Key::DOWN: {
            const int step = event.key == Key::UP ? brightness_step : -brightness_step;
            // From the start value 90, one UP gives 100; the next is clamped from 110 back to 100
            // and returns false, as nothing changed.
            const int b = std::clamp(brightness_ + step, brightness_min, brightness_max);
            const bool changed = b != brightness_;
            brightness_ = b;
            return changed;
        }
        case Key::Center:
            lit_ = false;
            return true;
        case Key::L:
        case Key::R:
            return false;
    }
    return false;
}

bool Controls::on_time(std::uint64_t now_ms) {
    // Without this, a clock set back from 5000 to 2000 would make the unsigned subtraction below
    // wrap to a huge value and turn the backlight off at once. With it, the wait restarts from
    // 2000.
    last_key_ms_ = std::min(last_key_ms_, now_ms);
    if (!lit_ || sleep_after_ms_ == 0 || now_ms - last_key_ms_ < sleep_after_ms_) {
        return false;
    }
    lit_ = false;
    return true;
}

}  // namespace status
