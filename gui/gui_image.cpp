// Gui_show_image and Gui_show_image_fit: the core's pictures (lcdhat/picture.h), loaded, fitted
// and drawn onto Image through its canvas view, with the calls' messages on standard output.
#include "gui/gui_image.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include "gui/image_canvas.h"
#include "gui/lcd_gui.h"
#include "lcdhat/picture.h"
#include "lcdhat/picture/decoded.h"

namespace {

// The text of a failed call: "NAME: PATH: WHY" with the console's CR LF.
void say_refused(const char *call, const char *path, const std::string &why) {
    std::printf("%s: %s: %s\r\n", call, path != nullptr ? path : "(null)", why.c_str());
}

lcdhat::Result<lcdhat::Picture> load(const char *path) {
    if (path == nullptr) {
        return lcdhat::fail(lcdhat::Errc::invalid_argument, "no path");
    }
    return lcdhat::load_picture(path);
}

// A picture position computed in 64 bits, brought into int range: any position this far out
// puts the whole picture (at most max_side pixels) outside the frame all the same.
int position(long long value) {
    constexpr long long far = 1LL << 24;
    return static_cast<int>(std::clamp(value, -far, far));
}

}  // namespace

int Gui_show_image(const char *path, int x, int y) {
    const lcdhat::Result<lcdhat::Picture> picture = load(path);
    if (!picture) {
        say_refused("Gui_show_image", path, picture.error().message);
        return -1;
    }
    lcdhat::Wire_Canvas canvas = gui::image_canvas();
    lcdhat::draw_picture(canvas, *picture, x, y);
    return 0;
}

int Gui_show_image_fit(const char *path, int x, int y, int width, int height) {
    constexpr const char *call = "Gui_show_image_fit";
    const lcdhat::Picture_Limits limits;
    if (width < 1 || height < 1 ||
        !lcdhat::beyond_limits(static_cast<std::uint64_t>(width),
                               static_cast<std::uint64_t>(height), limits)
             .empty()) {
        say_refused(call, path,
                    "box of " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels: each side must be 1 to " + std::to_string(limits.max_side) +
                        ", in all at most " + std::to_string(limits.max_pixels));
        return -1;
    }
    const lcdhat::Result<lcdhat::Picture> picture = load(path);
    if (!picture) {
        say_refused(call, path, picture.error().message);
        return -1;
    }
    const lcdhat::Fitted_Size size =
        lcdhat::fitted_size(picture->width, picture->height, width, height);
    const int left = position(x + (width - size.width) / 2LL);
    const int top = position(y + (height - size.height) / 2LL);
    lcdhat::Wire_Canvas canvas = gui::image_canvas();
    try {
        if (size.width == picture->width && size.height == picture->height) {
            lcdhat::draw_picture(canvas, *picture, left, top);
        } else {
            lcdhat::draw_picture(canvas, lcdhat::resize(*picture, size.width, size.height), left,
                                 top);
        }
    } catch (const std::bad_alloc &) {
        say_refused(call, path, "out of memory");
        return -1;
    }
    return 0;
}
