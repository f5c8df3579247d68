// The firmware file of the kernel's panel driver: made from the library's bring-up, read back
// by the driver's rules, and told one command a line.
#include "app/setup/firmware.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "lcdhat/geometry.h"
#include "lcdhat/st7789_bringup.h"

namespace lcdhat::setup {

namespace {

namespace st = lcdhat::st7789;

// The MADCTL bits that set the order in which the controller fills its memory. MY is not in
// the bring-up, which does not use it.
constexpr std::uint8_t madctl_my = 0x80;
constexpr std::uint8_t madctl_order_bits = madctl_my | st::madctl_mx | st::madctl_mv;

// The ST7789's memory: 240 columns of 320 rows. The panel shows the first 240 rows; an order
// that fills the rows from the far end (MY) starts 80 rows before the panel's.
constexpr int ram_rows = 320;
constexpr int far_end_offset = ram_rows - panel_height;

// The memory order of each quarter turn clockwise, counted from MADCTL's order bits all clear:
// with row/column exchange (MV) and one of the two address orders reversed the picture turns a
// quarter; with both reversed and no exchange, half a turn.
constexpr std::array<std::uint8_t, 4> quarter_turn_order{
    0x00,
    st::madctl_mx | st::madctl_mv,
    st::madctl_mx | madctl_my,
    madctl_my | st::madctl_mv,
};

constexpr std::uint8_t bring_up_madctl() {
    for (const st::InitStep &step : st::init_sequence) {
        if (step.command == st::cmd::madctl) {
            return step.params[0];
        }
    }
    return 0;
}

// How many quarter turns clockwise the library's own order is from the order with the bits
// clear.
constexpr int bring_up_turns() {
    const auto order = static_cast<std::uint8_t>(bring_up_madctl() & madctl_order_bits);
    for (int turns = 0; turns < 4; ++turns) {
        if (quarter_turn_order[static_cast<std::size_t>(turns)] == order) {
            return turns;
        }
    }
    return -1;
}
static_assert(bring_up_turns() >= 0, "the bring-up's MADCTL is one of the controller's turns");

constexpr std::array<std::uint8_t, 15> magic{'M', 'I', 'P', 'I', ' ', 'D', 'B', 'I'};
constexpr std::uint8_t format_version = 1;
constexpr std::size_t header_size = magic.size() + 1;
constexpr std::uint8_t delay_command = 0x00;
constexpr std::uint32_t longest_delay_ms = 255;

std::string hex(std::size_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%zX", value);
    return text;
}

const char *command_name(std::uint8_t command) {
    namespace c = st::cmd;
    switch (command) {
        case c::slpout:
            return "SLPOUT";
        case c::invon:
            return "INVON";
        case c::dispon:
            return "DISPON";
        case c::caset:
            return "CASET";
        case c::raset:
            return "RASET";
        case c::ramwr:
            return "RAMWR";
        case c::madctl:
            return "MADCTL";
        case c::colmod:
            return "COLMOD";
        case c::porctrl:
            return "PORCTRL";
        case c::gctrl:
            return "GCTRL";
        case c::vcoms:
            return "VCOMS";
        case c::lcmctrl:
            return "LCMCTRL";
        case c::vdvvrhen:
            return "VDVVRHEN";
        case c::vrhs:
            return "VRHS";
        case c::vdvs:
            return "VDVS";
        case c::frctrl2:
            return "FRCTRL2";
        case c::pwctrl1:
            return "PWCTRL1";
        case c::pvgamctrl:
            return "PVGAMCTRL";
        case c::nvgamctrl:
            return "NVGAMCTRL";
        default:
            return nullptr;
    }
}

}  // namespace

Result<Orientation> orientation(int rotation) {
    if (std::find(rotations.begin(), rotations.end(), rotation) == rotations.end()) {
        return fail(Errc::invalid_argument,
                    "rotation " + std::to_string(rotation) + " is not 0, 90, 180 or 270");
    }
    // The library's order shows its raster turned back by the board's upright turn (the raster
    // drawn turned by upright_quarter_turns looks upright); the rotation asks for the picture
    // turned by rotation / 90 from upright.
    const int glass_turns_of_clear_order = -upright_quarter_turns - bring_up_turns();
    const int turns = ((rotation / 90 - glass_turns_of_clear_order) % 4 + 4) % 4;
    const std::uint8_t order = quarter_turn_order[static_cast<std::size_t>(turns)];
    Orientation o;
    o.madctl = static_cast<std::uint8_t>((bring_up_madctl() & ~madctl_order_bits) | order);
    if (order & madctl_my) {
        // Rows filled from the far end: the axis that addresses rows starts 80 further on. With
        // the exchange that is the column address (x), else the row address (y).
        ((order & st::madctl_mv) ? o.x_offset : o.y_offset) = far_end_offset;
    }
    return o;
}

Result<std::vector<std::uint8_t>> build_firmware(int rotation) {
    const auto o = orientation(rotation);
    if (!o) {
        return std::unexpected(o.error());
    }
    std::vector<std::uint8_t> bytes(magic.begin(), magic.end());
    bytes.push_back(format_version);
    for (const st::InitStep &step : st::init_sequence) {
        bytes.push_back(step.command);
        bytes.push_back(step.count);
        for (std::size_t i = 0; i < step.count; ++i) {
            bytes.push_back(step.command == st::cmd::madctl && i == 0 ? o->madctl : step.params[i]);
        }
        for (std::uint32_t left = step.wait_ms; left > 0;) {
            const std::uint32_t ms = std::min(left, longest_delay_ms);
            bytes.insert(bytes.end(), {delay_command, 1, static_cast<std::uint8_t>(ms)});
            left -= ms;
        }
    }
    return bytes;
}

Result<std::vector<FirmwareCommand>> parse_firmware(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < header_size + 2) {
        return fail(Errc::bad_format, "firmware of " + std::to_string(bytes.size()) +
                                          " bytes: too short for the header and one command");
    }
    if (!std::equal(magic.begin(), magic.end(), bytes.begin())) {
        return fail(Errc::bad_format, "firmware without the magic \"MIPI DBI\" and seven zeros");
    }
    if (bytes[magic.size()] != format_version) {
        return fail(Errc::bad_format, "firmware of format version " +
                                          std::to_string(bytes[magic.size()]) + ", not 1");
    }
    std::vector<FirmwareCommand> commands;
    std::size_t at = header_size;
    while (at < bytes.size()) {
        if (bytes.size() - at < 2) {
            return fail(Errc::bad_format, "firmware: a byte left over at " + hex(at) +
                                              " that is no command and count");
        }
        const std::uint8_t command = bytes[at];
        const std::size_t count = bytes[at + 1];
        if (bytes.size() - at - 2 < count) {
            return fail(Errc::bad_format, "firmware: command " + hex(command) + " at " + hex(at) +
                                              " has " + std::to_string(count) +
                                              " parameters, past the end of the file");
        }
        if (command == delay_command && count != 1) {
            return fail(Errc::bad_format, "firmware: a delay at " + hex(at) + " with " +
                                              std::to_string(count) +
                                              " parameters (it takes one, the milliseconds)");
        }
        const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(at + 2);
        commands.push_back({command, std::vector<std::uint8_t>(
                                         first, first + static_cast<std::ptrdiff_t>(count))});
        at += 2 + count;
    }
    return commands;
}

std::vector<std::string> describe_firmware(const std::vector<FirmwareCommand> &commands) {
    std::vector<std::string> lines;
    for (const FirmwareCommand &c : commands) {
        if (c.is_delay()) {
            lines.push_back("delay " + std::to_string(c.params[0]) + " ms");
            continue;
        }
        char text[8];
        std::snprintf(text, sizeof text, "0x%02X", c.command);
        std::string line = text;
        const char *name = command_name(c.command);
        line += ' ';
        line += name ? name : "command";
        for (const std::uint8_t p : c.params) {
            std::snprintf(text, sizeof text, " %02X", p);
            line += text;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace lcdhat::setup
