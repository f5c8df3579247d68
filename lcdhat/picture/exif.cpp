// The orientation an EXIF block states, read from its IFD0 with every offset checked.
#include "lcdhat/picture/exif.h"

#include <algorithm>
#include <cstddef>
#include <optional>

namespace lcdhat::picture_detail {
namespace {

constexpr std::uint8_t tiff_magic = 42;
constexpr std::uint16_t orientation_tag = 0x0112;
constexpr std::size_t tiff_header_bytes = 8;
constexpr std::size_t entry_bytes = 12;
constexpr std::size_t count_bytes = 2;
constexpr std::uint64_t inline_bytes = 4;

// TIFF's integer types: BYTE, SHORT, LONG, SBYTE, SSHORT, SLONG.
enum : std::uint16_t {
    byte_type = 1,
    short_type = 3,
    long_type = 4,
    sbyte_type = 6,
    sshort_type = 8,
    slong_type = 9
};

// The block's bytes read in its own byte order, each read within its bounds.
struct Tiff {
    std::span<const std::uint8_t> bytes;
    bool big_endian;

    bool holds(std::uint64_t at, std::uint64_t count) const {
        return at <= bytes.size() && count <= bytes.size() - at;
    }
    std::uint32_t u16(std::size_t at) const {
        return big_endian ? std::uint32_t{bytes[at]} << 8 | bytes[at + 1]
                          : std::uint32_t{bytes[at + 1]} << 8 | bytes[at];
    }
    std::uint32_t u32(std::size_t at) const {
        return big_endian ? u16(at) << 16 | u16(at + 2) : u16(at + 2) << 16 | u16(at);
    }
};

// The first value of one entry of IFD0: nullopt where its values lie beyond the block (the
// entry is skipped, as Pillow skips it), 0 where it is of no integer type or has no value.
std::optional<long> entry_value(const Tiff &t, std::size_t at) {
    const std::uint32_t type = t.u16(at + 2);
    const std::uint64_t count = t.u32(at + 4);
    std::uint64_t size = 0;
    switch (type) {
        case byte_type:
        case sbyte_type:
            size = 1;
            break;
        case short_type:
        case sshort_type:
            size = 2;
            break;
        case long_type:
        case slong_type:
            size = 4;
            break;
        default:
            return 0;
    }
    if (count == 0) {
        return 0;
    }
    // Values of up to 4 bytes in all lie in the entry itself; more lie at the offset it holds.
    std::uint64_t value = at + 8;
    if (count * size > inline_bytes) {
        value = t.u32(at + 8);
        if (!t.holds(value, count * size)) {
            return std::nullopt;
        }
    }
    const auto v = static_cast<std::size_t>(value);
    switch (type) {
        case byte_type:
            return t.bytes[v];
        case sbyte_type:
            return static_cast<std::int8_t>(t.bytes[v]);
        case short_type:
            return t.u16(v);
        case sshort_type:
            return static_cast<std::int16_t>(t.u16(v));
        case long_type:
            return static_cast<long>(t.u32(v));
        default:
            return static_cast<std::int32_t>(t.u32(v));
    }
}

}  // namespace

int exif_orientation(std::span<const std::uint8_t> exif) {
    if (exif.size() >= std::size(exif_prefix) &&
        std::equal(std::begin(exif_prefix), std::end(exif_prefix), exif.begin())) {
        exif = exif.subspan(std::size(exif_prefix));
    }
    // "II" or "MM", then 42 (Pillow takes its two bytes in either order, and so here).
    if (exif.size() < tiff_header_bytes || exif[0] != exif[1] ||
        (exif[0] != 'I' && exif[0] != 'M') ||
        !((exif[2] == tiff_magic && exif[3] == 0) || (exif[2] == 0 && exif[3] == tiff_magic))) {
        return orientation_as_stored;
    }
    const Tiff t{exif, exif[0] == 'M'};
    const std::uint64_t ifd = t.u32(4);
    if (!t.holds(ifd, count_bytes)) {
        return orientation_as_stored;
    }
    const std::uint32_t entries = t.u16(static_cast<std::size_t>(ifd));
    long found = orientation_as_stored;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint64_t at = ifd + count_bytes + std::uint64_t{i} * entry_bytes;
        if (!t.holds(at, entry_bytes)) {
            break;  // the directory runs past the block: the entries before it stand
        }
        const auto entry = static_cast<std::size_t>(at);
        if (t.u16(entry) == orientation_tag) {
            found = entry_value(t, entry).value_or(found);
        }
    }
    return found >= orientation_as_stored && found <= orientation_max ? static_cast<int>(found)
                                                                      : orientation_as_stored;
}

}  // namespace lcdhat::picture_detail
