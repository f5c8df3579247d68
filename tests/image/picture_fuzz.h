// The body of the picture readers' fuzz targets (png_fuzz.cpp, jpeg_fuzz.cpp): any bytes handed
// to one reader, and what it decodes turned upright, drawn and fitted as Gui_show_image and
// Gui_show_image_fit draw it. Built with libFuzzer (make fuzz) and, with the same entry function, into the corpus
// replay test of the normal build.
//
// Besides the sanitizers' findings it stops on a broken promise: a refusal without a reason, an
// orientation outside EXIF's 1 to 8, a picture beyond the limits or whose pixels do not match its size, or a write beyond the
// visible frame. The limits are lower than the public calls' so that each input stays quick.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "gui/image_canvas.h"
#include "gui/lcd_gui.h"
#include "lcdhat/picture.h"

namespace picturefuzz {

inline constexpr lcdhat::Picture_Limits limits{.max_side = 4096,
                                               .max_pixels = std::size_t{1} << 20};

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

    const lcdhat::Result<lcdhat::Picture> decoded =
        read(std::span<const std::uint8_t>{data, size}, limits);
    if (!decoded) {
        if (decoded.error().message.empty()) {
            broken("a refusal without a reason");
        }
        return 0;
    }
    if (decoded->orientation < 1 || decoded->orientation > 8) {
        broken("an orientation outside 1 to 8");
    }
    // Turned upright as load_picture turns it.
    const lcdhat::Picture p = lcdhat::upright(*decoded);
    if (p.width < 1 || p.height < 1 || static_cast<std::size_t>(p.width) > limits.max_side ||
        static_cast<std::size_t>(p.height) > limits.max_side ||
        static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) >
            limits.max_pixels) {
        broken("a picture beyond the limits");
    }
    const std::size_t pixels = static_cast<std::size_t>(p.width) * p.height;
    if (p.form == lcdhat::Picture::Form::rgba8
            ? p.rgba.size() != pixels * lcdhat::rgba_bytes
            : p.rgb565.size() != pixels || (!p.shown.empty() && p.shown.size() != pixels)) {
        broken("the pixels do not match the picture's size");
    }
    // Across the top-left corner, and fitted into a box that shrinks or grows it.
    lcdhat::Wire_Canvas canvas = gui::image_canvas();
    lcdhat::draw_picture(canvas, p, -p.width / 2, -p.height / 2);
    const int box = 1 + static_cast<int>(size % 97);
    const lcdhat::Fitted_Size fitted = lcdhat::fitted_size(p.width, p.height, box, box + 7);
    if (fitted.width < 1 || fitted.height < 1 || fitted.width > box || fitted.height > box + 7) {
        broken("a fitted size outside its box");
    }
    const lcdhat::Picture scaled = lcdhat::resize(p, fitted.width, fitted.height);
    if (scaled.rgba.size() != static_cast<std::size_t>(fitted.width) * fitted.height * 4) {
        broken("a scaled picture of the wrong size");
    }
    lcdhat::draw_picture(canvas, scaled, 200, 200);

    const std::uint16_t *const beyond = Image.buf + gui::frame_pixels;
    const std::uint16_t *const end = Image.buf + gui::buffer_pixels;
    if (!std::all_of(beyond, end, [](std::uint16_t v) { return v == 0; })) {
        broken("a write beyond the visible frame");
    }
    return 0;
}

}  // namespace picturefuzz
