// JPEG files into decoded pictures, with libjpeg-turbo.
//
// Decoded with the library's defaults (accurate integer DCT, smooth chroma upsampling), as
// Pillow decodes them, so that a photo shows the same values as in Pillow. Grey pictures give
// red = green = blue; CMYK and YCCK pictures are taken, as Pillow takes them, to follow Adobe's
// convention of inverted values and become RGB by Pillow's rule. The EXIF orientation of the
// first APP1 segment that starts "Exif\0" (the one Pillow reads) is kept in the picture, not
// applied (Pillow does not apply it either unless asked; upright() does).
//
// A file that ends early, or whose compressed data is damaged, is refused: libjpeg would
// otherwise fill the rest of the picture with grey and only warn. A progressive file may have
// at most max_scans scans, as each one makes the decoder pass over the whole picture again.
//
// libjpeg reports errors through its error manager, which must not return: ours keeps the
// message and jumps back to the one setjmp in decode(); only plain data is touched after it.
// jpeglib.h needs size_t and FILE declared before it; jerror.h holds the message codes.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "lcdhat/picture.h"
#include "lcdhat/picture/decoded.h"
#include "lcdhat/picture/exif.h"

namespace lcdhat {
namespace {

using picture_detail::Decoded;
using picture_detail::out_of_memory;
using picture_detail::within_limits;

constexpr int max_scans = 256;  // more than any encoder writes (a dozen is typical)
// Working memory of the decoder beyond the picture itself (a progressive file keeps all its
// coefficients: up to 6 bytes a pixel at 4:4:4); more is refused, never swapped to a file.
constexpr long max_decoder_memory = 160L << 20;

// Warnings that mean the compressed data is damaged or missing: the picture would come out
// with made-up parts.
constexpr int damaged[] = {JWRN_JPEG_EOF,      JWRN_HIT_MARKER,     JWRN_HUFF_BAD_CODE,
                           JWRN_MUST_RESYNC,   JWRN_NOT_SEQUENTIAL, JWRN_BOGUS_PROGRESSION,
                           JWRN_ARITH_BAD_CODE};

struct Errors {
    jpeg_error_mgr manager;  // first, so that libjpeg's pointer to it is a pointer to this
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void stop(j_common_ptr info) {
    auto *errors = reinterpret_cast<Errors *>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

void on_message(j_common_ptr info, int level) {
    if (level >= 0) {
        return;  // trace messages
    }
    if (std::find(std::begin(damaged), std::end(damaged), info->err->msg_code) !=
        std::end(damaged)) {
        stop(info);
    }
    // Other warnings (extraneous bytes before a marker, an odd JFIF version) leave the picture
    // whole, and Pillow shows it too.
}

struct Progress {
    jpeg_progress_mgr manager;  // first, as with Errors
};

void on_progress(j_common_ptr info) {
    auto *decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > max_scans) {
        auto *errors = reinterpret_cast<Errors *>(info->err);
        std::snprintf(errors->message, sizeof errors->message, "more than %d scans", max_scans);
        std::longjmp(errors->jump, 1);
    }
}

// APP1, where EXIF lies; a segment holds at most 65,533 bytes, all of them kept.
constexpr int exif_marker = JPEG_APP0 + 1;
constexpr unsigned max_marker_bytes = 0xFFFF;

// The orientation of the first APP1 segment that starts "Exif\0", as Pillow picks it.
int orientation_of(jpeg_saved_marker_ptr marker) {
    constexpr std::size_t exif_name = 5;  // "Exif\0"
    for (; marker != nullptr; marker = marker->next) {
        if (marker->marker == exif_marker && marker->data_length >= exif_name &&
            std::equal(picture_detail::exif_prefix, picture_detail::exif_prefix + exif_name,
                       marker->data)) {
            return picture_detail::exif_orientation(
                std::span<const std::uint8_t>(marker->data, marker->data_length));
        }
    }
    return picture_detail::orientation_as_stored;
}

// Pillow's CMYK to RGB, on values already un-inverted: each channel is (255 - K) less the ink
// of C, M or Y on it, in 8-bit steps with Pillow's rounding of a product divided by 255.
constexpr std::uint8_t muldiv255(unsigned a, unsigned b) {
    const unsigned t = a * b + 128;
    return static_cast<std::uint8_t>(((t >> 8) + t) >> 8);
}
constexpr std::uint8_t from_cmyk(std::uint8_t ink, std::uint8_t black) {
    const unsigned not_black = 255u - black;
    return static_cast<std::uint8_t>(not_black - muldiv255(ink, not_black));
}
static_assert(from_cmyk(0, 0) == 255 && from_cmyk(255, 0) == 0 && from_cmyk(0, 255) == 0);

// One decoded row of out_color_components samples a pixel into RGBA; a loop of its own for
// each layout, so that the layout is not decided again for each pixel.
void to_rgba(const std::uint8_t *in, int components, std::size_t width, std::uint8_t *out) {
    switch (components) {
        case 1:
            for (std::size_t x = 0; x < width; ++x, out += rgba_bytes) {
                out[0] = out[1] = out[2] = in[x];
                out[3] = 255;
            }
            return;
        case 3:
            for (std::size_t x = 0; x < width; ++x, in += 3, out += rgba_bytes) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = 255;
            }
            return;
        default:  // 4: inverted C, M, Y, K
            for (std::size_t x = 0; x < width; ++x, in += 4, out += rgba_bytes) {
                const auto k = static_cast<std::uint8_t>(255 - in[3]);
                out[0] = from_cmyk(static_cast<std::uint8_t>(255 - in[0]), k);
                out[1] = from_cmyk(static_cast<std::uint8_t>(255 - in[1]), k);
                out[2] = from_cmyk(static_cast<std::uint8_t>(255 - in[2]), k);
                out[3] = 255;
            }
            return;
    }
}

// The decompressor, destroyed however decoding ends.
struct Decompressor {
    jpeg_decompress_struct info{};
    Errors errors{};
    Progress progress{};
    bool created = false;
    ~Decompressor() {
        if (created) {
            jpeg_destroy_decompress(&info);
        }
    }
};

// All libjpeg calls that may fail; false with the message set where one did, or with out's
// error where the picture is beyond the limits or of a kind not shown.
bool decode(Decompressor &d, std::span<const std::uint8_t> file, Decoded &out,
            const Picture_Limits &limits, std::vector<std::uint8_t> &row) {
    if (setjmp(d.errors.jump) != 0) {
        return false;
    }
    jpeg_create_decompress(&d.info);
    d.created = true;
    d.info.progress = &d.progress.manager;
    d.info.mem->max_memory_to_use = max_decoder_memory;
    jpeg_mem_src(&d.info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_save_markers(&d.info, exif_marker, max_marker_bytes);
    jpeg_read_header(&d.info, TRUE);
    out.picture.orientation = orientation_of(d.info.marker_list);

    if (!within_limits(out, d.info.image_width, d.info.image_height, limits)) {
        return false;
    }
    switch (d.info.jpeg_color_space) {
        case JCS_GRAYSCALE:
        case JCS_RGB:
            break;  // the defaults: grey stays grey, RGB stays RGB
        case JCS_YCbCr:
            d.info.out_color_space = JCS_RGB;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            d.info.out_color_space = JCS_CMYK;
            break;
        default:
            out.error =
                "JPEG colour space " + std::to_string(d.info.jpeg_color_space) + " not supported";
            return false;
    }
    jpeg_start_decompress(&d.info);
    const int components = d.info.out_color_components;
    if (components != 1 && components != 3 && components != 4) {
        out.error = "JPEG of " + std::to_string(components) + " components not supported";
        return false;
    }
    const std::size_t width = d.info.output_width, height = d.info.output_height;
    row.resize(width * static_cast<std::size_t>(components));
    out.picture.width = static_cast<int>(width);
    out.picture.height = static_cast<int>(height);
    out.picture.rgba.assign(width * height * rgba_bytes, 0);
    while (d.info.output_scanline < d.info.output_height) {
        const std::size_t y = d.info.output_scanline;
        JSAMPROW rows[] = {row.data()};
        if (jpeg_read_scanlines(&d.info, rows, 1) != 1) {
            out.error = "the file ends early (truncated)";
            return false;
        }
        to_rgba(row.data(), components, width, out.picture.rgba.data() + y * width * rgba_bytes);
    }
    // The picture is whole; what follows its last scan (EOI, trailing bytes) is not needed.
    return true;
}

}  // namespace

Result<Picture> decode_jpeg(std::span<const std::uint8_t> file, const Picture_Limits &limits) {
    Decoded out;
    Decompressor d;
    d.info.err = jpeg_std_error(&d.errors.manager);
    d.errors.manager.error_exit = stop;
    d.errors.manager.emit_message = on_message;
    d.progress.manager.progress_monitor = on_progress;
    std::vector<std::uint8_t> row;
    if (!decode(d, file, out, limits, row)) {
        out.picture = {};
        if (out.error.empty()) {
            out.error = std::string{"corrupt JPEG: "} + d.errors.message;
        }
    }
    return picture_detail::finish(std::move(out));
}

}  // namespace lcdhat
