// BMP files held in memory decoded to a picture of RGB565 values, by the BMP format's rules
// (lcdhat/picture/bmp_format.h): every byte read lies within the file's bytes.
//
// Where the demo's loader would show something made up, the decoder refuses instead: a file that
// ends before its pixels do, and depths that have no conversion (2, 3, 5, 6 and 7 bits, which the
// loader fills with palette entry 0, and 9 to 15 or 17 to 23 bits, which it leaves undrawn). Its
// size limit is the picture limits, not the frame's size. Pixels that run-length data does not
// reach are not shown.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "lcdhat/picture.h"
#include "lcdhat/picture/bmp_format.h"
#include "lcdhat/picture/decoded.h"

namespace lcdhat {
namespace {

using namespace bmp;
using picture_detail::Decoded;

// The bytes at offset, as many as `into` holds; those beyond the file stay 0.
void copy_at(std::span<const std::uint8_t> file, std::uint64_t offset,
             std::span<std::uint8_t> into) {
    if (offset < file.size()) {
        const std::size_t n = std::min<std::uint64_t>(into.size(), file.size() - offset);
        std::memcpy(into.data(), file.data() + offset, n);
    }
}

// The bytes from a position on, one at a time, none past the end.
class Span_Bytes {
public:
    Span_Bytes(std::span<const std::uint8_t> file, std::uint64_t from)
        : file_{file}, at_{static_cast<std::size_t>(std::min<std::uint64_t>(from, file.size()))} {}
    std::optional<std::uint8_t> next() {
        if (at_ == file_.size()) {
            return std::nullopt;
        }
        return file_[at_++];
    }

private:
    std::span<const std::uint8_t> file_;
    std::size_t at_;
};

// The rows, bottom row first as in the file, one after another into `pixels`, without padding.
// The caller has checked that the file holds them.
void copy_rows(std::span<const std::uint8_t> file, const Plan &p, std::span<std::uint8_t> pixels) {
    for (std::size_t row = 0; row < p.height; ++row) {
        copy_at(file, p.pixel_offset + row * (p.row_bytes + p.padding),
                pixels.subspan(row * p.row_bytes, p.row_bytes));
    }
}

}  // namespace

Result<Picture> decode_bmp(std::span<const std::uint8_t> bytes, const Picture_Limits &limits) {
    Decoded out;
    if (bytes.size() < layout::signature.size() ||
        !std::equal(layout::signature.begin(), layout::signature.end(), bytes.begin())) {
        out.error = "not a BMP file";
        return picture_detail::finish(std::move(out));
    }
    std::array<std::uint8_t, layout::file_header_size> file_header{};
    std::array<std::uint8_t, layout::info_header_read> info{};
    copy_at(bytes, 0, file_header);
    copy_at(bytes, layout::file_header_size, info);
    const Header header = parse(file_header, info);
    const std::size_t headers =
        layout::file_header_size + (header.core() ? layout::core_header : layout::info_header);
    if (bytes.size() < headers) {
        out.error = "the file ends early (truncated)";
        return picture_detail::finish(std::move(out));
    }
    std::optional<Plan> planned = plan(header, Bounds{0, 0, &limits}, bytes.size(), out.error);
    if (!planned) {
        if (out.error.find("larger than the limit") != std::string::npos) {
            out.code = Errc::too_large;
        } else if (out.error.find("not supported") != std::string::npos) {
            out.code = Errc::unsupported;
        }
        return picture_detail::finish(std::move(out));
    }
    Plan &p = *planned;
    if ((palette_image(p.bits) && !indexed(p.bits)) || p.decoding == Decoding::none) {
        out.error = formatted("bmp bit count %u not supported!", p.bits);
        out.code = Errc::unsupported;
        return picture_detail::finish(std::move(out));
    }
    if (!holds_everything(p, bytes.size())) {
        out.error = "the file ends early (truncated)";
        return picture_detail::finish(std::move(out));
    }
    if (p.decoding == Decoding::masks) {
        std::array<std::uint8_t, layout::mask_bytes> masks{};
        copy_at(bytes, p.masks_offset, masks);
        p.masks = masks_from(masks);
    }
    std::size_t size = 0;
    const std::unique_ptr<std::uint8_t[]> buffer = pixel_buffer(p, size);
    if (!buffer) {
        picture_detail::out_of_memory(out);
        return picture_detail::finish(std::move(out));
    }
    const std::span<std::uint8_t> pixels{buffer.get(), size};
    Picture &picture = out.picture;
    picture.width = p.width;
    picture.height = p.height;
    picture.form = Picture::Form::rgb565;
    picture.rgb565.assign(std::size_t{p.width} * p.height, 0);
    const auto put = [&picture](std::uint16_t x, std::uint16_t y, std::uint16_t colour) {
        picture.rgb565[std::size_t{y} * static_cast<std::size_t>(picture.width) + x] = colour;
    };
    if (palette_image(p.bits)) {
        std::array<std::uint8_t, layout::palette_capacity * layout::palette_entry_size> entries{};
        copy_at(bytes, p.palette_offset,
                std::span{entries}.first(p.palette_entries * p.palette_entry_size));
        const Palette palette = palette_from(entries, p);
        if (p.decoding == Decoding::run_length) {
            const std::size_t count = std::size_t{p.width} * p.height;
            const RunPixels decoded{pixels.first(count), pixels.subspan(count, count)};
            Span_Bytes in{bytes, p.pixel_offset};
            if (RunDecoder{p, decoded}.decode(in) == RunEnd::data_ended) {
                out = {};
                out.error = "the file ends early (truncated)";
                return picture_detail::finish(std::move(out));
            }
            put_runs(p, decoded, palette, put);
            // Shown where the data reached, in picture rows.
            picture.shown.assign(count, 0);
            for (std::uint16_t j = 0; j < p.height; ++j) {
                const std::size_t y = p.top_down ? j : p.height - 1u - j;
                std::copy_n(decoded.reached.begin() + std::size_t{j} * p.width, p.width,
                            picture.shown.begin() + y * p.width);
            }
        } else {
            copy_rows(bytes, p, pixels);
            draw_palette(p, pixels, palette, put);
        }
    } else {
        copy_rows(bytes, p, pixels);
        draw_direct(p, pixels, put);
    }
    return picture_detail::finish(std::move(out));
}

}  // namespace lcdhat
