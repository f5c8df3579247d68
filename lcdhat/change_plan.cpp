// The windows that carry a frame's changes at the least link time (see change_plan.h for the
// cost model and the family of plans searched).
#include "lcdhat/change_plan.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace lcdhat::plan {

namespace {

constexpr std::size_t bits_per_word = 64;
constexpr std::size_t bits_per_byte = 8;
constexpr std::size_t bytes_per_pixel = 2;

// The planning model: a window costs `setup` plus `per_pixel` for each pixel it holds.
struct Linear {
    double setup;
    double per_pixel;
};

Linear linear(const LinkCost &c) {
    return {static_cast<double>(setup_bytes) * c.byte_s +
                static_cast<double>(c.setup_transfers) * c.transfer_s +
                static_cast<double>(c.setup_dc_writes) * c.dc_write_s,
            static_cast<double>(bytes_per_pixel) *
                (c.byte_s + c.transfer_s / static_cast<double>(c.max_transfer))};
}

// A column interval of a band, ends one past the last.
struct Interval {
    std::size_t start, end;
};

// The cheapest cover of the changed columns `mask` (of `width`) by intervals of a band `height`
// rows high: neighbouring runs join exactly when the pixels of their gap cost less than the
// set-up of a window of their own. Adds the intervals to *out when it is given.
double cover_band(const RowMask &mask, std::size_t width, std::size_t height, const Linear &m,
                  std::vector<Interval> *out) {
    double cost = 0;
    std::size_t x = mask.next_set(0);
    while (x < width) {
        Interval cur{x, std::min(mask.next_clear(x), width)};
        for (;;) {
            const std::size_t next = mask.next_set(cur.end);
            if (next >= width ||
                static_cast<double>((next - cur.end) * height) * m.per_pixel >= m.setup) {
                break;
            }
            cur.end = std::min(mask.next_clear(next), width);
        }
        cost += m.setup + static_cast<double>((cur.end - cur.start) * height) * m.per_pixel;
        if (out) {
            out->push_back(cur);
        }
        x = mask.next_set(cur.end);
    }
    return cost;
}

// A window in the DP's own axes: bands run along `lines`, intervals across them.
struct Piece {
    std::size_t line_start, line_end;
    Interval across;
};

// Bands of consecutive lines by dynamic programming: best[b] is the cheapest cover of the lines
// before b, the last band [from[b], b) covered by cover_band.
std::vector<Piece> cover_lines(std::span<const RowMask> lines, std::size_t width, const Linear &m) {
    std::size_t first = 0;
    while (first < lines.size() && !lines[first].any()) {
        ++first;
    }
    std::size_t last = lines.size();
    while (last > first && !lines[last - 1].any()) {
        --last;
    }
    if (first == last) {
        return {};
    }
    const std::size_t n = last - first;
    std::vector<double> best(n + 1, std::numeric_limits<double>::infinity());
    std::vector<std::size_t> from(n + 1, 0);
    best[0] = 0;
    for (std::size_t b = 1; b <= n; ++b) {
        // A band that ends (or starts) with an unchanged line costs more than the same band
        // without it, and best[] does not grow over an unchanged line: such bands are skipped.
        if (!lines[first + b - 1].any()) {
            best[b] = best[b - 1];
            from[b] = b - 1;
            continue;
        }
        RowMask band;
        for (std::size_t a = b; a-- > 0;) {
            if (!lines[first + a].any()) {
                continue;
            }
            band |= lines[first + a];
            const double cover = cover_band(band, width, b - a, m, nullptr);
            // The cover only grows as the band reaches further back: once it alone costs as
            // much as the best found, no earlier start can do better.
            if (cover >= best[b]) {
                break;
            }
            if (best[a] + cover < best[b]) {
                best[b] = best[a] + cover;
                from[b] = a;
            }
        }
    }
    std::vector<Piece> pieces;
    std::vector<Interval> intervals;
    for (std::size_t b = n; b > 0; b = from[b]) {
        const std::size_t a = from[b];
        RowMask band;
        for (std::size_t i = a; i < b; ++i) {
            band |= lines[first + i];
        }
        intervals.clear();
        cover_band(band, width, b - a, m, &intervals);
        for (const Interval &iv : intervals) {
            pieces.push_back({first + a, first + b, iv});
        }
    }
    std::reverse(pieces.begin(), pieces.end());
    return pieces;
}

constexpr std::uint16_t u16(std::size_t v) {
    return static_cast<std::uint16_t>(v);
}

}  // namespace

std::size_t RowMask::next_set(std::size_t x) const {
    while (x < max_side) {
        const std::uint64_t word = words_[x / bits_per_word] >> (x % bits_per_word);
        if (word != 0) {
            return std::min(max_side, x + static_cast<std::size_t>(std::countr_zero(word)));
        }
        x = (x / bits_per_word + 1) * bits_per_word;
    }
    return max_side;
}

std::size_t RowMask::next_clear(std::size_t x) const {
    while (x < max_side) {
        const std::uint64_t word = ~words_[x / bits_per_word] >> (x % bits_per_word);
        if (word != 0) {
            return std::min(max_side, x + static_cast<std::size_t>(std::countr_zero(word)));
        }
        x = (x / bits_per_word + 1) * bits_per_word;
    }
    return max_side;
}

LinkCost link_cost(int spi_hz, std::size_t max_transfer, double transfer_s, double dc_write_s,
                   std::size_t setup_transfers, std::size_t setup_dc_writes) {
    return {static_cast<double>(bits_per_byte) / spi_hz,
            transfer_s,
            dc_write_s,
            max_transfer,
            setup_transfers,
            setup_dc_writes};
}

double window_cost(const Window &w, const LinkCost &c) {
    const std::size_t bytes = w.pixels() * bytes_per_pixel;
    const std::size_t transfers = (bytes + c.max_transfer - 1) / c.max_transfer;
    return static_cast<double>(setup_bytes + bytes) * c.byte_s +
           static_cast<double>(c.setup_transfers + transfers) * c.transfer_s +
           static_cast<double>(c.setup_dc_writes) * c.dc_write_s;
}

double plan_cost(std::span<const Window> windows, const LinkCost &cost) {
    double sum = 0;
    for (const Window &w : windows) {
        sum += window_cost(w, cost);
    }
    return sum;
}

std::vector<Window> changed_windows(std::span<const RowMask> rows, std::size_t width,
                                    const LinkCost &cost) {
    const Linear m = linear(cost);

    // Bands of rows, each cut into column intervals.
    std::vector<Window> by_rows;
    for (const Piece &p : cover_lines(rows, width, m)) {
        by_rows.push_back(
            {u16(p.across.start), u16(p.line_start), u16(p.across.end), u16(p.line_end)});
    }
    if (by_rows.empty()) {
        return by_rows;
    }

    // The same with rows and columns exchanged.
    std::vector<RowMask> columns(width);
    for (std::size_t y = 0; y < rows.size(); ++y) {
        for (std::size_t x = rows[y].next_set(0); x < width; x = rows[y].next_set(x + 1)) {
            columns[x].set(y);
        }
    }
    std::vector<Window> by_columns;
    for (const Piece &p : cover_lines(columns, rows.size(), m)) {
        by_columns.push_back(
            {u16(p.line_start), u16(p.across.start), u16(p.line_end), u16(p.across.end)});
    }

    return plan_cost(by_columns, cost) < plan_cost(by_rows, cost) ? by_columns : by_rows;
}

}  // namespace lcdhat::plan
