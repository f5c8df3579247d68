// The simulated board's end of its link to hatsim: the panel's view for hatsim's window, the
// keys that the window holds, the window's request to end the run, and a recording of every
// picture for hatsim's --record.
//
// The window's link is a shared memory area that hatsim makes and the program inherits; the
// board writes the latest view into it, with the backlight's light, after each window written
// and whenever the light changes (never waiting for the window), and reads the held keys from
// it at each read of a key line. A recording is a file to which the board appends each picture
// that the program finished (sim.h: on_picture); hatsim turns it into an animation once the
// run is over.
//
// Environment (set by hatsim, read when the board is configured from the environment):
//   HATSIM_LINK=AREA_FD,EVENT_FD  the shared area (a memfd of sizeof(LinkArea)) and an eventfd
//                                 that the board signals after each view it writes there
//   HATSIM_RECORD=FILE            append every picture to FILE (RecordHeader, then the view)
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "sim/report.h"
#include "sim/sim.h"

namespace hatsim {

inline constexpr std::uint32_t link_magic = 0x4B4E494C;  // "LINK"
inline constexpr std::size_t view_pixels = std::size_t{view_size} * view_size;

// The shared area. The board writes the view under a sequence count (odd while it writes), so
// that the window copies a whole view without ever holding the board up.
struct LinkArea {
    std::uint32_t magic;
    std::atomic<std::uint32_t> keys;      // bit 1 << Key while the window holds that key
    std::atomic<std::uint32_t> stop;      // set by the window: the board ends the run
    std::atomic<std::uint64_t> sequence;  // odd while the view is being written
    std::atomic<std::uint64_t> frame;     // number of the frame in `view`, 0 before the first
    std::atomic<double> time;             // its time on the board's clock
    std::atomic<std::int64_t> shown_ns;   // CLOCK_MONOTONIC when it was published
    std::atomic<std::uint32_t> light;     // the backlight's light on it (sim/png.h: shown_rgb)
    std::array<std::uint16_t, view_pixels> view;
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic<double>::is_always_lock_free);

// One picture of a recording file; the view's 240 x 240 RGB565 pixels follow, row by row, to
// be shown under `light` (sim/png.h: shown_rgb).
struct RecordHeader {
    std::uint64_t frame;
    double time;
    std::uint32_t light;
    std::uint32_t unused;  // 0: no padding of unknown bytes in the file
};

// Reads HATSIM_LINK and HATSIM_RECORD and starts publishing frames. A setting that cannot be
// used is reported and ends the process with status 2, as the board's other settings do.
void connect_link_from_environment();

// Why the recording could not be all written (an errno's text); empty while every frame went in.
const std::string &recording_error();

// The shared area once connect_link_from_environment has mapped it, or null. Every lgpio call
// looks at it (and a read of a key's line, too), so it is a plain pointer that the calls see
// inline rather than a function of this file.
inline LinkArea *linked_area = nullptr;

// Whether the window holds `key` now.
inline bool link_key_held(Key key) {
    const LinkArea *area = linked_area;
    return area &&
           (area->keys.load(std::memory_order_relaxed) >> static_cast<unsigned>(key) & 1U) != 0;
}

// Ends the run (with the normal exit, so the report is written).
[[noreturn]] void end_run_for_link();

// Ends the run when the window has asked for it, and as the signal would when an ending signal
// came during the last call (end_run_if_signalled). Called at every lgpio call.
inline void end_run_if_link_asks() {
    end_run_if_signalled();
    const LinkArea *area = linked_area;
    if (area && area->stop.load(std::memory_order_relaxed) != 0) {
        end_run_for_link();
    }
}

// Sleeps for real for `seconds`, in short steps between which the window or an ending signal
// may end the run, so that closing the window or a signal ends a program that waits in lguSleep
// at once.
void sleep_watching_link(double seconds);

}  // namespace hatsim
