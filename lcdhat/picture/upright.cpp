// Pictures turned upright as their EXIF orientation says, as Pillow's ImageOps.exif_transpose
// turns them.
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "lcdhat/picture.h"
#include "lcdhat/picture/exif.h"

namespace lcdhat {
namespace {

// Where the upright picture's pixel (x, y) lies in the stored one of w x h pixels.
struct Source {
    int orientation, w, h;
    std::size_t at(int x, int y) const {
        int sx = x, sy = y;
        switch (orientation) {
            case 2:  // mirrored left to right
                sx = w - 1 - x;
                break;
            case 3:  // half turned
                sx = w - 1 - x;
                sy = h - 1 - y;
                break;
            case 4:  // flipped top to bottom
                sy = h - 1 - y;
                break;
            case 5:  // transposed
                sx = y;
                sy = x;
                break;
            case 6:  // stored a quarter turn anticlockwise: turned a quarter clockwise
                sx = y;
                sy = h - 1 - x;
                break;
            case 7:  // transversed
                sx = w - 1 - y;
                sy = h - 1 - x;
                break;
            default:  // 8: stored a quarter turn clockwise
                sx = w - 1 - y;
                sy = x;
                break;
        }
        return static_cast<std::size_t>(sy) * static_cast<std::size_t>(w) +
               static_cast<std::size_t>(sx);
    }
};

// The pixels of `stored` (`size` bytes each) in the upright order, out_w x out_h of them.
template <typename T>
std::vector<T> turned(const std::vector<T> &stored, std::size_t size, const Source &from, int out_w,
                      int out_h) {
    if (stored.empty()) {
        return {};
    }
    std::vector<T> out(stored.size());
    T *to = out.data();
    for (int y = 0; y < out_h; ++y) {
        for (int x = 0; x < out_w; ++x, to += size) {
            std::memcpy(to, stored.data() + from.at(x, y) * size, size * sizeof(T));
        }
    }
    return out;
}

}  // namespace

Picture upright(Picture picture) {
    const int o = picture.orientation;
    const auto pixels =
        static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    const bool whole = picture.form == Picture::Form::rgba8
                           ? picture.rgba.size() == pixels * rgba_bytes
                           : picture.rgb565.size() == pixels &&
                                 (picture.shown.empty() || picture.shown.size() == pixels);
    if (o <= picture_detail::orientation_as_stored || o > picture_detail::orientation_max ||
        !whole) {
        return picture;  // a picture whose pixels do not match its size draws nothing anyway
    }
    const Source from{o, picture.width, picture.height};
    const bool exchanged = o >= 5;
    const int w = exchanged ? picture.height : picture.width;
    const int h = exchanged ? picture.width : picture.height;
    picture.rgba = turned(picture.rgba, rgba_bytes, from, w, h);
    picture.rgb565 = turned(picture.rgb565, 1, from, w, h);
    picture.shown = turned(picture.shown, 1, from, w, h);
    picture.width = w;
    picture.height = h;
    picture.orientation = picture_detail::orientation_as_stored;
    return picture;
}

}  // namespace lcdhat
