// What the keys do in lcdhat-status: the page shown, the backlight's brightness, the backlight
// turned off by Center or by sleep, and waking. A state machine on key events and the clock;
// the program sets the panel and the backlight from its state.
#pragma once

#include <cstdint>

#include "lcdhat/keys.h"

namespace status {

enum class Page { system, cpu, memory, network };
inline constexpr int page_count = 4;

// Backlight duty in percent: UP and DOWN move it by a step between the least and the most.
inline constexpr int brightness_min = 10;
inline constexpr int brightness_max = 100;
inline constexpr int brightness_step = 10;
inline constexpr int brightness_start = 90;  // as the panel driver starts it

class Controls {
public:
    // sleep_after_ms: the backlight goes off after this long without a key; 0 never.
    Controls(std::uint64_t sleep_after_ms, std::uint64_t now_ms);

    // A key event at `now_ms`. Presses act: RIGHT and LEFT turn the pages (round), K1 to K4
    // show pages 1 to 4, UP and DOWN set the brightness (their repeats too), Center turns the
    // backlight off. While the backlight is off, a press turns it on and does nothing else,
    // nor do its repeats. Releases and holds do nothing. Returns whether anything changed.
    bool on_key(const lcdhat::KeyEvent &event, std::uint64_t now_ms);
    // The clock at `now_ms`: the backlight goes off once sleep_after_ms have passed without a
    // key. Returns whether it went off now. A clock set back counts from its new time.
    bool on_time(std::uint64_t now_ms);

    Page page() const { return page_; }
    int page_number() const { return static_cast<int>(page_) + 1; }
    bool lit() const { return lit_; }
    int brightness() const { return brightness_; }  // while lit
    // The duty the backlight should have now: the brightness, or 0 while off.
    int duty() const { return lit_ ? brightness_ : 0; }

private:
    std::uint64_t sleep_after_ms_;
    std::uint64_t last_key_ms_;
    Page page_ = Page::system;
    bool lit_ = true;
    int brightness_ = brightness_start;
    bool swallowing_ = false;  // the press that woke the backlight is held: its repeats do nothing
    lcdhat::Key swallowed_ = lcdhat::Key::Center;
};

}  // namespace status
