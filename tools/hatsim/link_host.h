// hatsim's end of the live link with the simulated board in the program (sim/live_link.h): the
// shared area and the eventfd that the board signals after each frame, made before the program
// starts and inherited by it; the latest view copied out, the held keys and the request to end
// the run put in. The board never waits for this end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/live_link.h"

namespace hatsim_tool {

class LinkHost {
public:
    // The area and the eventfd, or nullopt with *error.
    static std::optional<LinkHost> make(std::string *error);
    ~LinkHost();
    LinkHost(LinkHost &&other) noexcept;
    LinkHost(const LinkHost &) = delete;
    LinkHost &operator=(const LinkHost &) = delete;
    LinkHost &operator=(LinkHost &&) = delete;

    // "HATSIM_LINK=AREA,EVENT" for the program's environment.
    std::string setting() const;
    // The descriptors stay open in hatsim only (for after the program has started).
    void keep_from_children() const;
    // Readable after the board published a frame; read_event() takes the signal.
    int event_fd() const { return event_fd_; }
    void read_event() const;

    // Copies the latest view into `view` where the board published one since the last copy
    // (a frame, or the same one under a new backlight light).
    bool copy_view(std::vector<std::uint16_t> &view);
    std::uint64_t frame() const { return area_->frame.load(); }
    std::uint64_t copied() const { return copied_; }  // the frame that copy_view() last took
    // The backlight's light on the view that copy_view() last took (sim/png.h: shown_rgb).
    std::uint32_t light() const { return light_; }
    // When the board published its latest frame, on CLOCK_MONOTONIC.
    std::int64_t shown_ns() const { return area_->shown_ns.load(); }
    void hold_keys(std::uint32_t mask) { area_->keys.store(mask, std::memory_order_relaxed); }
    void ask_to_end() { area_->stop.store(1); }

private:
    LinkHost() = default;
    hatsim::LinkArea *area_ = nullptr;
    int area_fd_ = -1, event_fd_ = -1;
    std::uint64_t copied_ = 0;
    std::uint64_t copied_sequence_ = 0;  // the sequence count of that view: 0 before any
    std::uint32_t light_ = 0;
};

}  // namespace hatsim_tool
