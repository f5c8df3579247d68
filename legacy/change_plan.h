// The change planner as the compatibility layer's Display_Changes uses it: lcdhat/change_plan.h's
// plans, costed for this layer's way of sending a window (every set-up byte a transfer of its
// own after its own DC write) and with the fixed overheads it has always planned with.
#pragma once

#include <cstddef>

#include "lcdhat/change_plan.h"

namespace lcd::plan {

using lcdhat::plan::changed_windows;
using lcdhat::plan::LinkCost;
using lcdhat::plan::max_side;
using lcdhat::plan::plan_cost;
using lcdhat::plan::RowMask;
using lcdhat::plan::setup_bytes;
using lcdhat::plan::Window;
using lcdhat::plan::window_cost;

inline constexpr std::size_t setup_dc_writes = setup_bytes + 1;
// The overheads the layer plans with: 5 us a transfer, 1 us a DC write. They are the simulated
// board's costs, which keeps the layer's plans (and so the bytes its programs send) as they
// have always been; the core's Panel plans with the link's own (Panel::measure_link).
inline constexpr double transfer_overhead_s = 5e-6;
inline constexpr double dc_write_overhead_s = 1e-6;

inline LinkCost link_cost(int spi_hz, std::size_t max_transfer) {
    return lcdhat::plan::link_cost(spi_hz, max_transfer, transfer_overhead_s, dc_write_overhead_s,
                                   setup_bytes, setup_dc_writes);
}

}  // namespace lcd::plan
