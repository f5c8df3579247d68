// Pictures told apart by their first bytes, the limits every decoder holds a file to, the file
// read, decoded and turned upright, the fitted size, and the rgb565 form widened for scaling.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "lcdhat/file.h"
#include "lcdhat/picture.h"
#include "lcdhat/picture/decoded.h"
#include "lcdhat/pixels.h"

namespace lcdhat {
namespace {

// The first bytes of each format.
constexpr std::array<std::uint8_t, 8> png_signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t jpeg_marker = 0xFF;  // every JPEG marker starts with it
constexpr std::uint8_t jpeg_start_of_image = 0xD8;
constexpr std::array<std::uint8_t, 2> bmp_signature{'B', 'M'};

// The size test has to come first: std::equal takes its length from the prefix alone and would
// read past the end of a shorter file.
bool starts_with(std::span<const std::uint8_t> file, std::span<const std::uint8_t> prefix) {
    return file.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), file.begin());
}

}  // namespace

// Returns an empty string when the size is acceptable, otherwise the message to report. The sides
// are taken as 64-bit values so that the product of two 32-bit sizes from a file header cannot
// wrap round and pass as small.
std::string beyond_limits(std::uint64_t width, std::uint64_t height, const Picture_Limits &limits) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width == 0 || height == 0) {
        return "picture of " + size + " pixels has none to show";
    }
    if (width > limits.max_side || height > limits.max_side || width * height > limits.max_pixels) {
        return "picture of " + size + " pixels is larger than the limit of " +
               std::to_string(limits.max_side) + " a side and " +
               std::to_string(limits.max_pixels) + " in all";
    }
    return "";
}

Picture_Format sniff(std::span<const std::uint8_t> file) {
    if (starts_with(file, png_signature)) {
        return Picture_Format::png;
    }
    // The third byte is the 0xFF that opens the next marker, which makes a chance match on two
    // bytes less likely.
    if (file.size() >= 3 && file[0] == jpeg_marker && file[1] == jpeg_start_of_image &&
        file[2] == jpeg_marker) {
        return Picture_Format::jpeg;
    }
    if (starts_with(file, bmp_signature)) {
        return Picture_Format::bmp;
    }
    return Picture_Format::unknown;
}

// The picture comes back as stored, with its orientation only recorded; load_picture is what turns
// it.
Result<Picture> decode_picture(std::span<const std::uint8_t> file, const Picture_Limits &limits) {
    switch (sniff(file)) {
        case Picture_Format::png:
            return decode_png(file, limits);
        case Picture_Format::jpeg:
            return decode_jpeg(file, limits);
        case Picture_Format::bmp:
            return decode_bmp(file, limits);
        case Picture_Format::unknown:
            break;
    }
    // An empty file matches no signature, so it arrives here as unknown and gets its own message.
    return fail(Errc::bad_format, file.empty() ? "empty file" : "not a PNG, JPEG or BMP picture");
}

Result<Picture> load_picture(const std::string &path, const Picture_Limits &limits) {
    // One handler covers reading, decoding and turning, since each can allocate buffers as large
    // as the picture.
    try {
        Result<std::vector<std::uint8_t>> bytes = read_file(path, max_picture_file_bytes);
        if (!bytes) {
            return std::unexpected(std::move(bytes.error()));
        }
        Result<Picture> picture = decode_picture(*bytes, limits);
        if (!picture) {
            return picture;
        }
        return upright(std::move(*picture));
    } catch (const std::bad_alloc &) {
        return fail(Errc::too_large, "out of memory");
    }
}

// Both box sides must be at least 1, or the clamps below get an upper bound under their lower one.
// A 1000 x 300 picture in a 320 x 240 box has ratio 3.33 against 1.33, so the width stays 320 and
// the height becomes 0.3 * 320 = 96.
Fitted_Size fitted_size(int width, int height, int box_width, int box_height) {
    // Pillow's ImageOps.contain: the side that limits is the box's, the other is rounded to
    // the nearest (halves to even, as Python rounds).
    const double ratio = static_cast<double>(width) / height;
    const double box_ratio = static_cast<double>(box_width) / box_height;
    Fitted_Size size{box_width, box_height};
    if (ratio > box_ratio) {
        size.height =
            static_cast<int>(std::nearbyint(static_cast<double>(height) / width * box_width));
    } else if (ratio < box_ratio) {
        size.width =
            static_cast<int>(std::nearbyint(static_cast<double>(width) / height * box_height));
    }
    // A very thin picture can round to nothing: 1000 x 1 in a 320-wide box gives a height of 0.32,
    // rounded to 0 and raised here to 1.
    size.width = std::clamp(size.width, 1, box_width);
    size.height = std::clamp(size.height, 1, box_height);
    return size;
}

// Lets resize() filter a single pixel form. The orientation is carried over, not applied.
Picture picture_detail::as_rgba8(const Picture &picture) {
    Picture out{picture.width, picture.height, Picture::Form::rgba8, {}, {}, {},
                picture.orientation};
    const std::size_t count = picture.rgb565.size();
    out.rgba.resize(count * rgba_bytes);
    for (std::size_t i = 0; i < count; ++i) {
        const Rgb8 c = widen(picture.rgb565[i]);
        std::uint8_t *px = out.rgba.data() + i * rgba_bytes;
        px[0] = static_cast<std::uint8_t>(c.r);
        px[1] = static_cast<std::uint8_t>(c.g);
        px[2] = static_cast<std::uint8_t>(c.b);
        // An empty mask means every pixel is opaque, and testing for it first keeps shown[i] from
        // being read. A mask that is present needs an entry for each rgb565 pixel.
        px[3] = picture.shown.empty() || picture.shown[i] != 0 ? 255 : 0;
    }
    return out;
}

}  // namespace lcdhat
