// Choosing the address windows that carry a frame's changed pixels to the panel at the least
// link time. Pure computation: Display_Changes (lcd_1inch3.cpp) finds the changed pixels, asks
// for a plan and sends it.
//
// Cost model. A window costs what the driver does to send it:
//   - CASET, RASET and RAMWR: 3 command and 8 parameter bytes, each a one-byte transfer after
//     its own DC write;
//   - one DC write before the pixels;
//   - the pixels: 2 bytes each, in transfers of at most max_transfer bytes.
// A byte costs 8 bits at the link's clock, a transfer its fixed overhead on top of its bytes,
// and a DC write one GPIO call. The fixed overheads are the simulated board's (5 us a transfer,
// 1 us any other lgpio call); on a Raspberry Pi the calls cost of the same order, which moves
// only the point where merging two windows pays.
//
// At 8 MHz a window's set-up costs 78 us, as much as 39 pixels: two changed areas closer than
// that are cheaper as one window that resends the unchanged pixels between them.
//
// Family searched. The windows of a plan come from cutting the changed area's rows into bands
// of consecutive rows, and each band into column intervals that span the band's full height
// (each interval covers whole runs of the band's changed columns); or the same with rows and
// columns exchanged. Within each of the two, bands are chosen by dynamic programming over all
// row partitions and intervals exactly (merging two neighbouring runs pays exactly when their
// gap costs less than a window's set-up), so the plan is the cheapest of that family under the
// model. For the planning, a window's pixel transfers count as bytes / max_transfer instead of
// rounded up; the difference is under one transfer overhead per window.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace lcd::plan {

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

struct LinkCost {
    double byte_s;             // one byte on the link: 8 / clock
    double transfer_s;         // fixed cost of one SPI transfer
    double dc_write_s;         // one write of the DC line
    std::size_t max_transfer;  // bytes in one transfer at the most
};

// Bytes and calls of one window's set-up (Set_Window, then the DC write before the pixels).
inline constexpr std::size_t setup_bytes = 11;
inline constexpr std::size_t setup_dc_writes = setup_bytes + 1;
inline constexpr double transfer_overhead_s = 5e-6;
inline constexpr double dc_write_overhead_s = 1e-6;

LinkCost link_cost(int spi_hz, std::size_t max_transfer);

// Link time of one window as the driver sends it, transfers rounded up.
double window_cost(const Window &window, const LinkCost &cost);
double plan_cost(std::span<const Window> windows, const LinkCost &cost);

// The cheapest plan of the family above for the changed pixels in rows[0 .. rows.size()) of a
// raster `width` columns wide (both at most max_side). No windows when nothing changed. The
// windows do not overlap and together cover every changed pixel.
std::vector<Window> changed_windows(std::span<const RowMask> rows, std::size_t width,
                                    const LinkCost &cost);

}  // namespace lcd::plan
