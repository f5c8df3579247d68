// What the driver put on the link, read back from the simulated board's trace: the address
// windows it opened, and the pixel bytes and transfers that followed each; and windows as
// test messages print them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "lcd/change_plan.h"
#include "sim/sim.h"

namespace lcd::plan {
// Windows in test messages: {xs,ys,xe,ye}.
inline std::ostream &operator<<(std::ostream &os, const Window &w) {
    return os << "{" << w.xs << "," << w.ys << "," << w.xe << "," << w.ye << "}";
}
}  // namespace lcd::plan

namespace updatetest {

struct SentWindow {
    lcd::plan::Window window;
    std::size_t pixel_bytes = 0;
    std::size_t transfers = 0;
    std::size_t largest_transfer = 0;
};

struct Sent {
    std::vector<SentWindow> windows;
    std::size_t link_bytes = 0;  // every byte on the link, commands and parameters included
    std::size_t calls = 0;       // lgpio calls of any kind
    std::vector<lcd::plan::Window> plain() const {
        std::vector<lcd::plan::Window> out;
        for (const SentWindow &w : windows) {
            out.push_back(w.window);
        }
        return out;
    }
};

inline constexpr std::uint8_t caset = 0x2A, raset = 0x2B, ramwr = 0x2C;

inline Sent decode(const std::vector<hatsim::TraceEntry> &trace) {
    Sent s;
    std::uint8_t command = 0;
    std::vector<std::uint8_t> params;
    std::uint16_t column[2] = {0, 0}, row[2] = {0, 0};
    bool pixels = false;
    for (const hatsim::TraceEntry &e : trace) {
        ++s.calls;
        if (e.call != hatsim::Call::SpiWrite) {
            continue;
        }
        s.link_bytes += e.bytes.size();
        if (e.dc == 0) {
            for (const std::uint8_t b : e.bytes) {
                command = b;
                params.clear();
                pixels = b == ramwr;
                if (pixels) {
                    s.windows.push_back(
                        {{column[0], row[0], static_cast<std::uint16_t>(column[1] + 1),
                          static_cast<std::uint16_t>(row[1] + 1)}});
                }
            }
        } else if (pixels) {
            SentWindow &w = s.windows.back();
            w.pixel_bytes += e.bytes.size();
            ++w.transfers;
            w.largest_transfer = std::max(w.largest_transfer, e.bytes.size());
        } else {
            params.insert(params.end(), e.bytes.begin(), e.bytes.end());
            if (params.size() == 4 && (command == caset || command == raset)) {
                std::uint16_t *range = command == caset ? column : row;
                range[0] = static_cast<std::uint16_t>(params[0] << 8 | params[1]);
                range[1] = static_cast<std::uint16_t>(params[2] << 8 | params[3]);
            }
        }
    }
    return s;
}

}  // namespace updatetest
