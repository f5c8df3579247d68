// Gui_show_image and Gui_show_image_fit: a picture file read whole, told apart by its content,
// decoded whole, then (fitted) scaled and drawn; nothing is drawn where any step fails.
#include "gui/gui_image.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gui/lcd_gui.h"
#include "gui/picture.h"
#include "gui/raster.h"
#include "lcdhat/file.h"

namespace {

// The first bytes of each format.
constexpr std::array<std::uint8_t, 8> png_signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t jpeg_marker = 0xFF;  // every JPEG marker starts with it
constexpr std::uint8_t jpeg_start_of_image = 0xD8;
constexpr std::array<std::uint8_t, 2> bmp_signature{'B', 'M'};

bool starts_with(std::span<const std::uint8_t> file, std::span<const std::uint8_t> prefix) {
    return file.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), file.begin());
}

// The file decoded; an empty error on success.
gui::Decoded load(const char *path) {
    gui::Decoded out;
    if (path == nullptr) {
        out.error = "no path";
        return out;
    }
    try {
        lcdhat::Result<std::vector<std::uint8_t>> bytes = lcdhat::read_file(path, gui::max_file_bytes);
        if (!bytes) {
            out.error = std::move(bytes.error().message);
            return out;
        }
        return gui::read_picture(*bytes);
    } catch (const std::bad_alloc &) {
        out = {};
        out.error = "out of memory";
        return out;
    }
}

// A picture position computed in 64 bits, brought into int range: any position this far out
// puts the whole picture (at most max_side pixels) outside the frame all the same.
int position(long long value) {
    constexpr long long far = 1LL << 24;
    return static_cast<int>(std::clamp(value, -far, far));
}

}  // namespace

std::string gui::beyond_limits(std::uint64_t width, std::uint64_t height,
                               const Picture_Limits &limits) {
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

gui::Picture_Format gui::sniff(std::span<const std::uint8_t> file) {
    if (starts_with(file, png_signature)) {
        return Picture_Format::png;
    }
    if (file.size() >= 3 && file[0] == jpeg_marker && file[1] == jpeg_start_of_image &&
        file[2] == jpeg_marker) {
        return Picture_Format::jpeg;
    }
    if (starts_with(file, bmp_signature)) {
        return Picture_Format::bmp;
    }
    return Picture_Format::unknown;
}

gui::Decoded gui::read_picture(std::span<const std::uint8_t> file, const Picture_Limits &limits) {
    switch (sniff(file)) {
        case Picture_Format::png:
            return read_png(file, limits);
        case Picture_Format::jpeg:
            return read_jpeg(file, limits);
        case Picture_Format::bmp:
            return read_bmp(file, limits);
        case Picture_Format::unknown:
            break;
    }
    Decoded out;
    out.error = file.empty() ? "empty file" : "not a PNG, JPEG or BMP picture";
    return out;
}

gui::Fitted_Size gui::fitted_size(int width, int height, int box_width, int box_height) {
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
    size.width = std::clamp(size.width, 1, box_width);
    size.height = std::clamp(size.height, 1, box_height);
    return size;
}

void gui::draw_picture(const Rgba_Picture &picture, int x, int y) {
    // The visible part: logical positions 0 to width - 1 and 0 to height - 1, and inside the
    // raster, where every rotation maps them.
    const int right = std::min<int>(Image.width, raster_width);
    const int bottom = std::min<int>(Image.height, raster_height);
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min<long long>(right, static_cast<long long>(x) + picture.width);
    const int y1 = std::min<long long>(bottom, static_cast<long long>(y) + picture.height);
    if (x0 >= x1 || y0 >= y1) {
        return;
    }
    const Steps &s = steps(Image.rotate);
    for (int py = y0; py < y1; ++py) {
        const std::uint8_t *src =
            picture.rgba.data() +
            (static_cast<std::size_t>(py - y) * picture.width + static_cast<std::size_t>(x0 - x)) *
                rgba_bytes;
        std::uint16_t *at = Image.buf + s.base + static_cast<std::ptrdiff_t>(x0) * s.column +
                            static_cast<std::ptrdiff_t>(py) * s.row;
        for (int px = x0; px < x1; ++px, src += rgba_bytes, at += s.column) {
            const unsigned a = src[3];
            if (a == 0) {
                continue;
            }
            unsigned r = src[0], g = src[1], b = src[2];
            if (a != 255) {
                // Alpha over the frame's colour, widened to 8 bits as the panel shows it;
                // each channel rounded to the nearest.
                const std::uint16_t under = wire_order(*at);
                const unsigned ur = under >> 11, ug = (under >> 5) & 0x3F, ub = under & 0x1F;
                const auto over = [a](unsigned top, unsigned bottom8) {
                    return (top * a + bottom8 * (255 - a) + 127) / 255;
                };
                r = over(r, ur << 3 | ur >> 2);
                g = over(g, ug << 2 | ug >> 4);
                b = over(b, ub << 3 | ub >> 2);
            }
            *at = wire_order(static_cast<std::uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3));
        }
    }
}

void gui::say_refused(const char *call, const char *path, const std::string &why) {
    std::printf("%s: %s: %s\r\n", call, path != nullptr ? path : "(null)", why.c_str());
}

int Gui_show_image(const char *path, int x, int y) {
    const gui::Decoded decoded = load(path);
    if (!decoded.error.empty()) {
        gui::say_refused("Gui_show_image", path, decoded.error);
        return -1;
    }
    gui::draw_picture(decoded.picture, x, y);
    return 0;
}

int Gui_show_image_fit(const char *path, int x, int y, int width, int height) {
    constexpr const char *call = "Gui_show_image_fit";
    const gui::Picture_Limits limits;
    if (width < 1 || height < 1 ||
        !gui::beyond_limits(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                            limits)
             .empty()) {
        gui::say_refused(call, path,
                         "box of " + std::to_string(width) + " x " + std::to_string(height) +
                             " pixels: each side must be 1 to " + std::to_string(limits.max_side) +
                             ", in all at most " + std::to_string(limits.max_pixels));
        return -1;
    }
    const gui::Decoded decoded = load(path);
    if (!decoded.error.empty()) {
        gui::say_refused(call, path, decoded.error);
        return -1;
    }
    const gui::Rgba_Picture &picture = decoded.picture;
    const gui::Fitted_Size size = gui::fitted_size(picture.width, picture.height, width, height);
    const int left = position(x + (width - size.width) / 2LL);
    const int top = position(y + (height - size.height) / 2LL);
    try {
        if (size.width == picture.width && size.height == picture.height) {
            gui::draw_picture(picture, left, top);
        } else {
            gui::draw_picture(gui::resize(picture, size.width, size.height), left, top);
        }
    } catch (const std::bad_alloc &) {
        gui::say_refused(call, path, "out of memory");
        return -1;
    }
    return 0;
}
