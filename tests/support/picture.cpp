// Pictures compared, read with libpng's simplified API, and taken from the frame buffer and the
// simulated panel.
#include "tests/support/picture.h"

#include <png.h>

#include <sstream>

#include "gui/lcd_gui.h"
#include "sim/sim.h"

namespace testsupport {

namespace {
// Brings a PNG file, the frame buffer and the simulated panel into one form, Picture with RGB565
// values, so that differences() can compare any two of them. A PNG takes two steps: read_png
// yields 8-bit channels and picture_of reduces them to RGB565.
constexpr std::size_t listed = 8;  // differing pixels named in a report
}

std::string differences(const Picture &actual, const Picture &expected) {
    std::ostringstream s;
    // Picture::at checks no range, so pictures of unequal size are reported here and never reach
    // the pixel loop.
    if (actual.width != expected.width || actual.height != expected.height ||
        actual.colours.size() != expected.colours.size()) {
        s << "a picture of " << actual.width << " x " << actual.height << " ("
          << actual.colours.size() << " pixels) instead of " << expected.width << " x "
          << expected.height << " (" << expected.colours.size() << " pixels)";
        return s.str();
    }
    std::size_t count = 0;
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            if (actual.at(x, y) == expected.at(x, y)) {
                continue;
            }
            // Counting goes on after the list is full: with 10 differing pixels the report says 10
            // and names the first 8. std::dec then returns the stream to decimal for the next
            // coordinates.
            if (count++ < listed) {
                s << "\n  (" << x << ", " << y << "): 0x" << std::hex << actual.at(x, y)
                  << " instead of 0x" << expected.at(x, y) << std::dec;
            }
        }
    }
    if (count == 0) {
        return {};
    }
    return std::to_string(count) + " pixels differ" + (count > listed ? ", the first:" : ":") +
           s.str();
}

Png read_png(const std::filesystem::path &file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) {
        return {};
    }
    // Set before PNG_IMAGE_SIZE, which depends on the format: 240 x 240 in RGB needs 172800 bytes.
    image.format = PNG_FORMAT_RGB;
    Png png{static_cast<int>(image.width), static_cast<int>(image.height),
            std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, png.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    return png;
}

Picture picture_of(const Png &png) {
    Picture p = Picture::filled(png.width, png.height, 0);
    // Pixels whose three bytes are not all present stay 0. The bytes 255, 128, 0 become 0xFC00.
    for (std::size_t i = 0; i < p.colours.size() && 3 * i + 2 < png.rgb.size(); ++i) {
        p.colours[i] = rgb565(png.rgb[3 * i], png.rgb[3 * i + 1], png.rgb[3 * i + 2]);
    }
    return p;
}

Picture frame_buffer() {
    return Picture::of(gui::raster_width, gui::raster_height, [](int x, int y) {
        const std::uint16_t stored =
            Image
                .buf[static_cast<std::size_t>(y) * gui::raster_width + static_cast<std::size_t>(x)];
        // The buffer holds each colour with its two bytes swapped: a stored 0x00F8 comes out as
        // 0xF800, and the cast cuts off the bits above 16.
        return static_cast<std::uint16_t>(stored << 8 | stored >> 8);
    });
}

Picture panel_view() {
    return {hatsim::view_size, hatsim::view_size, hatsim::view()};
}

}  // namespace testsupport
