// Choosing the address windows that carry a frame's changed pixels to the panel at the least
// link time. Pure computation, inside the library (not installed): the Panel
// (lcdhat/panel.cpp) and the compatibility layer's Display_Changes find the changed pixels, ask for
// a plan and send it.
//
// Cost model. A window costs what its sender does to send it:
//   - CASET, RASET and RAMWR with their 8 parameter bytes: setup_bytes bytes in setup_transfers
//     transfers, with setup_dc_writes writes of the DC line (the pixels' own DC write included);
//   - the pixels: 2 bytes each, in transfers of at most max_transfer bytes.
// A byte costs 8 bits at the link's clock, a transfer its fixed overhead on top of its bytes,
// and a DC write one GPIO call. The fixed overheads are the link's: the Panel's LinkCosts (its
// defaults, or what Panel::measure_link found on the board at hand); the compatibility layer plans
// with its own (lcd/change_plan.h).
//
// With the compatibility layer's byte-per-transfer set-up at 8 MHz and the overheads of the
// simulated board, a window's set-up costs 78 us, as much as 39 pixels: two changed areas
// closer than that are cheaper as one window that resends the unchanged pixels between them.
//
// Family searched. The windows of a plan come from cutting the changed area's rows into bands
// of consecutive rows, and each band into column intervals that span the band's full height
// (each interval covers whole runs of the band's changed columns); or the same with rows and
// columns exchanged. Within each of the two, bands are chosen by dynamic programming over all
// row partitions and intervals exactly (merging two neighbouring runs pays exactly when their
// gap costs less than a window's set-up), so the plan is the cheapest of that family under the
// model. For the planning, a window's pixel transfers count as bytes / max_transfer instead of
// rounded up; the difference is under one transfer overhead per window.
//
// Thread-safety: pure functions on their arguments, and plain values; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <vector>

namespace lcdhat::plan {

// Up to 240 columns: the panel's raster width.
inline constexpr std::size_t max_side = 240;

// One row of changed pixels: bit x set when column x changed.
class RowMask {
public:
    void set(std::size_t x) { words_[x / 64] |= std::uint64_t{1} << (x % 64); }
    bool test(std::size_t x) const { return (words_[x / 64] >> (x % 64)) & 1u; }
    bool any() const { return (words_[0] | words_[1] | words_[2] | words_[3]) != 0; }
    RowMask &operator|=(const RowMask &other) {
        for (std::size_t i = 0; i < words_.size(); ++i) {
            words_[i] |= other.words_[i];
        }
        return *this;
    }
    // The first set bit at or after x, or max_side when there is none.
    std::size_t next_set(std::size_t x) const;
    // The first clear bit at or after x, or max_side when there is none.
    std::size_t next_clear(std::size_t x) const;

private:
    std::array<std::uint64_t, 4> words_{};
};

// An address window as Set_Window takes it: ends one past the last column and row.
struct Window {
    std::uint16_t xs, ys, xe, ye;
    bool operator==(const Window &) const = default;
    std::size_t columns() const { return static_cast<std::size_t>(xe - xs); }
    std::size_t rows() const { return static_cast<std::size_t>(ye - ys); }
    std::size_t pixels() const { return columns() * rows(); }
};

// A window in messages: {xs,ys,xe,ye}.
inline std::ostream &operator<<(std::ostream &os, const Window &w) {
    return os << "{" << w.xs << "," << w.ys << "," << w.xe << "," << w.ye << "}";
}

// A window's set-up: CASET, RASET, RAMWR and their 8 parameter bytes.
inline constexpr std::size_t setup_bytes = 11;

struct LinkCost {
    double byte_s;             // one byte on the link: 8 / clock
    double transfer_s;         // fixed cost of one SPI transfer
    double dc_write_s;         // one write of the DC line
    std::size_t max_transfer;  // bytes in one transfer at the most
    // How the sender sends a window's set-up: transfers, and DC writes with the pixels' one.
    // As the compatibility layer sends it unless said otherwise: a transfer and a DC write a byte.
    std::size_t setup_transfers = setup_bytes;
    std::size_t setup_dc_writes = setup_bytes + 1;
};

// The cost of a link at `spi_hz` with these fixed overheads.
LinkCost link_cost(int spi_hz, std::size_t max_transfer, double transfer_s, double dc_write_s,
                   std::size_t setup_transfers, std::size_t setup_dc_writes);

// Link time of one window as the driver sends it, transfers rounded up.
double window_cost(const Window &window, const LinkCost &cost);
double plan_cost(std::span<const Window> windows, const LinkCost &cost);

// The cheapest plan of the family above for the changed pixels in rows[0 .. rows.size()) of a
// raster `width` columns wide (both at most max_side). No windows when nothing changed. The
// windows do not overlap and together cover every changed pixel.
std::vector<Window> changed_windows(std::span<const RowMask> rows, std::size_t width,
                                    const LinkCost &cost);

}  // namespace lcdhat::plan
