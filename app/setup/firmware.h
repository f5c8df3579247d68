// The panel's firmware file for the kernel's panel-mipi-dbi driver: the controller's bring-up
// (lcdhat/st7789_bringup.h, the same steps the library sends) with the memory-access-control
// byte of a rotation, in the driver's format version 1; and that format read back by the
// driver's rules, and told one command a line.
//
// The kernel's driver does not turn pictures: it writes the frame as it is, at the column and
// row addresses plus the overlay's x-offset and y-offset. Each rotation is therefore a MADCTL
// byte and a pair of offsets, derived here from the library's bring-up and the board's upright
// turn (lcdhat/geometry.h).
//
// Thread-safety: plain functions of their arguments.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lcdhat/error.h"

namespace lcdhat::setup {

// Rotations that lcdhat-setup offers: the picture turned clockwise by so many degrees from
// upright as the board is held (0: as the demo shows its screens).
inline constexpr std::array<int, 4> rotations{0, 90, 180, 270};

struct Orientation {
    std::uint8_t madctl = 0;  // the whole MADCTL parameter
    int x_offset = 0;         // the overlay's x-offset and y-offset
    int y_offset = 0;
};

// The orientation of a rotation in `rotations`; invalid_argument for any other.
Result<Orientation> orientation(int rotation);

// The firmware file's bytes for a rotation.
Result<std::vector<std::uint8_t>> build_firmware(int rotation);

// One entry of a firmware file: a command with its parameters, or a delay (command 0x00 with
// one parameter, the milliseconds).
struct FirmwareCommand {
    std::uint8_t command = 0;
    std::vector<std::uint8_t> params;

    bool is_delay() const { return command == 0x00; }
    bool operator==(const FirmwareCommand &) const = default;
};

// The file's commands as the driver reads them: the 15-byte magic, version 1, then commands of
// a byte, a count and that many parameters, at least one; a command whose parameters run past
// the end, or bytes left over, or a delay without exactly one parameter make it bad_format.
Result<std::vector<FirmwareCommand>> parse_firmware(std::span<const std::uint8_t> bytes);

// One line per command: "0x36 MADCTL A0", "delay 255 ms".
std::vector<std::string> describe_firmware(const std::vector<FirmwareCommand> &commands);

}  // namespace lcdhat::setup
