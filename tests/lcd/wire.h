// Reading the driver's traffic back from the simulated board's trace.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/sim.h"

namespace wire {

inline constexpr int pin_dc = 25;

// The calls as short tokens that read like the protocol: "dc0" a DC write, "C2A" a command byte,
// "D00" a data byte, "P480" a bulk transfer of that many bytes, "S0.100" a sleep, "W27=0" a
// write to another line; other calls by their lgpio name.
inline std::vector<std::string> tokens(const std::vector<hatsim::TraceEntry> &trace) {
    std::vector<std::string> out;
    char buf[32];
    for (const auto &e : trace) {
        switch (e.call) {
            case hatsim::Call::GpioWrite:
                if (static_cast<int>(e.args[1]) == pin_dc) {
                    std::snprintf(buf, sizeof buf, "dc%d", static_cast<int>(e.args[2]));
                } else {
                    std::snprintf(buf, sizeof buf, "W%d=%d", static_cast<int>(e.args[1]),
                                  static_cast<int>(e.args[2]));
                }
                break;
            case hatsim::Call::SpiWrite:
                if (e.bytes.size() == 1) {
                    std::snprintf(buf, sizeof buf, "%c%02X", e.dc == 0 ? 'C' : 'D', e.bytes[0]);
                } else {
                    std::snprintf(buf, sizeof buf, "P%zu", e.bytes.size());
                }
                break;
            case hatsim::Call::Sleep:
                std::snprintf(buf, sizeof buf, "S%.3f", e.args[0]);
                break;
            default:
                std::snprintf(buf, sizeof buf, "%s",
                              std::string(hatsim::call_name(e.call)).c_str());
        }
        out.emplace_back(buf);
    }
    return out;
}

// The tokens of a command sent as the driver must: a DC-low write before the command byte and
// a DC-high write before each parameter byte.
inline std::vector<std::string> command(std::uint8_t cmd, std::vector<std::uint8_t> params = {}) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "C%02X", cmd);
    std::vector<std::string> out{"dc0", buf};
    for (const std::uint8_t p : params) {
        std::snprintf(buf, sizeof buf, "D%02X", p);
        out.insert(out.end(), {"dc1", buf});
    }
    return out;
}

inline void append(std::vector<std::string> &to, const std::vector<std::string> &more) {
    to.insert(to.end(), more.begin(), more.end());
}

}  // namespace wire
