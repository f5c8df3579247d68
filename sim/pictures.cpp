// The pictures that the program finished: activity on the panel and its backlight followed,
// and the view taken once the link has been idle.
#include "sim/pictures.h"

#include <algorithm>

#include "sim/board.h"
#include "sim/png.h"

namespace hatsim {

std::uint32_t backlight_light(const Board &b) {
    const Line &l = b.lines[gpio_backlight];
    if (l.mode != LineMode::output) {
        return 0;
    }
    if (l.pwm.active()) {
        return l.pwm.high_at_times() ? light_of_duty(l.pwm.duty()) : 0;
    }
    return l.level != 0 ? full_light : 0;
}

void Pictures::reset(const Board &b) {
    pending_ = false;
    since_ = last_ = 0;
    changes_ = b.panel.changes();
    windows_ = b.panel.frames();
    light_ = backlight_light(b);
    count_ = 0;
    shown_light_ = 0;  // the panel is dark before the first picture
    callbacks_.clear();
    light_callbacks_.clear();
}

void Pictures::after_call(Board &b, double started) {
    const std::uint64_t changes = b.panel.changes();
    const std::uint32_t light = backlight_light(b);
    if (changes == changes_ && light == light_) {
        return;
    }
    changes_ = changes;
    const std::uint64_t windows = b.panel.frames();
    const bool window_finished = windows != windows_;
    windows_ = windows;
    const bool light_changed = light != light_;
    light_ = light;
    const double now = b.now();
    if (!pending_) {
        pending_ = true;
        since_ = started;
    }
    last_ = now;
    if (light_changed) {
        for (const LightCallback &callback : light_callbacks_) {
            callback(light);
        }
    }
    const double drawing = now - since_ + time_tolerance;
    if ((window_finished && drawing >= picture_longest) || drawing >= picture_longest_window) {
        take(b, now);
    }
}

void Pictures::finish(Board &b) {
    if (pending_) {
        take(b, last_);
    }
}

void Pictures::take(Board &b, double time) {
    pending_ = false;
    view_.resize(static_cast<std::size_t>(view_size) * view_size);
    b.panel.view(view_, true);
    const PanelState panel = b.panel.state();
    const bool dark = light_ == 0 || panel.in_reset || panel.asleep || !panel.display_on;
    const std::uint32_t light = dark ? 0 : light_;
    if (dark ? shown_light_ == 0 : light == shown_light_ && view_ == shown_) {
        return;  // the same picture again
    }
    shown_.swap(view_);
    shown_light_ = light;
    ++count_;
    const Picture picture{count_, time, shown_, light};
    for (const auto &callback : callbacks_) {
        callback(picture);
    }
}

Pictures &pictures() {
    static Pictures *const p = new Pictures;  // never destroyed: the run ends at exit too
    return *p;
}

}  // namespace hatsim
