// The body of the picture readers' fuzz targets (png_fuzz.cpp, jpeg_fuzz.cpp): any bytes handed
// to one reader, and what it decodes drawn and fitted as Gui_show_image and Gui_show_image_fit
// draw it. Built with libFuzzer (make fuzz) and, with the same entry function, into the corpus
// replay test of the normal build.
//
// Besides the sanitizers' findings it stops on a broken promise: a refusal without a reason, a
// picture beyond the limits or whose pixels do not match its size, or a write beyond the
// visible frame. The limits are lower than the public calls' so that each input stays quick.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "gui/lcd_gui.h"
#include "gui/picture.h"

namespace picturefuzz {

inline constexpr gui::Picture_Limits limits{.max_side = 4096, .max_pixels = std::size_t{1} << 20};

[[noreturn]] inline void broken(const char *what) {
    std::fprintf(stderr, "picture_fuzz: %s\n", what);
    std::abort();
}

template <typename Reader>
int one_input(Reader read, const std::uint8_t *data, std::size_t size) {
    static const bool ready = [] {
        Image_Init(240, 240, 2);  // the demo's frame, half a turn
        return true;
    }();
    static_cast<void>(ready);
    Gui_Clear(0x5AA5);

    const gui::Decoded decoded = read(std::span<const std::uint8_t>{data, size}, limits);
    const gui::Rgba_Picture &p = decoded.picture;
    if (!decoded.error.empty()) {
        if (!p.rgba.empty()) {
            broken("a refused file left a picture");
        }
        return 0;
    }
    if (p.width < 1 || p.height < 1 || static_cast<std::size_t>(p.width) > limits.max_side ||
        static_cast<std::size_t>(p.height) > limits.max_side ||
        static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) >
            limits.max_pixels) {
        broken("a picture beyond the limits");
    }
    if (p.rgba.size() != static_cast<std::size_t>(p.width) * p.height * gui::rgba_bytes) {
        broken("the pixels do not match the picture's size");
    }
    // Across the top-left corner, and fitted into a box that shrinks or grows it.
    gui::draw_picture(p, -p.width / 2, -p.height / 2);
    const int box = 1 + static_cast<int>(size % 97);
    const gui::Fitted_Size fitted = gui::fitted_size(p.width, p.height, box, box + 7);
    if (fitted.width < 1 || fitted.height < 1 || fitted.width > box || fitted.height > box + 7) {
        broken("a fitted size outside its box");
    }
    const gui::Rgba_Picture scaled = gui::resize(p, fitted.width, fitted.height);
    if (scaled.rgba.size() != static_cast<std::size_t>(fitted.width) * fitted.height * 4) {
        broken("a scaled picture of the wrong size");
    }
    gui::draw_picture(scaled, 200, 200);

    const std::uint16_t *const beyond = Image.buf + gui::frame_pixels;
    const std::uint16_t *const end = Image.buf + gui::buffer_pixels;
    if (!std::all_of(beyond, end, [](std::uint16_t v) { return v == 0; })) {
        broken("a write beyond the visible frame");
    }
    return 0;
}

}  // namespace picturefuzz
