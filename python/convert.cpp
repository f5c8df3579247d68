// Pictures into the frame buffer: the conversion loops of show().
#include "python/convert.h"

#include <bit>
#include <cstring>

#include "gui/lcd_gui.h"
#include "gui/raster.h"

namespace lcdhat_py {

// The frame buffer holds each value high byte first, which gui::wire_order makes by exchanging
// the bytes: a little-endian machine's swap, as everywhere in the drawing layer.
static_assert(std::endian::native == std::endian::little);

namespace {

// Visits every logical pixel in picture order, row by row, with the frame buffer entry that the
// rotation maps it to. The rotation's steps are the drawing layer's own, so a picture lands
// exactly where Gui_set_pix would put each of its pixels.
template <typename PixelAt>
void store_rows(PixelAt pixel_at) {
    const gui::Steps &s = gui::steps(Image.rotate);
    std::uint16_t *const origin = Image.buf + s.base;
    for (int y = 0; y < picture_height; ++y) {
        std::uint16_t *at = origin + y * s.row;
        for (int x = 0; x < picture_width; ++x, at += s.column) {
            *at = gui::wire_order(pixel_at(x, y));
        }
    }
}

}  // namespace

void store_picture(const PictureRgb &p) {
    if (p.column_stride == 3 && p.channel_stride == 1) {
        // Packed RGB rows, as Pillow's tobytes() and a C-ordered (240, 240, 3) array hold them:
        // the common case, without the general stride arithmetic.
        store_rows([&p](int x, int y) {
            const std::uint8_t *px = p.data + y * p.row_stride + x * 3;
            return rgb565(px[0], px[1], px[2]);
        });
        return;
    }
    store_rows([&p](int x, int y) {
        const std::uint8_t *px = p.data + y * p.row_stride + x * p.column_stride;
        return rgb565(px[0], px[p.channel_stride], px[2 * p.channel_stride]);
    });
}

void store_picture(const PictureRgb565 &p) {
    store_rows([&p](int x, int y) {
        const std::uint8_t *px = p.data + y * p.row_stride + x * p.column_stride;
        std::uint16_t value;
        std::memcpy(&value, px, sizeof value);  // numpy does not promise aligned strides
        return p.big_endian ? gui::wire_order(value) : value;
    });
}

bool overlaps_frame_buffer(const void *data, std::size_t bytes) {
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const auto buf = reinterpret_cast<std::uintptr_t>(Image.buf);
    return begin < buf + sizeof Image.buf && buf < begin + bytes;
}

}  // namespace lcdhat_py
