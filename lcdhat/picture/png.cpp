// PNG files into decoded pictures, with libpng.
//
// Every colour type, bit depth and interlace comes out as 8-bit RGBA: palettes and grey levels
// below 8 bits are expanded, a tRNS entry becomes alpha, 16-bit samples keep their high byte (as
// Pillow reads them), grey becomes red = green = blue, and a picture without alpha gets 255.
// Gamma and colour-profile chunks are not applied, as Pillow does not apply them either, so
// that a picture shows the same values as in Pillow. The EXIF orientation of an eXIf chunk is
// kept in the picture, not applied (upright() does): the chunk before the image data, or else
// one after it, for which the rest of the file is read once the picture is whole; a fault in
// that rest leaves the picture as stored.
//
// libpng reports errors by calling its error function, which must not return: ours keeps the
// message and jumps back to the setjmp of the step under way, decode() for the picture or
// orientation_after_image() for the rest of the file. Only plain data (the libpng structures,
// the source position, the message) is touched after the jump; the picture's buffer is owned by
// the caller.
#include <png.h>

#include <array>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

constexpr std::size_t signature_bytes = 8;
// Ancillary chunks that are decompressed (zTXt, iCCP) may take at most this much memory, so
// that a small file cannot unpack into a large one.
constexpr png_alloc_size_t chunk_memory_limit = png_alloc_size_t{8} << 20;

struct Source {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    // libpng's message, kept without allocating: nothing may throw through libpng's C frames.
    std::array<char, 160> error{};
};

void read_from_memory(png_structp png, png_bytep out, png_size_t count) {
    auto *source = static_cast<Source *>(png_get_io_ptr(png));
    if (count > source->bytes.size() - source->at) {
        png_error(png, "the file ends early (truncated)");
    }
    std::memcpy(out, source->bytes.data() + source->at, count);
    source->at += count;
}

void on_error(png_structp png, png_const_charp message) {
    auto *source = static_cast<Source *>(png_get_error_ptr(png));
    std::snprintf(source->error.data(), source->error.size(), "%s", message);
    png_longjmp(png, 1);
}

// Warnings (a bad CRC on an ancillary chunk, an unknown sRGB intent) leave the picture whole.
void on_warning(png_structp, png_const_charp) {}

// The libpng structures, freed however decoding ends.
struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop end = nullptr;  // the chunks after the image data
    ~Reader() {
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr,
                                end != nullptr ? &end : nullptr);
    }
};

// The orientation of the eXIf chunk that `info` holds, or 0 where it holds none.
int orientation_in(png_structp png, png_infop info) {
#ifdef PNG_eXIf_SUPPORTED
    png_uint_32 bytes = 0;
    png_bytep exif = nullptr;
    if (info != nullptr && png_get_eXIf_1(png, info, &bytes, &exif) != 0 && exif != nullptr) {
        return picture_detail::exif_orientation(std::span<const std::uint8_t>(exif, bytes));
    }
#else
    (void)png;
    (void)info;
#endif
    return 0;
}

// The rest of the file after the image data, for an eXIf chunk there: its orientation, or 0
// where there is none or the rest cannot be read (the picture stands as it is).
int orientation_after_image(Reader &reader) {
    if (setjmp(png_jmpbuf(reader.png)) != 0) {
        return 0;
    }
    reader.end = png_create_info_struct(reader.png);
    if (reader.end == nullptr) {
        return 0;
    }
    png_read_end(reader.png, reader.end);
    return orientation_in(reader.png, reader.end);
}

// Sets up the transformations to 8-bit RGBA; returns the picture's size through the info.
void to_rgba(png_structp png, png_infop info) {
    const png_byte colour = png_get_color_type(png, info);
    png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
    png_set_strip_16(png);
    if ((colour & PNG_COLOR_MASK_COLOR) == 0) {
        png_set_gray_to_rgb(png);
    }
    if ((colour & PNG_COLOR_MASK_ALPHA) == 0 && png_get_valid(png, info, PNG_INFO_tRNS) == 0) {
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);  // opaque
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
}

// All libpng calls that may fail; false with the source's error (libpng's message) set where
// one did, or the out's error where the picture is beyond the limits.
bool decode(Reader &reader, Source &source, Decoded &out, const Picture_Limits &limits,
            std::vector<png_bytep> &rows) {
    if (setjmp(png_jmpbuf(reader.png)) != 0) {
        return false;
    }
    png_set_read_fn(reader.png, &source, read_from_memory);
    // The picture's size is checked below against our own bounds, with our message; libpng's
    // own (a million pixels a side) would only come first with a message of its own.
    png_set_user_limits(reader.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_chunk_malloc_max(reader.png, chunk_memory_limit);
    png_set_keep_unknown_chunks(reader.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // The fuzzer's mutations would nearly all die at the checksums, before the chunk's meaning
    // is ever looked at; only fuzz builds (make fuzz) skip them.
    png_set_crc_action(reader.png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
    png_set_option(reader.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
#endif
    png_read_info(reader.png, reader.info);

    const png_uint_32 width = png_get_image_width(reader.png, reader.info);
    const png_uint_32 height = png_get_image_height(reader.png, reader.info);
    if (!within_limits(out, width, height, limits)) {
        return false;
    }
    to_rgba(reader.png, reader.info);
    if (png_get_rowbytes(reader.png, reader.info) != std::size_t{width} * rgba_bytes) {
        out.error = "unexpected row layout in PNG";
        return false;
    }
    out.picture.width = static_cast<int>(width);
    out.picture.height = static_cast<int>(height);
    out.picture.rgba.assign(std::size_t{width} * height * rgba_bytes, 0);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        rows[y] = out.picture.rgba.data() + std::size_t{y} * width * rgba_bytes;
    }
    // Every pass of an interlaced picture; a file that ends before the last row is an error.
    png_read_image(reader.png, rows.data());
    return true;
}

}  // namespace

Result<Picture> decode_png(std::span<const std::uint8_t> file, const Picture_Limits &limits) {
    Decoded out;
    if (file.size() < signature_bytes || png_sig_cmp(file.data(), 0, signature_bytes) != 0) {
        out.error = "not a PNG file";
        return picture_detail::finish(std::move(out));
    }
    Source source{file};
    Reader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, on_error, on_warning);
    if (reader.png != nullptr) {
        reader.info = png_create_info_struct(reader.png);
    }
    if (reader.png == nullptr || reader.info == nullptr) {
        out_of_memory(out);
        return picture_detail::finish(std::move(out));
    }
    std::vector<png_bytep> rows;
    if (!decode(reader, source, out, limits, rows)) {
        out.picture = {};
        if (out.error.empty()) {
            out.error = std::string{"corrupt PNG: "} + source.error.data();
        }
        return picture_detail::finish(std::move(out));
    }
    // The eXIf chunk before the image data; else the rest of the file is read for one after.
    int orientation = orientation_in(reader.png, reader.info);
    if (orientation == 0) {
        orientation = orientation_after_image(reader);
    }
    out.picture.orientation =
        orientation != 0 ? orientation : picture_detail::orientation_as_stored;
    return picture_detail::finish(std::move(out));
}

}  // namespace lcdhat
