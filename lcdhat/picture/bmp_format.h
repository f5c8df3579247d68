// The BMP format's rules, shared by the decoder to a picture (lcdhat::decode_bmp) and the demo's
// loader (Gui_show_bmp, which reads the same files piece by piece, as its callers expect): the
// headers' fields and where they lie, how a pixel's bytes become RGB565, where the masks, the
// palette and the pixel rows are (the plan, decided before a pixel is read), and the run-length
// decoder. Nothing here reads a file: the callers hand in the bytes they read, and a sink that
// takes each pixel as (x, y, colour).
//
// Windows info headers of every length and OS/2 1.x core headers are read: uncompressed pixels
// of 1 to 32 bits, bit fields, and run-length encoded 8- and 4-bit data.
//
// Thread-safety: constants and pure functions only.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>

#include "lcdhat/geometry.h"
#include "lcdhat/picture.h"
#include "lcdhat/picture/decoded.h"

namespace lcdhat::bmp {

namespace layout {
constexpr std::size_t file_header_size = 14;
constexpr std::array<std::uint8_t, 2> signature{'B', 'M'};  // the file header's first bytes
constexpr std::size_t pixel_offset_field = 10;              // in the file header
// Every info header but the OS/2 core one begins with the 40 bytes of the Windows one; they are
// read whatever the header's size field says.
constexpr std::size_t info_header_read = 40;
constexpr std::uint64_t info_header_offset = file_header_size;
constexpr std::uint64_t classic_end = info_header_offset + info_header_read;  // 54

// Info header sizes.
constexpr std::uint32_t core_header = 12;  // OS/2 1.x: 16-bit sizes, other field positions
constexpr std::uint64_t core_end = info_header_offset + core_header;  // 26
constexpr std::uint32_t info_header = 40;
constexpr std::uint32_t v2_header = 52;  // from here on the channel masks are header fields
constexpr std::uint32_t v3_header = 56;  // its 16-bit files take the big-endian 5-6-5 rule

// Field offsets in the info header.
constexpr std::size_t size_field = 0;
constexpr std::size_t width_field = 4;
constexpr std::size_t height_field = 8;
constexpr std::size_t bit_count_field = 14;
constexpr std::size_t compression_field = 16;
constexpr std::size_t colours_used_field = 32;
constexpr std::uint64_t masks_field = 40;

// Field offsets in the OS/2 core header: unsigned 16-bit width and height, no compression.
constexpr std::size_t core_width_field = 4;
constexpr std::size_t core_height_field = 6;
constexpr std::size_t core_bit_count_field = 10;

// Red, green and blue masks: 12 bytes, in the header from v2 on, otherwise behind it, where
// compression 6 adds a fourth (alpha) mask.
constexpr std::size_t mask_bytes = 12;
constexpr std::size_t alpha_mask_bytes = 4;

constexpr std::size_t palette_entry_size = 4;       // blue, green, red, reserved
constexpr std::size_t core_palette_entry_size = 3;  // blue, green, red
constexpr unsigned max_palette_bits = 8;
constexpr std::size_t palette_capacity = std::size_t{1} << max_palette_bits;

constexpr unsigned max_bit_count = 39;  // the pixel buffer holds at most 4 bytes a pixel
constexpr std::size_t buffer_bytes_per_pixel = 4;
constexpr std::size_t row_alignment = 4;
}  // namespace layout

namespace compression {
constexpr std::uint32_t rgb = 0;
constexpr std::uint32_t rle8 = 1;
constexpr std::uint32_t rle4 = 2;
constexpr std::uint32_t bitfields = 3;
constexpr std::uint32_t jpeg = 4;
constexpr std::uint32_t png = 5;
constexpr std::uint32_t alpha_bitfields = 6;
}  // namespace compression

// RGB565 from the file's colour forms (palette entries and 24- and 32-bit pixels by
// lcdhat::rgb565).

// 16-bit 5-5-5, low byte first: the five green bits fill the top of the six-bit field.
constexpr std::uint16_t from_rgb555(std::uint8_t lo, std::uint8_t hi) {
    const unsigned red = (hi >> 2) & 0x1F;
    const unsigned green = (hi & 0x03) << 3 | lo >> 5;
    const unsigned blue = lo & 0x1F;
    return static_cast<std::uint16_t>(red << 11 | green << 6 | blue);
}

// 16-bit files with a 56-byte header: the first byte is the high byte of the RGB565 colour.
constexpr std::uint16_t from_rgb565_big_endian(std::uint8_t first, std::uint8_t second) {
    return static_cast<std::uint16_t>(first << 8 | second);
}

static_assert(rgb565(0x30, 0x20, 0x10) == 0x3102);
static_assert(from_rgb555(0xFF, 0x7F) == 0xFFDF);
static_assert(from_rgb555(0x1F, 0x7C) == 0xF81F);
static_assert(from_rgb565_big_endian(0xF8, 0x00) == 0xF800);

// One colour channel of a bit-field pixel, scaled to `to` bits: wider channels lose their low
// bits, narrower ones are shifted up (as the 5-5-5 rule does with green).
class Channel {
public:
    constexpr explicit Channel(std::uint32_t mask)
        : mask_{mask},
          shift_{mask == 0 ? 0 : std::countr_zero(mask)},
          bits_{mask == 0 ? 0 : static_cast<int>(std::bit_width(mask >> shift_))} {}

