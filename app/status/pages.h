// lcdhat-status's four pages drawn on a canvas from the monitor's values, and where
// each page puts its values (the tests read them back from the panel at these places).
#pragma once

#include <string_view>

#include "app/status/controls.h"
#include "app/status/draw.h"
#include "app/status/model.h"

namespace status {

// The pages' titles, in page order.
inline constexpr std::array<std::string_view, page_count> page_titles{"System", "CPU",
                                                                      "Memory and disk", "Network"};

// Layout in logical pixels of the 240 x 240 picture.
namespace layout {
inline constexpr int margin = 8;
inline constexpr int right = 240 - margin;
inline constexpr int content_width = right - margin;
// The heading: the page's title and its number ("1/4") on a band across the top.
inline constexpr int heading_height = 28;
inline constexpr int heading_top = 5, heading_size = 17;

// System: the host name, the addresses, the uptime, the date and the time.
inline constexpr int host_top = 34, host_size = 26;
inline constexpr int address_top = 70, address_size = 15, address_step = 19, address_lines = 3;
inline constexpr int uptime_top = 131, date_top = 153, small_size = 16;
inline constexpr int clock_top = 176, clock_size = 44;

// CPU: the load on the left, the temperature on the right, then the load average, the clock,
// and the graph of both over the history.
inline constexpr int label_top = 34, label_size = 14;
inline constexpr int big_top = 50, big_size = 34;
inline constexpr int temperature_x = 124;
inline constexpr int cpu_line1_top = 98, cpu_line2_top = 119;
inline constexpr int cpu_graph_top = 146, cpu_graph_height = 86;
inline constexpr double graph_temperature_low = 20, graph_temperature_high = 100;

// Memory and disk: three blocks of a label with the percentage, the amounts and a bar.
inline constexpr int block_tops[3] = {33, 100, 167};
inline constexpr int block_value_size = 28, block_amount_dy = 34, block_bar_dy = 55;
inline constexpr int bar_height = 10;

// Network: an interface a row, then the graph of all of them together.
inline constexpr int net_top = 33, net_step = 38, net_rows = 3, net_rate_dy = 17;
inline constexpr int net_graph_top = 152, net_graph_height = 80;
}  // namespace layout

// Clears the canvas and draws the page (upright: the canvas's rotation as it is).
void draw_page(lcdhat::Canvas &canvas, Page page, const Monitor &monitor, const Faces &faces);

}  // namespace status
