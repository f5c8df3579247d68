// The pictures that the program finished: the panel's view (and the backlight's light) once the
// link has been idle, as hatsim's frames and recording take them (sim.h: on_picture).
//
// The board calls before_call at the start of every lgpio call that goes the full way and
// after_call at its end; finish as the run ends. A call that sent a transfer to the panel,
// moved its reset line or changed the backlight is activity; the picture that activity made is
// finished once no activity has come for picture_idle seconds of board time; while activity
// never stops, one is taken at the end of the first window of a whole frame finished once it
// has gone on for picture_longest, of any window once it has gone on for longest_picture() of
// the link's clock, or at the end of the call that brings it to twice that (sim.h says it all).
// A picture that looks the same as the last one (every pixel as the eye gets it under the
// light) is no new picture, nor is one before the panel's first window. Used from the thread that
// is in an lgpio call, or from the one that ends the run once no call runs, as the rest of the
// board.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/sim.h"

namespace hatsim {

struct Board;

// The backlight's light now: a PWM's duty, or the line's level (sim/png.h's steps of light).
std::uint32_t backlight_light(const Board &b);

class Pictures {
public:
    using LightCallback = std::function<void(std::uint32_t light)>;

    // No picture yet, no callbacks; the panel and backlight as `b` has them after power-up.
    void reset(const Board &b);
    void on_picture(std::function<void(const Picture &)> callback) {
        callbacks_.push_back(std::move(callback));
    }
    // Called whenever a call changed the backlight's light (for hatsim's live view).
    void on_light(LightCallback callback) { light_callbacks_.push_back(std::move(callback)); }

    // At the start of a call at time t: a picture whose activity ended picture_idle ago or
    // more is finished.
    void before_call(Board &b, double t) {
        if (pending_ && t - last_ >= picture_idle - time_tolerance) {
            take(b, last_);
        }
        notice(b, t, t);  // what the backlight's PWM did since the last call, up to now
    }
    // At the end of a call that began at `started`.
    void after_call(Board &b, double started);
    // The run ends: a picture still being drawn is taken as it stands.
    void finish(Board &b);

    std::uint64_t count() const { return count_; }

private:
    // Times on the board's clock are sums of many steps: two that should be equal may differ
    // in their last bits.
    static constexpr double time_tolerance = 1e-9;

    // Notes activity that began at `started` and ended at `now`, where the panel or the light
    // changed; false where neither did.
    bool notice(Board &b, double started, double now);
    void take(Board &b, double time);

    bool pending_ = false;
    double since_ = 0, last_ = 0;  // the first and the last activity of the picture pending
    std::uint64_t changes_ = 0;    // the panel's changes() as last seen
    std::uint64_t windows_ = 0;    // the panel's frames() (windows written) as last seen
    std::uint32_t light_ = 0;      // the backlight's light as last seen
    std::uint64_t count_ = 0;
    std::vector<std::uint16_t> view_, shown_;  // the view just taken, and the last picture's
    std::uint32_t shown_light_ = 0;            // 0: dark (the light off, or the panel not showing)
    std::vector<std::function<void(const Picture &)>> callbacks_;
    std::vector<LightCallback> light_callbacks_;
};

// The board's pictures. Never destroyed, as the board.
Pictures &pictures();

}  // namespace hatsim