    constexpr unsigned scaled(std::uint32_t pixel, int to) const {
        if (bits_ == 0) {
            return 0;
        }
        const std::uint32_t value = (pixel & mask_) >> shift_;
        return bits_ >= to ? value >> (bits_ - to) : value << (to - bits_);
    }

private:
    std::uint32_t mask_;
    int shift_;
    int bits_;
};

struct Masks {
    Channel red{0};
    Channel green{0};
    Channel blue{0};

    constexpr std::uint16_t rgb565(std::uint32_t pixel) const {
        return static_cast<std::uint16_t>(red.scaled(pixel, 5) << 11 | green.scaled(pixel, 6) << 5 |
                                          blue.scaled(pixel, 5));
    }
};

static_assert(Masks{Channel{0xF800}, Channel{0x07E0}, Channel{0x001F}}.rgb565(0x1234) == 0x1234);
static_assert(Masks{Channel{0x7C00}, Channel{0x03E0}, Channel{0x001F}}.rgb565(0x7FFF) == 0xFFDF);
static_assert(Masks{Channel{0xFF0000}, Channel{0xFF00}, Channel{0xFF}}.rgb565(0x302010) == 0x3102);

constexpr std::uint32_t le16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8;
}

constexpr std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return le16(bytes, at) | le16(bytes, at + 2) << 16;
}

struct Header {
    std::uint32_t pixel_offset;
    std::uint32_t size;
    std::int32_t width;
    std::int32_t height;
    std::uint16_t bit_count;
    std::uint32_t compression;
    std::uint32_t colours_used;

    bool core() const { return size == layout::core_header; }
    bool bitfields() const {
        return compression == compression::bitfields || compression == compression::alpha_bitfields;
    }
};

inline Header parse(std::span<const std::uint8_t, layout::file_header_size> file_header,
                    std::span<const std::uint8_t, layout::info_header_read> info) {
    const std::uint32_t size = le32(info, layout::size_field);
    if (size == layout::core_header) {
        return {
            .pixel_offset = le32(file_header, layout::pixel_offset_field),
            .size = size,
            .width = static_cast<std::int32_t>(le16(info, layout::core_width_field)),
            .height = static_cast<std::int32_t>(le16(info, layout::core_height_field)),
            .bit_count = static_cast<std::uint16_t>(le16(info, layout::core_bit_count_field)),
            .compression = compression::rgb,
            .colours_used = 0,
        };
    }
    return {
        .pixel_offset = le32(file_header, layout::pixel_offset_field),
        .size = size,
        .width = static_cast<std::int32_t>(le32(info, layout::width_field)),
        .height = static_cast<std::int32_t>(le32(info, layout::height_field)),
        .bit_count = static_cast<std::uint16_t>(le16(info, layout::bit_count_field)),
        .compression = le32(info, layout::compression_field),
        .colours_used = le32(info, layout::colours_used_field),
    };
}

