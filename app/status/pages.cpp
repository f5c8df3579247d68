// lcdhat-status's pages: System, CPU, Memory and disk, Network, each drawn whole on the canvas at
// every refresh. Panel::write_changes then sends only what differs from the panel, so a page on
// which only the clock moves costs the link a few digits a second.
#include "app/status/pages.h"

#include <algorithm>
#include <ctime>
#include <string>

namespace status {

namespace {

using namespace layout;

// Draws the band across the full 240-pixel width first, since the title and the page number are
// then drawn over it. The title is limited to 170 pixels from the left margin, which leaves the
// right end of the band for the number.
void heading(lcdhat::Canvas &canvas, Page page, const Faces &faces) {
    fill(canvas, 0, 0, 240, heading_height, colour::heading);
    // The enum's value is both the index into page_titles and, plus one, the number shown, so Page
    // has to count from 0 in the order of the titles: value 0 gives "System" and "1/4".
    const int index = static_cast<int>(page);
    text(canvas, faces.bold, margin, heading_top, page_titles[static_cast<std::size_t>(index)],
         heading_size, colour::text, Align::left, 170);
    text(canvas, faces.regular, right, heading_top,
         std::to_string(index + 1) + "/" + std::to_string(page_count), heading_size, colour::accent,
         Align::right);
}

// Formats the time in the system's local time zone.
std::string clock_text(std::time_t now, const char *format) {
    std::tm local{};
    if (!localtime_r(&now, &local)) {
        return std::string(not_available);
    }
    char buffer[64];
    // strftime returns 0 when the result does not fit, and the buffer's contents are then
    // unspecified, so it is read only for a count above 0, and for exactly that many characters.
    const std::size_t n = std::strftime(buffer, sizeof buffer, format, &local);
    return n ? std::string(buffer, n) : std::string(not_available);
}

void system_page(lcdhat::Canvas &canvas, const Monitor &monitor, const Faces &faces) {
    const Status &s = monitor.status();
    text(canvas, faces.bold, margin, host_top, s.host_name.value_or(std::string(not_available)),
         host_size, colour::text, Align::left, content_width);

    if (s.addresses.empty()) {
        text(canvas, faces.regular, margin, address_top, "no address", address_size, colour::label);
    }
    // Addresses past the third are not shown: the rows start at 70, 89 and 108, and a fourth at
    // 127 would run into the uptime at 131.
    const int shown = std::min<int>(static_cast<int>(s.addresses.size()), address_lines);
    for (int i = 0; i < shown; ++i) {
        const Address &a = s.addresses[static_cast<std::size_t>(i)];
        const int top = address_top + i * address_step;
        // The address follows the width returned for the interface's name, so the addresses do not
        // line up in a column. A name 40 pixels wide puts the address at x = 54 and leaves it 178
        // pixels up to the right margin.
        const int name_width = text(canvas, faces.regular, margin, top, a.interface, address_size,
                                    colour::label, Align::left, 64);
        const int x = margin + name_width + 6;
        text(canvas, faces.regular, x, top, a.text, address_size, colour::text, Align::left,
             right - x);
    }

    text(canvas, faces.regular, margin, uptime_top, "up " + duration(s.uptime_seconds), small_size,
         colour::label, Align::left, content_width);
    text(canvas, faces.regular, margin, date_top, clock_text(s.now, "%a %d %b %Y"), small_size,
         colour::text, Align::left, content_width);
    text(canvas, faces.bold, margin, clock_top, clock_text(s.now, "%H:%M:%S"), clock_size,
         colour::text, Align::left, content_width);
}

void cpu_page(lcdhat::Canvas &canvas, const Monitor &monitor, const Faces &faces) {
    const Status &s = monitor.status();
    text(canvas, faces.regular, margin, label_top, "CPU load", label_size, colour::cool);
    // The limit is 124 - 8 - 6 = 110 pixels, which keeps a gap of 6 before the temperature's
    // column.
    text(canvas, faces.bold, margin, big_top, fixed(s.cpu_percent, 0, "%"), big_size, colour::text,
         Align::left, temperature_x - margin - 6);
    text(canvas, faces.regular, temperature_x, label_top, "Temperature", label_size, colour::hot);
    text(canvas, faces.bold, temperature_x, big_top, fixed(s.temperature_c, 0, "°C"), big_size,
         temperature_colour(s.temperature_c), Align::left, right - temperature_x);

    std::string load = "load ";
    if (s.load_average) {
        for (const double v : *s.load_average) {
            load += fixed(v, 2) + " ";
        }
        // Drops the space after the last value; the array holds three values, so the loop has
        // always added one.
        load.pop_back();
    } else {
        load += not_available;
    }
    text(canvas, faces.regular, margin, cpu_line1_top, load, small_size, colour::label, Align::left,
         content_width);
    text(canvas, faces.regular, margin, cpu_line2_top, "clock " + fixed(s.cpu_mhz, 0, "MHz"),
         small_size, colour::label, Align::left, content_width);

    graph_frame(canvas, margin, cpu_graph_top, content_width, cpu_graph_height);
    // Two scales share one frame: its bottom is 20 °C for the temperature and 0 % for the load,
    // its top 100 for both. Monitor::update pushes one value to each history, gaps included, so
    // the two lines stay in step in time. The load is drawn second and covers the temperature
    // where they cross.
    graph(canvas, margin, cpu_graph_top, content_width, cpu_graph_height,
          monitor.temperature_history(), graph_temperature_low, graph_temperature_high,
          colour::hot);
    graph(canvas, margin, cpu_graph_top, content_width, cpu_graph_height, monitor.cpu_history(), 0,
          100, colour::cool);
}

// A block of the memory page: the label and the percentage on one line, the amounts under
// them, then the bar.
void block(lcdhat::Canvas &canvas, const Faces &faces, int top, std::string_view label,
           std::optional<double> used, const std::string &amounts) {
    // The smaller label starts 8 pixels lower so that it sits level with the large percentage.
    text(canvas, faces.regular, margin, top + 8, label, small_size, colour::label);
    text(canvas, faces.bold, right, top, fixed(used, 0, "%"), block_value_size, colour::text,
         Align::right);
    text(canvas, faces.regular, margin, top + block_amount_dy, amounts, label_size, colour::text,
         Align::left, content_width);
    // The bar ends 65 pixels below the block's top, so with tops 67 apart 2 pixels stay free
    // between blocks, and the last bar ends at 232, the bottom margin.
    bar(canvas, margin, top + block_bar_dy, content_width, bar_height, used, colour::accent);
}

void memory_page(lcdhat::Canvas &canvas, const Monitor &monitor, const Faces &faces) {
    const Status &s = monitor.status();
    if (s.memory) {
        const std::uint64_t used = s.memory->total - s.memory->available;
        block(canvas, faces, block_tops[0], "Memory", percent(used, s.memory->total),
              bytes_as_mb(used) + " of " + bytes_as_mb(s.memory->total));
    } else {
        block(canvas, faces, block_tops[0], "Memory", std::nullopt, std::string(not_available));
    }
    if (s.swap && s.swap->total > 0) {
        const std::uint64_t used = s.swap->total - s.swap->free;
        block(canvas, faces, block_tops[1], "Swap", percent(used, s.swap->total),
              bytes_as_mb(used) + " of " + bytes_as_mb(s.swap->total));
    } else if (s.swap) {
        // Swap that was read but has a total of 0 is a known state, so it gets 0 % and an empty
        // bar; percent() would return none for it, as for a failed reading.
        block(canvas, faces, block_tops[1], "Swap", 0.0, "no swap");
    } else {
        block(canvas, faces, block_tops[1], "Swap", std::nullopt, std::string(not_available));
    }
    if (s.disk) {
        // The percentage is of used plus available, not of the size, which can also count blocks
        // reserved for root. With size 100, used 60 and 35 available it is 60 / 95, about 63 %,
        // not 60 %.
        block(canvas, faces, block_tops[2], "Disk /",
              percent(s.disk->used, s.disk->used + s.disk->avail),
              bytes_as_gb(s.disk->used) + " of " + bytes_as_gb(s.disk->size) + ", " +
                  bytes_as_gb(s.disk->avail) + " free");
    } else {
        block(canvas, faces, block_tops[2], "Disk /", std::nullopt, std::string(not_available));
    }
}

void network_page(lcdhat::Canvas &canvas, const Monitor &monitor, const Faces &faces) {
    const Status &s = monitor.status();
    // Also the case when every interface is down, since Monitor::update leaves those out. The
    // graph below is still drawn from the history.
    if (s.net.empty()) {
        text(canvas, faces.regular, margin, net_top, "no interface: n/a", small_size,
             colour::label);
    }
    // Only the first three interfaces get a row, but the graph's sums include the others too, so
    // it can show more than the rows add up to.
    const int shown = std::min<int>(static_cast<int>(s.net.size()), net_rows);
    for (int i = 0; i < shown; ++i) {
        const Net_Rate &n = s.net[static_cast<std::size_t>(i)];
        const int top = net_top + i * net_step;
        text(canvas, faces.regular, margin, top, n.name, label_size, colour::label, Align::left,
             content_width);
        // 116 pixels from the margin end at 124, where the transmit rate starts, so a long rate
        // cannot run into it.
        text(canvas, faces.bold, margin, top + net_rate_dy, "↓ " + rate(n.rx_per_second),
             small_size, colour::receive, Align::left, 116);
        text(canvas, faces.bold, 124, top + net_rate_dy, "↑ " + rate(n.tx_per_second), small_size,
             colour::transmit, Align::left, right - 124);
    }

    graph_frame(canvas, margin, net_graph_top, content_width, net_graph_height);
    // Both directions on one scale, up to the most either reached in the history.
    const double top = std::max(
        {monitor.rx_history().max().value_or(0), monitor.tx_history().max().value_or(0), 1.0});
    // The floor of 1 byte a second in top keeps the scale from being empty when both histories
    // hold only gaps or zeros. Peaks of 3000 received and 500 sent give a top of 3000 for both
    // lines.
    graph(canvas, margin, net_graph_top, content_width, net_graph_height, monitor.rx_history(), 0,
          top, colour::receive);
    graph(canvas, margin, net_graph_top, content_width, net_graph_height, monitor.tx_history(), 0,
          top, colour::transmit);
    // Drawn after both lines so that the scale stays readable over them; it changes when a peak
    // enters or leaves the history.
    text(canvas, faces.regular, margin + 3, net_graph_top + 2, "top " + rate(top), 11,
         colour::label);
}

}  // namespace

// The background fill has to come first: the pages draw only their own items, so the previous page
// or the last second's digits would otherwise show through. Nothing is read from the machine here;
// the values are those of the last Monitor::update.
void draw_page(lcdhat::Canvas &canvas, Page page, const Monitor &monitor, const Faces &faces) {
    canvas.fill(colour::background);
    heading(canvas, page, faces);
    // A new page needs a case here as well as its title in page_titles; without the case only its
    // heading would appear.
    switch (page) {
        case Page::system:
            system_page(canvas, monitor, faces);
            break;
        case Page::cpu:
            cpu_page(canvas, monitor, faces);
            break;
        case Page::memory:
            memory_page(canvas, monitor, faces);
            break;
        case Page::network:
            network_page(canvas, monitor, faces);
            break;
    }
}

}  // namespace status
