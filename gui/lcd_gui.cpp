// The frame buffer: geometry, the one pixel writer and the whole-picture fill.
#include "gui/lcd_gui.h"

#include "gui/image_canvas.h"
#include "gui/raster.h"

#include <algorithm>
#include <cstdio>

Image_Buffer Image;

namespace {

using gui::last_column;
using gui::last_row;
using gui::Physical;
using gui::to_physical;
using gui::wire_order;

constexpr bool turns_quarter(std::uint16_t rotate) {
    return rotate == 1 || rotate == 3;
}

}  // namespace

void Image_Init(std::uint16_t width, std::uint16_t height, std::uint16_t rotate) {
    if (width > gui::raster_width || height > gui::raster_height) {
        std::printf("img w*h-%d*%d larger than the screen, limited to %d*%d\r\n", width, height,
                    gui::raster_width, gui::raster_height);
        width = std::min(width, gui::raster_width);
        height = std::min(height, gui::raster_height);
    }
    Image.rotate = rotate;
    Image.width = turns_quarter(rotate) ? height : width;
    Image.height = turns_quarter(rotate) ? width : height;
    std::printf("img w*h-%d*%d \r\n", Image.width, Image.height);
}

void Gui_set_pix(std::uint16_t x, std::uint16_t y, std::uint16_t color) {
    if (gui::beyond_picture(x, y)) {
        std::printf("ERR:set_pix point out of screen area!\r\n");
        return;
    }
    const Physical p = to_physical(x, y, Image.rotate);
    if (p.x > last_column || p.y > last_row) {
        std::printf("exceed screen area x:%u y:%u\r\n", unsigned{p.x}, unsigned{p.y});
        return;
    }
    Image.buf[gui::entry(p)] = wire_order(color);
}

void Gui_Clear(std::uint16_t color) {
    // The logical picture, limited to the raster, maps to one physical rectangle; for the full
    // 240 x 240 picture that is the whole frame.
    const std::uint16_t w = std::min(Image.width, gui::raster_width);
    const std::uint16_t h = std::min(Image.height, gui::raster_height);
    gui::image_canvas().fill_rect({0, 0, w, h}, color);
}