// How the bytes of one pixel become a colour; run_length: palette indices, run-length encoded.
enum class Decoding { palette, run_length, bgr, rgb555, rgb565_big_endian, masks, none };

constexpr std::optional<Decoding> decoding_for(const Header &h) {
    using namespace compression;
    const std::uint32_t c = h.compression;
    if ((c == rle8 && h.bit_count == 8) || (c == rle4 && h.bit_count == 4)) {
        return Decoding::run_length;
    }
    if (c == rle8 || c == rle4 || c == jpeg || c == png) {
        return std::nullopt;
    }
    if (h.bit_count == 16 && h.size == layout::v3_header) {
        return Decoding::rgb565_big_endian;  // whatever the compression field holds
    }
    if ((h.bit_count == 16 || h.bit_count == 32) && h.bitfields()) {
        return Decoding::masks;
    }
    if (c != rgb) {
        return std::nullopt;
    }
    if (h.bit_count <= layout::max_palette_bits) {
        return Decoding::palette;
    }
    if (h.bit_count == 16) {
        return Decoding::rgb555;
    }
    return h.bit_count >= 24 ? Decoding::bgr : Decoding::none;
}

// Everything about a picture that is decided before its pixels are read.
struct Plan {
    std::uint16_t width;
    std::uint16_t height;
    bool top_down;
    unsigned bits;
    Decoding decoding;
    std::size_t pixel_bytes = 0;  // bytes of one pixel in the buffer (direct colour)
    std::size_t row_bytes = 0;    // pixel bytes of one row, as stored in the buffer
    std::size_t padding = 0;      // bytes behind each row in the file
    std::uint64_t masks_offset = 0;
    std::uint64_t palette_offset = 0;
    std::size_t palette_entries = 0;  // in the file; the table's other entries are black
    std::size_t palette_entry_size = layout::palette_entry_size;
    std::uint64_t pixel_offset = 0;
    Masks masks{};
};

inline bool palette_image(unsigned bits) {
    return bits <= layout::max_palette_bits;
}

// Row sizes: palette rows are whole bytes padded to 4; direct-colour rows store bits / 8 bytes
// a pixel, followed by 4 - ((width * bits / 8) mod 4) bytes unless that is 4.
inline void set_rows(Plan &p) {
    if (palette_image(p.bits)) {
        p.row_bytes = (std::size_t{p.width} * p.bits + 7) / 8;
        p.padding =
            (layout::row_alignment - p.row_bytes % layout::row_alignment) % layout::row_alignment;
        return;
    }
    p.pixel_bytes = p.bits / 8;
    p.row_bytes = std::size_t{p.width} * p.pixel_bytes;
    const std::size_t length = std::size_t{p.width} * p.bits / 8;
    p.padding = (layout::row_alignment - length % layout::row_alignment) % layout::row_alignment;
}

// Where the masks, the palette and the pixels are. Masks are header fields from the v2 header
// on, and follow a shorter header. The palette follows the info header. The pixel offset of the
// file header is used where it is possible: behind the headers and palette and not beyond the
// end of the file; elsewhere the pixels are taken to follow the header (40 bytes, or 12 for
// OS/2) and a full palette, as in files written without regard to that offset.
inline void set_offsets(Plan &p, const Header &h, std::optional<std::uint64_t> size) {
    const std::uint64_t limit = size.value_or(LONG_MAX);
    const std::uint64_t header_end = layout::info_header_offset + h.size;
    const bool header_fits = h.size >= layout::info_header && header_end <= limit;
    const std::uint64_t classic_end = h.core() ? layout::core_end : layout::classic_end;
    std::uint64_t after = header_fits ? header_end : classic_end;
    p.palette_entry_size = h.core() ? layout::core_palette_entry_size : layout::palette_entry_size;
    if (p.decoding == Decoding::masks) {
        if (h.size >= layout::v2_header) {
            p.masks_offset = layout::info_header_offset + layout::masks_field;
        } else {
            p.masks_offset = after;
            after += layout::mask_bytes +
                     (h.compression == compression::alpha_bitfields ? layout::alpha_mask_bytes : 0);
        }
    }
    p.palette_offset = after;
    if (palette_image(p.bits)) {
        const std::size_t all = std::size_t{1} << p.bits;
        p.palette_entries = h.colours_used != 0 && h.colours_used < all ? h.colours_used : all;
        after += p.palette_entries * p.palette_entry_size;
    }
    const std::uint64_t classic =
        classic_end + (palette_image(p.bits) ? p.palette_entry_size << p.bits : std::uint64_t{0});
    p.pixel_offset = h.pixel_offset >= after && h.pixel_offset <= limit ? h.pixel_offset : classic;
}

