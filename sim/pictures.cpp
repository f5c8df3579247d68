// The pictures that the program finished: activity on the panel and its backlight followed,
// and the view taken once the link has been idle.
#include "sim/pictures.h"

#include <algorithm>

#include "sim/board.h"
#include "sim/png.h"

namespace hatsim {

namespace {

// Whether two views look the same under their lights (any view is black under no light).
bool looks_the_same(const std::vector<std::uint16_t> &a, std::uint32_t light_a,
                    const std::vector<std::uint16_t> &b, std::uint32_t light_b) {
    if (light_a == light_b) {
        return light_a == 0 || a == b;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const Rgb8 x = shown_rgb(a[i], light_a), y = shown_rgb(b[i], light_b);
        if (x.r != y.r || x.g != y.g || x.b != y.b) {
            return false;
        }
    }
    return true;
}

// The light that a picture is seen under: none while the panel shows nothing (in reset,
// asleep or with its display off), the backlight's otherwise.
std::uint32_t shown_light(const Board &b, std::uint32_t light) {
    const PanelState panel = b.panel.state();
    return panel.in_reset || panel.asleep || !panel.display_on ? 0 : light;
}

}  // namespace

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
    shown_.assign(static_cast<std::size_t>(view_size) * view_size, 0);
    callbacks_.clear();
    light_callbacks_.clear();
}

bool Pictures::notice(Board &b, double started, double now) {
    const std::uint64_t changes = b.panel.changes();
    const std::uint32_t light = backlight_light(b);
    if (changes == changes_ && light == light_) {
        return false;
    }
    const bool panel_changed = changes != changes_;
    const std::uint32_t light_before = light_;
    changes_ = changes;
    light_ = light;
    if (light != light_before) {
        for (const LightCallback &callback : light_callbacks_) {
            callback(light);
        }
    }
    if (!panel_changed) {
        // The light alone: no change where the panel looks the same under it (black, or dark).
        const std::uint32_t now_light = shown_light(b, light),
                            then_light = shown_light(b, light_before);
        view_.resize(static_cast<std::size_t>(view_size) * view_size);
        b.panel.view(view_, true);
        if (looks_the_same(view_, now_light, view_, then_light)) {
            return false;
        }
    }
    if (!pending_) {
        pending_ = true;
        since_ = started;
    }
    last_ = now;
    return true;
}

void Pictures::after_call(Board &b, double started) {
    const double now = b.now();
    if (!notice(b, started, now)) {
        return;
    }
    const std::uint64_t windows = b.panel.frames();
    const bool window_finished = windows != windows_;
    windows_ = windows;
    const double drawing = now - since_ + time_tolerance;
    const double longest = longest_picture(b.spi.open ? b.spi.speed : 0);
    // A window of a whole frame is a whole picture: taken at its end from picture_longest on.
    const bool whole_frame =
        window_finished && b.panel.last_window_pixels() >= std::size_t{view_size} * view_size;
    if ((whole_frame && drawing >= picture_longest) || (window_finished && drawing >= longest) ||
        drawing >= 2 * longest) {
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
    if (b.panel.frames() == 0) {
        return;  // no window written yet: what the panel shows is not the program's picture
    }
    view_.resize(static_cast<std::size_t>(view_size) * view_size);
    b.panel.view(view_, true);
    const std::uint32_t light = shown_light(b, light_);
    if (looks_the_same(view_, light, shown_, shown_light_)) {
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
