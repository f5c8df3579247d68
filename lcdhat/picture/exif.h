// Inside the picture decoders: the orientation an EXIF block states (its IFD0's Orientation tag,
// 0x0112), read as Pillow's Image.getexif() reads it for ImageOps.exif_transpose.
//
// The block is the TIFF structure of EXIF ("II*\0" or "MM\0*", then the offset of IFD0),
// with the "Exif\0\0" that JPEG's APP1 segment puts before it, where present, skipped. The
// reading is bounded by the block: every offset and count is checked against its size before
// it is followed, in 64-bit arithmetic, and only IFD0 is read (no chain of directories is
// followed, so no loop can be made). As in Pillow: the tag's first value counts, of an integer
// type (BYTE, SHORT, LONG or their signed kinds); an entry whose values lie beyond the block is
// skipped; where IFD0 holds the tag more than once the last entry read counts; a directory
// that runs past the block keeps the entries before. A block broken before the tag (its
// header, the offset of IFD0), a tag of another type or without values, or a value outside
// 1 to 8 states no orientation: 1, the picture as stored.
//
// Thread-safety: a pure function.
#pragma once

#include <cstdint>
#include <span>

namespace lcdhat::picture_detail {

// EXIF's orientations: 1 as stored, 2 mirrored, 3 half turned, 4 flipped, 5 transposed,
// 6 stored a quarter turn anticlockwise, 7 transversed, 8 stored a quarter turn clockwise.
inline constexpr int orientation_as_stored = 1;
inline constexpr int orientation_max = 8;

int exif_orientation(std::span<const std::uint8_t> exif);

// "Exif\0\0", before the TIFF structure in JPEG's APP1 segment.
inline constexpr std::uint8_t exif_prefix[] = {'E', 'x', 'i', 'f', 0, 0};

}  // namespace lcdhat::picture_detail