// The red, green and blue masks from their 12 bytes.
inline Masks masks_from(std::span<const std::uint8_t, layout::mask_bytes> bytes) {
    return {Channel{le32(bytes, 0)}, Channel{le32(bytes, 4)}, Channel{le32(bytes, 8)}};
}

// The largest picture that may be read: the frame's size for Gui_show_bmp, which draws at (0, 0),
// the picture bounds for lcdhat::decode_bmp.
struct Bounds {
    std::int64_t width;
    std::int64_t height;
    const Picture_Limits *limits;  // null: the frame's size, with Gui_show_bmp's message
};

inline std::string formatted(const char *format, unsigned value) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), format, value);
    return text.data();
}

// Checks the header and lays the picture out; gives nullopt and why for a refusal.
// The file's size, where it is known, decides which pixel offset is taken; the masks are read by
// the caller at masks_offset (masks_from).
inline std::optional<Plan> plan(const Header &h, const Bounds &bounds,
                                std::optional<std::uint64_t> file_size, std::string &refusal) {
    if (h.width < 0) {
        refusal = "bmp negative width not supported!";
        return std::nullopt;
    }
    const std::int64_t rows = h.height < 0 ? -std::int64_t{h.height} : h.height;
    if (bounds.limits != nullptr) {
        refusal = beyond_limits(static_cast<std::uint64_t>(h.width),
                                static_cast<std::uint64_t>(rows), *bounds.limits);
        if (!refusal.empty()) {
            return std::nullopt;
        }
        if (h.width > UINT16_MAX || rows > UINT16_MAX) {  // the plan's sides are 16-bit
            refusal = "bmp picture wider or higher than 65535 pixels";
            return std::nullopt;
        }
    } else if (h.width > bounds.width || rows > bounds.height) {
        refusal = "bmp file size larger than the size of screen!";
        return std::nullopt;
    }
    if (h.bit_count == 0 || h.bit_count > layout::max_bit_count) {
        refusal = formatted("bmp bit count %u not supported!", h.bit_count);
        return std::nullopt;
    }
    const std::optional<Decoding> decoding = decoding_for(h);
    if (!decoding) {
        refusal = formatted("bmp compression %u not supported!", h.compression);
        return std::nullopt;
    }
    Plan p{
        .width = static_cast<std::uint16_t>(h.width),
        .height = static_cast<std::uint16_t>(rows),
        .top_down = h.height < 0,
        .bits = h.bit_count,
        .decoding = *decoding,
    };
    set_rows(p);
    set_offsets(p, h, file_size);
    return p;
}

// Reads the rows, bottom row first as in the file, one after another into `pixels`: in one read

template <typename Sink, typename Colour>
void draw(const Plan &p, std::span<const std::uint8_t> pixels, Sink &sink, Colour colour) {
    for (std::uint16_t j = 0; j < p.height; ++j) {
        const std::uint8_t *row = pixels.data() + std::size_t{j} * p.row_bytes;
        const auto y = static_cast<std::uint16_t>(p.top_down ? j : p.height - 1 - j);
        for (std::uint16_t k = 0; k < p.width; ++k) {
            sink(k, y, colour(row, k));
        }
    }
}

using Palette = std::array<std::uint16_t, layout::palette_capacity>;

// The palette from its entries' bytes as the file holds them (blue, green, red and, but for
// OS/2 files, a reserved byte), as many as the plan names; the table's other entries are black.
inline Palette palette_from(std::span<const std::uint8_t> bytes, const Plan &p) {
    Palette colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const std::size_t at = i * p.palette_entry_size;
        if (at + 2 < bytes.size()) {
            colours[i] = rgb565(bytes[at + 2], bytes[at + 1], bytes[at]);
        }
    }
    return colours;
}

// Whether the depth has an indexing rule.
inline bool indexed(unsigned bits) {
    return bits == 1 || bits == 4 || bits == 8;
}

template <typename Sink>
void draw_palette(const Plan &p, std::span<const std::uint8_t> pixels, const Palette &palette,
                  Sink &sink) {
    switch (p.bits) {
        case 8:
            return draw(p, pixels, sink,
                        [&](const std::uint8_t *row, unsigned k) { return palette[row[k]]; });
        case 4:  // the high four bits are the left pixel
            return draw(p, pixels, sink, [&](const std::uint8_t *row, unsigned k) {
                return palette[(row[k / 2] >> (k % 2 == 0 ? 4 : 0)) & 0x0F];
            });
        case 1:  // the most significant bit is the leftmost pixel
            return draw(p, pixels, sink, [&](const std::uint8_t *row, unsigned k) {
                return palette[(row[k / 8] >> (7 - k % 8)) & 0x01];
            });
        default:  // depths without an indexing rule show entry 0
            return draw(p, pixels, sink,
                        [&](const std::uint8_t *, unsigned) { return palette[0]; });
    }
}

// Run-length data (compression 1 at 8 bits, 2 at 4 bits) is a sequence of byte pairs. A count
// n above 0 and a value give n pixels: at 8 bits all of index value, at 4 bits of its high and
// low four bits in turn. A count of 0 and a value give: 0 the end of a row, 1 the end of the
// picture, 2 a move right and up (to later rows in the file) by the next two bytes, and 3 to 255
// that many indices as they are, packed like uncompressed pixels and padded to an even number of
// bytes. Pixels outside the picture are dropped; pixels that the data does not reach are not
// drawn.

enum class RunEnd {
    complete,    // the end mark, or every row passed
    data_ended,  // the file ended first
};

// The decoded picture in file row order: an index and a "reached" mark for each pixel.
struct RunPixels {
    std::span<std::uint8_t> index;
    std::span<std::uint8_t> reached;
};

class RunDecoder {
public:
    RunDecoder(const Plan &p, RunPixels out) : p_{p}, out_{out} {}

    // Reads the data from `in`, whose next() gives each byte in turn or none at its end. Data
    // that ends without the end mark is complete when it got past the last pixel.
    template <typename Source>
    RunEnd decode(Source &in) {
        return read_all(in) || every_pixel_passed() ? RunEnd::complete : RunEnd::data_ended;
    }

private:
    static constexpr std::uint8_t end_of_line = 0;
    static constexpr std::uint8_t end_of_bitmap = 1;
    static constexpr std::uint8_t delta = 2;

    // False where the data ends before the end mark or the last row.
    template <typename Source>
    bool read_all(Source &in) {
        while (row_ < p_.height) {
            const std::optional<std::uint8_t> count = in.next();
            const std::optional<std::uint8_t> value = in.next();
            if (!count || !value) {
                return false;
            }
            if (*count > 0) {
                for (unsigned n = 0; n < *count; ++n) {
                    put(p_.bits == 8 ? *value : nibble(*value, n));
                }
                continue;
            }
            switch (*value) {
                case end_of_line:
                    x_ = 0;
                    ++row_;
                    break;
                case end_of_bitmap:
                    return true;
                case delta: {
                    const std::optional<std::uint8_t> right = in.next();
                    const std::optional<std::uint8_t> up = in.next();
                    if (!right || !up) {
                        return false;
                    }
                    x_ = std::min<unsigned>(x_ + *right, p_.width);
                    row_ += *up;
                    break;
                }
                default:
                    if (!absolute(in, *value)) {
                        return false;
                    }
                    break;
            }
        }
        return true;
    }

    // Pixel n of a 4-bit pair: the high four bits first.
    static std::uint8_t nibble(std::uint8_t value, unsigned n) {
        return n % 2 == 0 ? value >> 4 : value & 0x0F;
    }

    bool every_pixel_passed() const {
        return row_ >= p_.height || (row_ + 1 == p_.height && x_ >= p_.width);
    }

    // A position at the row's end stays there: what follows on the row is dropped.
    void put(std::uint8_t index) {
        if (x_ >= p_.width) {
            return;
        }
        const std::size_t i = std::size_t{row_} * p_.width + x_;
        out_.index[i] = index;
        out_.reached[i] = 1;
        ++x_;
    }

    template <typename Source>
    bool absolute(Source &in, unsigned pixels) {
        const unsigned bytes = p_.bits == 8 ? pixels : (pixels + 1) / 2;
        for (unsigned n = 0; n < pixels;) {
            const std::optional<std::uint8_t> byte = in.next();
            if (!byte) {
                return false;
            }
            if (p_.bits == 8) {
                put(*byte);
                ++n;
                continue;
            }
            put(nibble(*byte, 0));
            if (++n < pixels) {
                put(nibble(*byte, 1));
                ++n;
            }
        }
        return bytes % 2 == 0 || in.next().has_value();
    }

    const Plan &p_;
    RunPixels out_;
    unsigned x_ = 0;
    unsigned row_ = 0;  // in file order
};

// Decodes the run-length data into `pixels` (indices, then the marks) and draws the pixels

// Draws the pixels that the run-length data reached, decoded into `decoded` in file row order.
template <typename Sink>
void put_runs(const Plan &p, const RunPixels &decoded, const Palette &palette, Sink &sink) {
    for (std::uint16_t j = 0; j < p.height; ++j) {
        const auto y = static_cast<std::uint16_t>(p.top_down ? j : p.height - 1 - j);
        for (std::uint16_t k = 0; k < p.width; ++k) {
            const std::size_t i = std::size_t{j} * p.width + k;
            if (decoded.reached[i] != 0) {
                sink(k, y, palette[decoded.index[i]]);
            }
        }
    }
}

template <typename Sink>
void draw_direct(const Plan &p, std::span<const std::uint8_t> pixels, Sink &sink) {
    const std::size_t b = p.pixel_bytes;
    switch (p.decoding) {
        case Decoding::bgr:  // a fourth byte is ignored
            return draw(p, pixels, sink, [b](const std::uint8_t *row, unsigned k) {
                const std::uint8_t *px = row + k * b;
                return rgb565(px[2], px[1], px[0]);
            });
        case Decoding::rgb555:
            return draw(p, pixels, sink, [](const std::uint8_t *row, unsigned k) {
                return from_rgb555(row[2 * k], row[2 * k + 1]);
            });
        case Decoding::rgb565_big_endian:
            return draw(p, pixels, sink, [](const std::uint8_t *row, unsigned k) {
                return from_rgb565_big_endian(row[2 * k], row[2 * k + 1]);
            });
        case Decoding::masks:
            return draw(p, pixels, sink, [b, &m = p.masks](const std::uint8_t *row, unsigned k) {
                const std::span<const std::uint8_t> px{row + k * b, b};
                return m.rgb565(b == 2 ? le16(px, 0) : le32(px, 0));
            });
        case Decoding::palette:
        case Decoding::run_length:
        case Decoding::none:  // depths without a conversion are read but not drawn
            return;
    }
}

// Whether the file holds every byte that the plan reads: the masks, the palette and the pixel
// rows (the last row's padding aside). Run-length data is checked as it is decoded.
inline bool holds_everything(const Plan &p, std::uint64_t size) {
    if (p.decoding == Decoding::masks && p.masks_offset + layout::mask_bytes > size) {
        return false;
    }
    if (palette_image(p.bits) &&
        p.palette_offset + p.palette_entries * p.palette_entry_size > size) {
        return false;
    }
    if (p.decoding == Decoding::run_length || p.height == 0) {
        return true;
    }
    const std::uint64_t rows = std::uint64_t{p.height - 1u} * (p.row_bytes + p.padding);
    return p.pixel_offset + rows + p.row_bytes <= size;
}

// The pixel buffer of the plan: 4 bytes a pixel, zero-filled; null where memory is short.
inline std::unique_ptr<std::uint8_t[]> pixel_buffer(const Plan &p, std::size_t &size) {
    size = std::size_t{p.width} * p.height * layout::buffer_bytes_per_pixel;
    return std::unique_ptr<std::uint8_t[]>{new (std::nothrow) std::uint8_t[size]()};
}

}  // namespace lcdhat::bmp
